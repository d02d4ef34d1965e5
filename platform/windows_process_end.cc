// SPDX-License-Identifier: MIT
// The end of the process by the console. Closing the console window gives a
// console program CTRL_CLOSE_EVENT and a few seconds (logging off and shutting
// down reach only services, with CTRL_LOGOFF_EVENT and CTRL_SHUTDOWN_EVENT)
// before Windows ends it, possibly in the middle of a commit. As SIGTERM does
// on the POSIX host, the handler first leaves the door as the next run
// expects it: the prepared files still open go, and nothing changes the door
// after it. And the lock that all file work holds, so that the handler, which
// runs on a thread of its own, finds the door between two operations.
#include "platform/windows_file_host.h"

#include "platform/windows_internal.h"

namespace vexaro::platform {
namespace {

SRWLOCK fileWorkLock = SRWLOCK_INIT;
// Under fileWorkLock: the hosts of the process, and whether the handler is
// installed.
WindowsFileHost* liveHosts = nullptr;
bool handlerInstalled = false;

bool endsTheProcess(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

}  // namespace

FileWork::FileWork() { ::AcquireSRWLockExclusive(&fileWorkLock); }
FileWork::~FileWork() { ::ReleaseSRWLockExclusive(&fileWorkLock); }

void WindowsFileHost::registerLive(WindowsFileHost* host) {
  host->nextLive_ = liveHosts;
  liveHosts = host;
  // Installed before the terminal's handler, so called after it: the
  // terminal ignores the break keys during a run and passes the rest on.
  if (!handlerInstalled) handlerInstalled = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != FALSE;
}

void WindowsFileHost::unregisterLive(WindowsFileHost* host) {
  for (WindowsFileHost** link = &liveHosts; *link != nullptr; link = &(*link)->nextLive_) {
    if (*link == host) {
      *link = host->nextLive_;
      return;
    }
  }
}

void WindowsFileHost::markOpenPreparedFilesForDeletion() {
  ending_ = true;
  for (const auto& [id, open] : files_) {
    if (open.preparedPath.empty() || open.handle == INVALID_HANDLE_VALUE) continue;
    // Still open, so no commit record lists it (the door's transaction closes
    // the prepared files before it writes one). Another thread may be in the
    // middle of a write to it and must not find its handle closed: it goes
    // when the handle closes, as the process ends.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(open.handle, FileDispositionInfo, &disposition, sizeof disposition);
  }
}

BOOL WINAPI WindowsFileHost::onConsoleEvent(DWORD event) {
  if (!endsTheProcess(event)) return FALSE;
  // Nothing waits for a commit under way: one whose record is in place is
  // finished by the next run, and one whose record is not is none yet (its
  // prepared files that are closed already, the next run removes). The
  // lock makes the handler come between two operations.
  FileWork work;
  for (WindowsFileHost* host = liveHosts; host != nullptr; host = host->nextLive_) {
    host->markOpenPreparedFilesForDeletion();
  }
  return FALSE;
}

}  // namespace vexaro::platform
