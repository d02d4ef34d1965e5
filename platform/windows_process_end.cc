// SPDX-License-Identifier: MIT
// The end of the process by the console. Closing the console window gives a
// console program CTRL_CLOSE_EVENT and a few seconds (logging off and shutting
// down reach only services, with CTRL_LOGOFF_EVENT and CTRL_SHUTDOWN_EVENT)
// before Windows ends it, possibly in the middle of a replace. As SIGTERM does
// on the POSIX host, the handler first leaves the door as the next run
// expects it; and the lock that all file work holds, so that the handler,
// which runs on a thread of its own, finds the door between two operations.
#include "platform/windows_file_host.h"

#include "platform/windows_internal.h"

namespace vexaro::platform {
namespace {

SRWLOCK fileWorkLock = SRWLOCK_INIT;
// Under fileWorkLock: the hosts of the process, and whether the handler is
// installed.
WindowsFileHost* liveHosts = nullptr;
bool handlerInstalled = false;

// How often the handler looks again whether a commit in progress is done.
constexpr DWORD commitPollMilliseconds = 10;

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

bool WindowsFileHost::commitInProgress() const {
  if (!keepPrepared_) return false;
  for (const auto& [id, open] : files_) {
    if (!open.temporaryPath.empty()) return true;
  }
  return false;
}

void WindowsFileHost::removeUnlistedPreparedFiles() {
  ending_ = true;
  // Kept ones are listed by a commit record, or were put in place already.
  if (keepPrepared_) return;
  for (auto& [id, open] : files_) {
    if (open.temporaryPath.empty()) continue;
    if (open.handle == INVALID_HANDLE_VALUE) {
      ::DeleteFileW(open.temporaryPath.c_str());
      continue;
    }
    // Still being written, by a thread that may be in the middle of a write
    // and must not find its handle closed: it goes when the handle closes,
    // as the process ends.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(open.handle, FileDispositionInfo, &disposition, sizeof disposition);
  }
}

BOOL WINAPI WindowsFileHost::onConsoleEvent(DWORD event) {
  if (!endsTheProcess(event)) return FALSE;
  for (;;) {
    {
      FileWork work;
      bool committing = false;
      for (const WindowsFileHost* host = liveHosts; host != nullptr; host = host->nextLive_) {
        committing = committing || host->commitInProgress();
      }
      if (!committing) {
        for (WindowsFileHost* host = liveHosts; host != nullptr; host = host->nextLive_) {
          host->removeUnlistedPreparedFiles();
        }
        return FALSE;
      }
    }
    // A commit takes milliseconds; Windows gives the handler seconds.
    ::Sleep(commitPollMilliseconds);
  }
}

}  // namespace vexaro::platform
