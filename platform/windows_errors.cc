// SPDX-License-Identifier: MIT
// What the Win32 error codes mean to the Windows host: the HostError of each,
// which of them is another program holding a file for a moment (and so
// tried again), and Windows' own words for them.
#include "platform/windows_file_host.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "platform/windows_internal.h"

// The Windows SDK's winerror.h has it (a storage quota exceeded, since
// Windows 8); mingw-w64's does not.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace vexaro::platform {
namespace {

// Virus scanners and search indexers open a freshly written file for a
// moment. Such a conflict is the host's passing state, not the event's: it
// is tried again a few times, 25 ms longer each time (about 1.4 s in all),
// before it counts.
constexpr int conflictRetries = 10;
constexpr DWORD conflictPauseStepMilliseconds = 25;

// How much of a system message belongs in a diagnostic line: not its own line
// end and full stop.
DWORD withoutLineEnd(const wchar_t* message, DWORD length) {
  while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' || message[length - 1] == L' ' ||
                        message[length - 1] == L'.')) {
    --length;
  }
  return length;
}

}  // namespace

HostError hostErrorFromWin32(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return HostError::none;
    case ERROR_FILE_NOT_FOUND: return HostError::notFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILENAME_EXCED_RANGE:
    // A server or share of a UNC path that is not there.
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return HostError::pathNotFound;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return HostError::badName;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED: return HostError::accessDenied;
    case ERROR_WRITE_PROTECT: return HostError::readOnlyFileSystem;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    // A replace that another program's open of either file stopped, with
    // both files under their own names again (see settleBackup).
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: return HostError::lockConflict;
    case ERROR_TOO_MANY_OPEN_FILES: return HostError::noDescriptor;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    // A quota (common on shares) or the file system's file-size limit.
    case ERROR_DISK_QUOTA_EXCEEDED:
    case ERROR_FILE_TOO_LARGE: return HostError::noSpace;
    case ERROR_BAD_UNIT:
    case ERROR_INVALID_DRIVE:
    // A share that went away, a device that is no longer there.
    case ERROR_NETNAME_DELETED:
    case ERROR_DEV_NOT_EXIST: return HostError::noDevice;
    case ERROR_NOT_READY: return HostError::notReady;
    case ERROR_WRITE_FAULT: return HostError::writeFault;
    default: return HostError::ioError;
  }
}

bool isPassingConflict(DWORD error, bool replacing) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return true;
    // At the replace step a scanner's open shows as a refusal; the replace
    // failures leave both files under their own names once settleBackup has
    // put a stranded old file back.
    case ERROR_ACCESS_DENIED:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: return replacing;
    default: return false;
  }
}

bool pausedToRetry(DWORD error, bool replacing, int attempt) {
  if (!isPassingConflict(error, replacing) || attempt == conflictRetries) return false;
  ::Sleep(conflictPauseStepMilliseconds * static_cast<DWORD>(attempt + 1));
  return true;
}

std::size_t WindowsFileHost::describe(std::int32_t nativeCode, std::span<char> into) {
  // The host's own codes, which no Win32 call gives.
  std::string_view ownWords;
  if (nativeCode == codeOf(notTheEventsLockFileCode)) {
    ownWords =
        "not the event's lock file: a regular file of one name that none but those who may add files to its "
        "directory can open; remove it";
  } else if (nativeCode == codeOf(aLinkIsNeverReplacedCode)) {
    ownWords =
        "a link: this Windows host never replaces a door file through a link, as that would cut the link or "
        "lose the file it leads to; make it the file itself";
  } else if (nativeCode == codeOf(accessListNotKeptCode)) {
    ownWords =
        "its access list cannot be read or given to the new file, which would then have the directory's; "
        "nothing was changed";
  }
  if (!ownWords.empty()) {
    const std::size_t length = std::min(ownWords.size(), into.size());
    std::copy_n(ownWords.data(), length, into.data());
    return length;
  }
  // Windows' own words, in a buffer of the stack: nothing is allocated. They
  // are UTF-8, as the names are, so that the diagnostic line is one text
  // (the terminal writes it in the console's encoding).
  wchar_t message[256];
  const DWORD formatted = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                           static_cast<DWORD>(nativeCode), 0, message,
                                           static_cast<DWORD>(std::size(message)), nullptr);
  DWORD length = withoutLineEnd(message, formatted);
  if (into.empty()) return 0;
  if (length == 0) {
    const int written = std::snprintf(into.data(), into.size(), "error %lu", static_cast<unsigned long>(nativeCode));
    return written < 0 ? 0 : std::min(static_cast<std::size_t>(written), into.size() - 1);
  }
  // Words longer than the room are cut, a character at a time, until they
  // fit; never between the two halves of a surrogate pair.
  for (; length > 0; --length) {
    if (IS_HIGH_SURROGATE(message[length - 1])) continue;
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), into.data(),
                                            static_cast<int>(into.size()), nullptr, nullptr);
    if (bytes > 0) return static_cast<std::size_t>(bytes);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 0;
  }
  return 0;
}

}  // namespace vexaro::platform
