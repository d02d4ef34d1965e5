// SPDX-License-Identifier: MIT
#include "platform/windows_file_host.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <vector>

namespace vexaro::platform {
namespace {

// Virus scanners and search indexers open a freshly written file for a
// moment. Such a conflict is the host's passing state, not the event's: it
// is tried again a few times, 25 ms longer each time (about 1.4 s in all),
// before it counts.
constexpr int conflictRetries = 10;
constexpr DWORD conflictPauseStepMilliseconds = 25;

// Another program holding the file. At the replace step a scanner's open
// shows as ERROR_ACCESS_DENIED too; everywhere else that is a refusal.
bool isPassingConflict(DWORD error, bool replacing) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         (replacing && error == ERROR_ACCESS_DENIED);
}

// Calls `call` (which gives ERROR_SUCCESS or the failure) until it succeeds,
// fails for another reason, or the retries are used up.
template <typename Call>
DWORD retryingConflicts(bool replacing, Call call) {
  for (int attempt = 0;; ++attempt) {
    const DWORD error = call();
    if (error == ERROR_SUCCESS || !isPassingConflict(error, replacing) || attempt == conflictRetries) return error;
    ::Sleep(conflictPauseStepMilliseconds * static_cast<DWORD>(attempt + 1));
  }
}

std::wstring wideFrom(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), size);
  return wide;
}

// `lossy`, when given, tells whether some character has no byte in the code
// page (UTF-8 has one for every character).
std::string bytesFrom(UINT codePage, std::wstring_view text, bool* lossy = nullptr) {
  if (lossy != nullptr) *lossy = false;
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = lossy != nullptr ? &usedDefault : nullptr;
  const DWORD flags = lossy != nullptr ? WC_NO_BEST_FIT_CHARS : 0;
  const int size = ::WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, usedDefaultOut);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(codePage, flags, text.data(), length, bytes.data(), size, nullptr, usedDefaultOut);
  if (lossy != nullptr) *lossy = usedDefault != FALSE;
  return bytes;
}

std::wstring wideFromUtf8(std::string_view text) { return wideFrom(CP_UTF8, text); }
std::string utf8FromWide(std::wstring_view text) { return bytesFrom(CP_UTF8, text); }

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A full path split into its root ("C:\", "\\server\share\") and the names
// of the directories below it.
void splitFullPath(const std::wstring& full, std::wstring& root, std::vector<std::wstring>& parts) {
  std::size_t rootEnd = 0;
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
    // \\server\share\ : the root ends after the fourth backslash.
    rootEnd = 2;
    for (int separators = 0; rootEnd < full.size() && separators < 2; ++rootEnd) {
      if (full[rootEnd] == L'\\') ++separators;
    }
  } else {
    rootEnd = full.size() >= 3 ? 3 : full.size();  // "C:\"
  }
  root = full.substr(0, rootEnd);
  if (!root.empty() && root.back() != L'\\') root.push_back(L'\\');
  parts.clear();
  std::size_t start = rootEnd;
  while (start < full.size()) {
    std::size_t end = full.find(L'\\', start);
    if (end == std::wstring::npos) end = full.size();
    if (end > start) parts.push_back(full.substr(start, end - start));
    start = end + 1;
  }
}

std::wstring joinPath(const std::wstring& root, const std::vector<std::wstring>& parts) {
  std::wstring path = root;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) path.push_back(L'\\');
    path += parts[index];
  }
  return path;
}

// The directory a name starts from, as a full path: the current directory,
// the current directory of its drive ("D:NAME"), or a root ("\NAME", "D:\NAME").
DWORD startOf(const text::DosName& name, std::wstring& start) {
  std::wstring request;
  if (name.drive != '\0') request = {static_cast<wchar_t>(name.drive), L':'};
  if (name.fromRoot) request.push_back(L'\\');
  if (request.empty()) request = L".";
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(request.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return ::GetLastError();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  start = buffer;
  return ERROR_SUCCESS;
}

std::wstring hex(unsigned long value) {
  wchar_t digits[9];
  std::swprintf(digits, 9, L"%08lX", value);
  return digits;
}

// Puts the old file back under its name after a replace that failed half
// way (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 leaves it under the backup name
// only): the old content always ends under the old name.
void putBackOldFile(const std::wstring& target, const std::wstring& backup) {
  if (!exists(target) && exists(backup)) ::MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
}

// Replaces an existing `target` by `replacement` in one step. The old file
// passes through a backup name, so that a partial failure can be undone;
// ReplaceFileW keeps the old file's attributes and DACL (not its owner).
DWORD replaceExisting(const std::wstring& target, const std::wstring& replacement, const std::wstring& backup) {
  for (int attempt = 0;; ++attempt) {
    ::DeleteFileW(backup.c_str());
    if (::ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                       nullptr, nullptr)) {
      ::DeleteFileW(backup.c_str());
      return ERROR_SUCCESS;
    }
    const DWORD error = ::GetLastError();
    putBackOldFile(target, backup);
    if (!isPassingConflict(error, true) || attempt == conflictRetries) return error;
    ::Sleep(conflictPauseStepMilliseconds * static_cast<DWORD>(attempt + 1));
  }
}

// Windows' codes are unsigned 32-bit values; the seam carries them as they are.
std::int32_t codeOf(DWORD error) { return static_cast<std::int32_t>(error); }

HostResult failure(DWORD error) { return {hostErrorFromWin32(error), codeOf(error)}; }

}  // namespace

std::string oemFromWide(std::wstring_view text) { return bytesFrom(CP_OEMCP, text); }
std::wstring wideFromOem(std::string_view text) { return wideFrom(CP_OEMCP, text); }

HostError hostErrorFromWin32(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return HostError::none;
    case ERROR_FILE_NOT_FOUND: return HostError::notFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILENAME_EXCED_RANGE: return HostError::pathNotFound;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return HostError::badName;
    case ERROR_ACCESS_DENIED: return HostError::accessDenied;
    case ERROR_WRITE_PROTECT: return HostError::readOnlyFileSystem;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return HostError::lockConflict;
    case ERROR_TOO_MANY_OPEN_FILES: return HostError::noDescriptor;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return HostError::noSpace;
    case ERROR_BAD_UNIT:
    case ERROR_INVALID_DRIVE: return HostError::noDevice;
    case ERROR_NOT_READY: return HostError::notReady;
    case ERROR_WRITE_FAULT: return HostError::writeFault;
    default: return HostError::ioError;
  }
}

WindowsFileHost::WindowsFileHost() {
  // A drive that is not ready must fail the call, not open a dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

WindowsFileHost::~WindowsFileHost() {
  // A rewrite still open here was never committed: its old content stays.
  for (auto& [id, open] : files_) {
    ::CloseHandle(open.handle);
    if (!open.temporaryPath.empty()) ::DeleteFileW(open.temporaryPath.c_str());
  }
  if (doorLock_ != nullptr) {
    ::ReleaseMutex(doorLock_);
    ::CloseHandle(doorLock_);
  }
}

std::size_t WindowsFileHost::describe(std::int32_t nativeCode, std::span<char> into) {
  // Windows' own words, in a buffer of the stack: nothing is allocated.
  wchar_t message[256];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(nativeCode), 0, message, static_cast<DWORD>(std::size(message)),
                                  nullptr);
  // The message's own line end and full stop do not belong in a diagnostic line.
  while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' || message[length - 1] == L' ' ||
                        message[length - 1] == L'.')) {
    --length;
  }
  if (length == 0) {
    const int written = std::snprintf(into.data(), into.size(), "error %lu", static_cast<unsigned long>(nativeCode));
    return written < 0 ? 0 : std::min(static_cast<std::size_t>(written), into.size() - 1);
  }
  const int bytes = ::WideCharToMultiByte(CP_OEMCP, 0, message, static_cast<int>(length), into.data(),
                                          static_cast<int>(into.size()), nullptr, nullptr);
  return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

// The entry of `directory` (ending in "\") that a DOS name part stands for.
// The file systems are case-insensitive already, so a name found as it
// stands is taken without listing (a name with a wildcard is never looked up
// as it stands); otherwise every entry is weighed by the shared rules. An entry whose name has a character the OEM code page cannot
// hold has no DOS form.
std::wstring WindowsFileHost::entryFor(const std::wstring& directory, const std::string& part, HostResult& lookupFailure) {
  const std::wstring asGiven = wideFromOem(part);
  auto note = [&](DWORD error) {
    // A directory that is not there is no failure of the lookup: the open reports it.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_NO_MORE_FILES &&
        !lookupFailure.failed()) {
      lookupFailure = failure(error);
    }
    return asGiven;
  };
  WIN32_FIND_DATAW entry{};
  if (asGiven.find_first_of(L"*?") == std::wstring::npos) {
    // Found as it stands: the entry's own spelling, so that a rewrite keeps
    // the name's letter case.
    const HANDLE single = ::FindFirstFileExW((directory + asGiven).c_str(), FindExInfoBasic, &entry,
                                             FindExSearchNameMatch, nullptr, 0);
    if (single != INVALID_HANDLE_VALUE) {
      ::FindClose(single);
      return entry.cFileName;
    }
    if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) return note(error);
  }
  const HANDLE listing = ::FindFirstFileExW((directory + L"*").c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) return note(::GetLastError());
  text::EntryChooser chooser(part);
  std::map<std::string, std::wstring> spellings;
  do {
    const std::wstring name(entry.cFileName);
    if (name == L"." || name == L"..") continue;
    bool lossy = false;
    std::string bytes = bytesFrom(CP_OEMCP, name, &lossy);
    if (lossy) continue;
    if (spellings.emplace(bytes, name).second) chooser.consider(bytes);
  } while (::FindNextFileW(listing, &entry));
  const DWORD ended = ::GetLastError();
  ::FindClose(listing);
  if (ended != ERROR_NO_MORE_FILES) note(ended);  // the listing broke off
  const std::optional<std::string> chosen = chooser.chosen();
  return chosen ? spellings[*chosen] : asGiven;
}


FileId WindowsFileHost::remember(HANDLE handle) {
  const FileId id = nextFile_++;
  Open open;
  open.handle = handle;
  files_[id] = open;
  return id;
}

bool WindowsFileHost::hasDrive(char letter) {
  if (letter < 'A' || letter > 'Z') return false;
  if ((::GetLogicalDrives() & (1u << (letter - 'A'))) == 0) return false;
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  return ::GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

HostResult WindowsFileHost::locate(const text::DosName& name, HostName& found) {
  std::wstring start;
  if (const DWORD error = startOf(name, start); error != ERROR_SUCCESS) return {HostError::noDevice, codeOf(error)};
  std::wstring root;
  std::vector<std::wstring> directories;
  splitFullPath(start, root, directories);
  HostResult lookupFailure;
  // A name relative to the current directory stays relative, as it was
  // given ("NODIR\\DOOR.CFG", "..\\X.DAT", "."): so it shows in messages.
  std::vector<std::wstring> relative;
  for (const std::string& part : name.parts) {
    if (part == "..") {
      if (directories.empty()) return {HostError::badName};
      directories.pop_back();
      relative.emplace_back(L"..");
      continue;
    }
    std::wstring directory = joinPath(root, directories);
    if (directory.back() != L'\\') directory.push_back(L'\\');
    directories.push_back(entryFor(directory, part, lookupFailure));
    relative.push_back(directories.back());
  }
  // The full path tells files apart: climbs resolved, each part spelt as its
  // entry is.
  const std::string full = utf8FromWide(joinPath(root, directories));
  if (name.drive == '\0' && !name.fromRoot) {
    std::wstring given;
    for (const std::wstring& part : relative) given += (given.empty() ? L"" : L"\\") + part;
    found.path = given.empty() ? "." : utf8FromWide(given);
  } else {
    found.path = full;
  }
  found.identity = full;
  found.lookupFailure = lookupFailure;
  return succeeded;
}

HostResult WindowsFileHost::openForReading(const HostName& name, OpenedFile& file) {
  const std::wstring path = wideFromUtf8(name.path);
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {HostError::isDirectory};
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = retryingConflicts(false, [&] {
    handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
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

HostResult WindowsFileHost::openForRewrite(const HostName& name, OpenedFile& file) {
  const std::wstring target = wideFromUtf8(name.path);
  // The new content goes beside the target under a name no DOS program can
  // give a file (it starts with a dot), and the old file passes through a
  // second one while it is replaced. The names are fixed, so the next run
  // finds what a run that was killed left: the door lock keeps any other
  // event away meanwhile.
  const std::size_t separator = target.find_last_of(L"\\/:");
  const std::wstring directory = separator == std::wstring::npos ? std::wstring() : target.substr(0, separator + 1);
  const std::wstring base = target.substr(directory.size());
  const std::wstring temporary = directory + L"." + base + L".new";
  const std::wstring backup = directory + L"." + base + L".old";
  putBackOldFile(target, backup);
  ::DeleteFileW(backup.c_str());
  ::DeleteFileW(temporary.c_str());

  bool targetExisted = false;
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {HostError::isDirectory};
    // A read-only file could be opened for writing by a privileged user
    // (Wine running as root can) and then not be replaced: refuse it now.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return failure(ERROR_ACCESS_DENIED);
    // Probing the target for writing reports a file that cannot be written
    // now, at open, and leaves its content alone (no truncation).
    HANDLE probe = INVALID_HANDLE_VALUE;
    const DWORD error = retryingConflicts(false, [&] {
      probe = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      return probe == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS) return failure(error);
    const DWORD type = ::GetFileType(probe);
    if (type != FILE_TYPE_DISK) {
      // A device or a pipe is written straight through; there is nothing to replace.
      file = OpenedFile{remember(probe), type == FILE_TYPE_CHAR, false};
      return succeeded;
    }
    ::CloseHandle(probe);
    targetExisted = true;
  } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    return failure(error);
  } else if (name.lookupFailure.failed()) {
    // The file may be there under another spelling the listing would have
    // found: making a new one beside it would lose the old one's part.
    return name.lookupFailure;
  }

  const HANDLE handle =
      ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure(::GetLastError());
  const FileId id = remember(handle);
  Open& open = files_[id];
  open.temporaryPath = temporary;
  open.backupPath = backup;
  open.targetPath = target;
  open.targetExisted = targetExisted;
  file = OpenedFile{id, false, true};
  return succeeded;
}

HostResult WindowsFileHost::openDevice(Device device, bool forWriting, OpenedFile& file) {
  const wchar_t* node = nullptr;
  DWORD standard = 0;
  switch (device) {
    case Device::keyboard: standard = STD_INPUT_HANDLE; break;
    case Device::screen:
    case Device::console: standard = STD_OUTPUT_HANDLE; break;
    case Device::com1: node = L"\\\\.\\COM1"; break;
    case Device::com2: node = L"\\\\.\\COM2"; break;
    case Device::lpt1: node = L"\\\\.\\LPT1"; break;
    case Device::lpt2: node = L"\\\\.\\LPT2"; break;
    case Device::lpt3: node = L"\\\\.\\LPT3"; break;
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (node == nullptr) {
    // A copy of the standard handle, so that closing the device leaves the stream.
    const HANDLE stream = ::GetStdHandle(standard);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), stream, ::GetCurrentProcess(), &handle, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
      return failure(stream == nullptr ? ERROR_INVALID_HANDLE : ::GetLastError());
    }
  } else {
    handle = ::CreateFileW(node, forWriting ? GENERIC_WRITE : GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {HostError::noDevice, codeOf(error)};
      return failure(error);
    }
  }
  file = OpenedFile{remember(handle), true};
  return succeeded;
}

HostResult WindowsFileHost::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  got = 0;
  const auto found = files_.find(file);
  if (found == files_.end()) return failure(ERROR_INVALID_HANDLE);
  DWORD count = 0;
  const DWORD wanted = into.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(into.size());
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
    const DWORD chunk = rest > 0x10000 ? 0x10000 : static_cast<DWORD>(rest);
    DWORD count = 0;
    if (!::WriteFile(found->second.handle, bytes.data() + written, chunk, &count, nullptr)) {
      return failure(::GetLastError());
    }
    if (count == 0) return failure(ERROR_DISK_FULL);  // a write that takes nothing is a full disk
    written += count;
  }
  return succeeded;
}

HostResult WindowsFileHost::closeReading(FileId file) {
  const auto found = files_.find(file);
  if (found == files_.end()) return failure(ERROR_INVALID_HANDLE);
  const HANDLE handle = found->second.handle;
  files_.erase(found);
  if (!::CloseHandle(handle)) return failure(::GetLastError());
  return succeeded;
}

HostResult WindowsFileHost::commitRewrite(FileId file) {
  const auto found = files_.find(file);
  if (found == files_.end()) return failure(ERROR_INVALID_HANDLE);
  const Open open = found->second;
  files_.erase(found);
  if (open.temporaryPath.empty()) {
    if (!::CloseHandle(open.handle)) return failure(::GetLastError());
    return succeeded;
  }
  auto fail = [&](DWORD error) {
    ::DeleteFileW(open.temporaryPath.c_str());
    return failure(error);
  };
  if (!::FlushFileBuffers(open.handle)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(open.handle);
    return fail(error);
  }
  if (!::CloseHandle(open.handle)) return fail(::GetLastError());
  DWORD error;
  if (open.targetExisted) {
    error = replaceExisting(open.targetPath, open.temporaryPath, open.backupPath);
  } else {
    error = retryingConflicts(true, [&] {
      return ::MoveFileExW(open.temporaryPath.c_str(), open.targetPath.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                 ? ERROR_SUCCESS
                 : ::GetLastError();
    });
  }
  if (error != ERROR_SUCCESS) return fail(error);
  return succeeded;
}

void WindowsFileHost::abandonRewrite(FileId file) {
  const auto found = files_.find(file);
  if (found == files_.end()) return;
  ::CloseHandle(found->second.handle);
  if (!found->second.temporaryPath.empty()) ::DeleteFileW(found->second.temporaryPath.c_str());
  files_.erase(found);
}

HostResult WindowsFileHost::lockDoor(int waitSeconds) {
  // The lock is a named mutex, named after the current directory's volume
  // serial number and file ID, so that every spelling of its path (drive
  // letter, mapped drive, UNC name) gives the same name. It serialises the
  // events of one machine; the mutex goes when the process ends.
  const HANDLE door = ::CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (door == INVALID_HANDLE_VALUE) return failure(::GetLastError());
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(door, &information) != FALSE;
  const DWORD infoError = ::GetLastError();
  ::CloseHandle(door);
  if (!known) return failure(infoError);

  const std::wstring identity = L"vexaro-event-" + hex(information.dwVolumeSerialNumber) + L"-" +
                                hex(information.nFileIndexHigh) + hex(information.nFileIndexLow);
  // Global\ reaches every session of the machine; where it cannot be made
  // (no right to, or a host without sessions), Local\ still serialises the
  // events of this session.
  HANDLE mutex = nullptr;
  std::wstring name;
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    name = space + identity;
    mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex != nullptr) break;
  }
  if (mutex == nullptr) return failure(::GetLastError());
  const DWORD waited = ::WaitForSingleObject(mutex, static_cast<DWORD>(waitSeconds) * 1000u);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    // WAIT_ABANDONED: an earlier event ended without letting go; the door is free.
    doorLock_ = mutex;
    doorLockName_ = name;
    return succeeded;
  }
  const DWORD error = waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : ::GetLastError();
  ::CloseHandle(mutex);
  return {HostError::lockConflict, codeOf(error)};
}

}  // namespace vexaro::platform
