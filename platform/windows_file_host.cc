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
  // A prepared file still open here was never listed by a commit record
  // (the records list only closed ones): it goes, and its target keeps its
  // old content. A lock is let go as its handle closes; its file stays.
  for (const auto& [id, open] : files_) {
    ::CloseHandle(open.handle);
    if (!open.preparedPath.empty()) ::DeleteFileW(open.preparedPath.c_str());
  }
  files_.clear();
  // The targets of the prepared files that were closed but never replaced
  // are let go; those files stay, for a commit record may list them.
  for (const auto& [key, held] : heldTargets_) ::CloseHandle(held);
  heldTargets_.clear();
  unregisterLive(this);
}

FileId WindowsFileHost::remember(HANDLE handle, std::wstring preparedPath) {
  const FileId id = nextFile_;
  files_[id] = Open{handle, std::move(preparedPath), {}};
  ++nextFile_;
  return id;
}

}  // namespace vexaro::platform
