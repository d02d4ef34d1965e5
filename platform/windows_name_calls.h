// SPDX-License-Identifier: MIT
// The calls by which the Windows host makes a commit's names durable and
// removes names: renaming, removing and flushing a file. Included by
// platform/windows_*.cc and their tests only.
#pragma once

#include <windows.h>

namespace vexaro::platform {

// One method for each Win32 call, taking its arguments as they are and
// answering as it does (FALSE and the last error on a failure). The host
// makes them through this interface so that a test can record their order
// and flags: that each rename is written through, and that a power cut
// after a commit loses nothing, rests on the documentation of these calls,
// which no test under Wine can cut the power to.
class NameCalls {
 public:
  virtual ~NameCalls() = default;
  virtual BOOL moveFile(const wchar_t* from, const wchar_t* to, DWORD flags) = 0;  // MoveFileExW
  virtual BOOL deleteFile(const wchar_t* name) = 0;                                // DeleteFileW
  virtual BOOL flushFile(HANDLE file) = 0;                                         // FlushFileBuffers
};

// The calls the process makes: the Win32 calls themselves, unless a test has
// put others in.
NameCalls& nameCalls();

// The Win32 calls themselves, for a double that forwards to them.
NameCalls& win32NameCalls();

// Puts `calls` in place of the Win32 calls for as long as it lives, and the
// previous ones back after. Tests only; not for more than one thread.
class ScopedNameCalls {
 public:
  explicit ScopedNameCalls(NameCalls& calls);
  ~ScopedNameCalls();
  ScopedNameCalls(const ScopedNameCalls&) = delete;
  ScopedNameCalls& operator=(const ScopedNameCalls&) = delete;

 private:
  NameCalls* previous_;
};

}  // namespace vexaro::platform
