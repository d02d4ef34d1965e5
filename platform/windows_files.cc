// SPDX-License-Identifier: MIT
// The Windows host's plain file work: opening a file for reading or a
// device, reading, writing, flushing and closing.
#include "platform/windows_file_host.h"

#include "platform/windows_internal.h"
#include "platform/windows_name_calls.h"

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

}  // namespace

HostResult WindowsFileHost::openForReading(const HostName& name, OpenedFile& file) {
  FileWork work;
  if (ending_) return processEnds();
  // Nothing is put back on the way: a file that a cut-off replace left under
  // its backup name alone opens as missing (putBackStranded puts it back).
  const std::wstring path = win32Path(wideFromUtf8(name.path));
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {HostError::isDirectory};  // no call failed: no code, the report says it in its own words
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = retryingConflicts(false, [&] {
    // Shared for deleting too: this run may rewrite a file it has read, and
    // its prepared file holds the file with the access the replace needs.
    handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

HostResult WindowsFileHost::flush(FileId file) {
  const auto found = files_.find(file);
  if (found == files_.end()) return failure(ERROR_INVALID_HANDLE);
  // A device or a pipe keeps nothing to flush: a pipe's flush would wait
  // for its reader to take every byte.
  if (::GetFileType(found->second.handle) != FILE_TYPE_DISK) return succeeded;
  if (!nameCalls().flushFile(found->second.handle)) return failure(::GetLastError());
  return succeeded;
}

HostResult WindowsFileHost::close(FileId file) {
  FileWork work;
  const auto found = files_.find(file);
  if (found == files_.end()) return failure(ERROR_INVALID_HANDLE);
  // A prepared file's target stays held until its replace; a lock is let go
  // as its handle closes (its file stays, for the next event).
  const HANDLE handle = found->second.handle;
  files_.erase(found);
  if (!::CloseHandle(handle)) return failure(::GetLastError());
  return succeeded;
}

}  // namespace vexaro::platform
