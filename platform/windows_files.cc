// SPDX-License-Identifier: MIT
// The Windows host's plain file work: opening a file for reading or a
// device, reading, writing and closing, and the meanings and words of the
// Win32 error codes.
#include "platform/windows_file_host.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/windows_internal.h"

// The Windows SDK's winerror.h has it (a storage quota exceeded, since
// Windows 8); mingw-w64's does not.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace vexaro::platform {
namespace {

// The most one ReadFile or WriteFile call is given.
constexpr DWORD chunkBytes = 0x10000;

// Where a device's bytes go: a standard stream of the process, or a Win32
// device name.
struct DeviceSource {
  const wchar_t* node = nullptr;  // nullptr: the standard stream
  DWORD standard = 0;
};

DeviceSource sourceOf(Device device) {
  switch (device) {
    case Device::keyboard: return {nullptr, STD_INPUT_HANDLE};
    case Device::screen:
    case Device::console: return {nullptr, STD_OUTPUT_HANDLE};
    case Device::com1: return {L"\\\\.\\COM1"};
    case Device::com2: return {L"\\\\.\\COM2"};
    case Device::lpt1: return {L"\\\\.\\LPT1"};
    case Device::lpt2: return {L"\\\\.\\LPT2"};
    case Device::lpt3: return {L"\\\\.\\LPT3"};
  }
  return {};
}

// A copy of a standard handle, so that closing the device leaves the stream.
HostResult copyStandardStream(DWORD standard, HANDLE& handle) {
  const HANDLE stream = ::GetStdHandle(standard);
  // No stream at all sets no error of its own.
  if (stream == nullptr) return failure(ERROR_INVALID_HANDLE);
  if (stream == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), stream, ::GetCurrentProcess(), &handle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return failure(::GetLastError());
  }
  return succeeded;
}

HostResult openDeviceNode(const wchar_t* node, bool forWriting, HANDLE& handle) {
  handle = ::CreateFileW(node, forWriting ? GENERIC_WRITE : GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return succeeded;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {HostError::noDevice, codeOf(error)};
  return failure(error);
}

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

std::size_t WindowsFileHost::describe(std::int32_t nativeCode, std::span<char> into) {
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

HostResult WindowsFileHost::openForReading(const HostName& name, OpenedFile& file) {
  FileWork work;
  if (ending_) return processEnds();
  const RewritePaths paths = rewritePathsOf(name);
  // A door file that a replace cut off half way left under its backup name
  // only goes back under its own name first: for reading as for writing.
  if (const DWORD settled =
          repairs_ ? retryingConflicts(true, [&] { return settleBackup(paths.target, paths.backup); }) : ERROR_SUCCESS;
      settled != ERROR_SUCCESS) {
    return failure(settled);
  }
  const DWORD attributes = ::GetFileAttributesW(paths.target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {HostError::isDirectory};  // no call failed: no code, the report says it in its own words
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = retryingConflicts(false, [&] {
    // Shared for deleting too: this run may rewrite a file it has read, and
    // its rewrite holds the file with the access the replace needs.
    handle = ::CreateFileW(paths.target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
  });
  if (error != ERROR_SUCCESS) {
    // A listing that broke off may have missed the file.
    if (error == ERROR_FILE_NOT_FOUND && name.lookupFailure.error == HostError::ioError) return name.lookupFailure;
    return failure(error);
  }
  const DWORD type = ::GetFileType(handle);
  file = OpenedFile{remember(handle), type == FILE_TYPE_CHAR, type == FILE_TYPE_DISK};
  return succeeded;
}

HostResult WindowsFileHost::openOwnForReading(const HostName& name, const HostName*, OpenedFile& file) {
  // A link (a reparse point) is looked at as it stands, never followed. The
  // owner and the access list a rewrite gives a file are the creator's and
  // the directory's, which every account that may write the door shares
  // here, so they tell nothing; a directory or a second name is refused.
  FileWork work;
  if (ending_) return processEnds();
  const HANDLE handle = ::CreateFileW(win32Path(wideFromUtf8(name.path)).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure(::GetLastError());
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(handle, &information) != FALSE;
  const DWORD refusing = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if (!known || ::GetFileType(handle) != FILE_TYPE_DISK || (information.dwFileAttributes & refusing) != 0 ||
      information.nNumberOfLinks != 1) {
    ::CloseHandle(handle);
    return failure(ERROR_ACCESS_DENIED);
  }
  file = OpenedFile{remember(handle), false, true};
  return succeeded;
}

HostResult WindowsFileHost::openDevice(Device device, bool forWriting, OpenedFile& file) {
  FileWork work;
  if (ending_) return processEnds();
  const DeviceSource source = sourceOf(device);
  HANDLE handle = INVALID_HANDLE_VALUE;
  const HostResult opened = source.node == nullptr ? copyStandardStream(source.standard, handle)
                                                   : openDeviceNode(source.node, forWriting, handle);
  if (opened.failed()) return opened;
  file = OpenedFile{remember(handle), true};
  return succeeded;
}

// Reading and writing go without FileWork: a read of a device or a pipe may
// wait for ever, and nothing they do changes a name of the door.
HostResult WindowsFileHost::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  got = 0;
  const auto found = files_.find(file);
  if (found == files_.end()) return failure(ERROR_INVALID_HANDLE);
  DWORD count = 0;
  const DWORD wanted = into.size() > chunkBytes ? chunkBytes : static_cast<DWORD>(into.size());
  if (!::ReadFile(found->second.handle, into.data(), wanted, &count, nullptr)) {
    const DWORD error = ::GetLastError();
    // The writer of a pipe has gone: that is its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return succeeded;
    return failure(error);
  }
  got = count;
  return succeeded;
}

HostResult WindowsFileHost::write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) {
  written = 0;
  const auto found = files_.find(file);
  if (found == files_.end()) return failure(ERROR_INVALID_HANDLE);
  while (written < bytes.size()) {
    const std::size_t rest = bytes.size() - written;
    const DWORD chunk = rest > chunkBytes ? chunkBytes : static_cast<DWORD>(rest);
    DWORD count = 0;
    if (!::WriteFile(found->second.handle, bytes.data() + written, chunk, &count, nullptr)) {
      return failure(::GetLastError());
    }
    // A write that takes nothing and says nothing: the disk is full, and
    // ERROR_DISK_FULL is Windows' own code for that.
    if (count == 0) return failure(ERROR_DISK_FULL);
    written += count;
  }
  return succeeded;
}

HostResult WindowsFileHost::closeReading(FileId file) {
  FileWork work;
  const auto found = files_.find(file);
  if (found == files_.end()) return failure(ERROR_INVALID_HANDLE);
  const HANDLE handle = found->second.handle;
  files_.erase(found);
  if (!::CloseHandle(handle)) return failure(::GetLastError());
  return succeeded;
}

}  // namespace vexaro::platform
