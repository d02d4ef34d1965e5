// SPDX-License-Identifier: MIT
// The door's lock on Windows: a named mutex, named after the current
// directory itself rather than a spelling of its path.
#include "platform/windows_file_host.h"

#include <cstdio>

#include "platform/windows_internal.h"

namespace vexaro::platform {
namespace {

std::wstring hex(unsigned long value) {
  wchar_t digits[9];
  std::swprintf(digits, 9, L"%08lX", value);
  return digits;
}

// The current directory's volume serial number and file ID, which every
// spelling of its path (drive letter, mapped drive, UNC name) shares.
HostResult currentDirectoryIdentity(std::wstring& identity) {
  const HANDLE door = ::CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (door == INVALID_HANDLE_VALUE) return failure(::GetLastError());
  BY_HANDLE_FILE_INFORMATION information{};
  const DWORD error = ::GetFileInformationByHandle(door, &information) ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(door);
  if (error != ERROR_SUCCESS) return failure(error);
  identity = hex(information.dwVolumeSerialNumber) + L"-" + hex(information.nFileIndexHigh) +
             hex(information.nFileIndexLow);
  return succeeded;
}

// Makes (or opens) the door's mutex. Global\ reaches every session of the
// machine; where it cannot be made (no right to, or a host without
// sessions), Local\ still serialises the events of this session.
HostResult openDoorMutex(const std::wstring& identity, HANDLE& mutex, std::wstring& name) {
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    name = space + (L"vexaro-event-" + identity);
    mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex != nullptr) return succeeded;
  }
  return failure(::GetLastError());
}

}  // namespace

// One event at a time on a door, among the events of this machine; the
// mutex goes when the process ends, however it ends.
HostResult WindowsFileHost::lockDoor(int waitSeconds) {
  std::wstring identity;
  if (const HostResult known = currentDirectoryIdentity(identity); known.failed()) return known;
  HANDLE mutex = nullptr;
  std::wstring name;
  if (const HostResult made = openDoorMutex(identity, mutex, name); made.failed()) return made;
  const DWORD waited = ::WaitForSingleObject(mutex, static_cast<DWORD>(waitSeconds) * 1000u);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    // WAIT_ABANDONED: an earlier event ended without letting go; the door is free.
    doorLock_ = mutex;
    doorLockName_ = name;
    return succeeded;
  }
  // WAIT_TIMEOUT is a Win32 error code of its own ("The wait operation timed
  // out"); anything else is WAIT_FAILED, which sets the error.
  const DWORD error = waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : ::GetLastError();
  ::CloseHandle(mutex);
  return {HostError::lockConflict, codeOf(error)};
}

void WindowsFileHost::unlockDoor() {
  if (doorLock_ == nullptr) return;
  ::ReleaseMutex(doorLock_);
  ::CloseHandle(doorLock_);
  doorLock_ = nullptr;
}

}  // namespace vexaro::platform
