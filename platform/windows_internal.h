// SPDX-License-Identifier: MIT
// What the parts of the Windows host share. Included by platform/windows_*.cc
// only; the rest of the program knows the host by windows_file_host.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_result.h"
#include "platform/windows_file_host.h"

namespace vexaro::platform {

// Windows' codes are unsigned 32-bit values; the seam carries them as they are.
inline std::int32_t codeOf(DWORD error) { return static_cast<std::int32_t>(error); }

// The result of a call that failed with `error`. Pass the code the failing
// call gave, read before any other call can change it.
inline HostResult failure(DWORD error) { return {hostErrorFromWin32(error), codeOf(error)}; }

// A HostName's path (UTF-8) and the UTF-16 the Win32 calls take.
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

// Whether a call that failed with `error` on its attempt-th try (counted from
// 0) is made again: only when another program holds the file for a moment,
// and only a few times. Pauses before it says yes. `replacing`: the call puts
// a rewrite in its target's place.
bool pausedToRetry(DWORD error, bool replacing, int attempt);

// Calls `call` (which gives ERROR_SUCCESS or the failure) until it succeeds,
// fails for another reason, or the retries are used up.
template <typename Call>
DWORD retryingConflicts(bool replacing, Call call) {
  for (int attempt = 0;; ++attempt) {
    const DWORD error = call();
    if (error == ERROR_SUCCESS || !pausedToRetry(error, replacing, attempt)) return error;
  }
}

}  // namespace vexaro::platform
