// SPDX-License-Identifier: MIT
// The Windows file host's lifetime and its table of open files; each part of
// what it does lives in a windows_*.cc of its own.
#include "platform/windows_file_host.h"

#include "platform/windows_internal.h"

namespace vexaro::platform {

WindowsFileHost::WindowsFileHost() {
  // A drive that is not ready must fail the call, not open a dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  FileWork work;
  registerLive(this);
}

WindowsFileHost::~WindowsFileHost() {
  FileWork work;
  // A rewrite still held here was never put in place: its old content
  // stays, and its prepared file goes unless a commit record lists it.
  while (!files_.empty()) abandon(files_.begin()->first);
  unregisterLive(this);
  // The lock file goes as its handle closes.
  if (doorLock_ != INVALID_HANDLE_VALUE) ::CloseHandle(doorLock_);
}

FileId WindowsFileHost::remember(HANDLE handle) {
  const FileId id = nextFile_++;
  Open open;
  open.handle = handle;
  files_[id] = open;
  return id;
}

}  // namespace vexaro::platform
