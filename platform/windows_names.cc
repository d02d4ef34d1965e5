// SPDX-License-Identifier: MIT
// How the Windows host finds a DOS name: its drives, the directory a name
// starts from, each part's entry by the shared rules, the names beside a
// file (and the backup a replace passes the old file through), the spelling
// of a long path, and the text between the OEM code page, UTF-16 and UTF-8.
#include "platform/windows_file_host.h"

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "platform/windows_code_page.h"
#include "platform/windows_internal.h"

namespace vexaro::platform {
namespace {

// The Win32 calls themselves.
class Win32CodePageCalls final : public CodePageCalls {
 public:
  UINT oemCodePage() override { return ::GetOEMCP(); }
  int toWide(UINT codePage, DWORD flags, const char* bytes, int byteCount, wchar_t* wide, int wideCount) override {
    return ::MultiByteToWideChar(codePage, flags, bytes, byteCount, wide, wideCount);
  }
  int fromWide(UINT codePage, DWORD flags, const wchar_t* wide, int wideCount, char* bytes, int byteCount,
               const char* defaultChar, BOOL* usedDefaultChar) override {
    return ::WideCharToMultiByte(codePage, flags, wide, wideCount, bytes, byteCount, defaultChar, usedDefaultChar);
  }
};

CodePageCalls* codePageCallsInUse = nullptr;  // nullptr: the Win32 calls

// The OEM code page by its number: CP_OEMCP would hide a UTF-8 one from
// conversionFor, and Windows refuses WC_NO_BEST_FIT_CHARS for it.
UINT oemCodePage() { return codePageCalls().oemCodePage(); }

// `text`, bytes of the code page, in UTF-16; nothing when they are no text
// of it (conversionFor), so that they never name a file with U+FFFD in it.
std::optional<std::wstring> wideFrom(UINT codePage, std::string_view text) {
  if (text.empty()) return std::wstring();
  if (text.size() > 0x7FFFFFFF) return std::nullopt;
  CodePageCalls& calls = codePageCalls();
  const DWORD flags = conversionFor(codePage).toWideFlags;
  const int length = static_cast<int>(text.size());
  const int size = calls.toWide(codePage, flags, text.data(), length, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (calls.toWide(codePage, flags, text.data(), length, wide.data(), size) != size) return std::nullopt;
  return wide;
}

// One WideCharToMultiByte of the whole of `text` into `bytes`; false when it fails.
bool convertWhole(UINT codePage, DWORD flags, std::wstring_view text, const char* defaultChar, BOOL* usedDefault,
                  std::string& bytes) {
  if (text.size() > 0x7FFFFFFF) return false;
  CodePageCalls& calls = codePageCalls();
  const int length = static_cast<int>(text.size());
  const int size = calls.fromWide(codePage, flags, text.data(), length, nullptr, 0, defaultChar, usedDefault);
  if (size <= 0) return false;
  bytes.assign(static_cast<std::size_t>(size), '\0');
  return calls.fromWide(codePage, flags, text.data(), length, bytes.data(), size, defaultChar, usedDefault) == size;
}

// `text` in the code page. A character the code page cannot hold never gets
// a best-fit stand-in ("＼", a fullwidth backslash, would become a
// separator): it becomes `substitute`, or where none is given the code
// page's default character (nothing in UTF-8, which has none), and `lossy`,
// when given, says so. A conversion the code page refuses altogether gives
// `substitute` alone (nothing without one), lossy: never some other name.
std::string bytesFrom(UINT codePage, std::wstring_view text, bool* lossy = nullptr, const char* substitute = nullptr) {
  if (lossy != nullptr) *lossy = false;
  if (text.empty()) return {};
  const Conversion conversion = conversionFor(codePage);
  std::string bytes;
  if (conversion.takesDefaultChar) {
    BOOL usedDefault = FALSE;
    if (convertWhole(codePage, conversion.fromWideFlags, text, substitute, &usedDefault, bytes)) {
      if (lossy != nullptr) *lossy = usedDefault != FALSE;
      return bytes;
    }
  } else {
    if (convertWhole(codePage, conversion.fromWideFlags, text, nullptr, nullptr, bytes)) return bytes;
    // WC_ERR_INVALID_CHARS refused something (half a surrogate pair): each
    // character on its own then, so that only the refused ones are lost.
    bool refused = false;
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t units =
          IS_HIGH_SURROGATE(text[at]) && at + 1 < text.size() && IS_LOW_SURROGATE(text[at + 1]) ? 2 : 1;
      if (convertWhole(codePage, conversion.fromWideFlags, text.substr(at, units), nullptr, nullptr, bytes)) {
        result += bytes;
      } else {
        refused = true;
        if (substitute != nullptr) result += substitute;
      }
      at += units;
    }
    if (lossy != nullptr) *lossy = refused;
    return result;
  }
  if (lossy != nullptr) *lossy = true;
  return substitute != nullptr ? std::string(substitute) : std::string();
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

// How long the root of a full path is: "C:\" or "\\server\share\" (up to
// and with the fourth backslash).
std::size_t rootLength(const std::wstring& full) {
  if (full.size() < 2 || full[0] != L'\\' || full[1] != L'\\') return full.size() >= 3 ? 3 : full.size();
  std::size_t end = 2;
  for (int separators = 0; end < full.size() && separators < 2; ++end) {
    if (full[end] == L'\\') ++separators;
  }
  return end;
}

// The entries of a directory that a part may stand for, weighed by the shared
// rules. An entry whose name has a character the OEM code page cannot hold
// has no DOS form.
DWORD chooseFromListing(const std::wstring& directory, const std::string& part, text::NameKind kind,
                        std::wstring& chosen) {
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = ::FindFirstFileExW(win32Path(directory + L"*").c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) return ::GetLastError();
  text::EntryChooser chooser(part, kind);
  std::map<std::string, std::wstring> spellings;
  do {
    const std::wstring name(entry.cFileName);
    if (name == L"." || name == L"..") continue;
    bool lossy = false;
    std::string bytes = bytesFrom(oemCodePage(), name, &lossy);
    if (lossy) continue;
    if (spellings.emplace(bytes, name).second) chooser.consider(bytes);
  } while (::FindNextFileW(listing, &entry));
  const DWORD ended = ::GetLastError();
  ::FindClose(listing);
  if (const std::optional<std::string> best = chooser.chosen()) chosen = spellings[*best];
  // Anything else than the listing's end: it broke off, perhaps before the best entry.
  return ended == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : ended;
}

// The entry `path` names as it stands, in the entry's own spelling, so that
// a rewrite keeps the name's letter case.
DWORD findAsItStands(const std::wstring& path, std::wstring& found) {
  WIN32_FIND_DATAW entry{};
  const HANDLE single =
      ::FindFirstFileExW(win32Path(path).c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (single == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::FindClose(single);
  found = entry.cFileName;
  return ERROR_SUCCESS;
}

// Keeps the first reason a directory could not be listed. A directory that is
// not there is no failure of the lookup: the open reports it.
void noteLookupFailure(DWORD error, HostResult& lookupFailure) {
  if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_NO_MORE_FILES || lookupFailure.failed()) {
    return;
  }
  lookupFailure = failure(error);
}

// The entry of `directory` (ending in "\") that a DOS name part stands for;
// the part as given when none does; nothing when the part's bytes are no
// text of the OEM code page. The file systems are case-insensitive
// already, so a name found as it stands is taken without listing (a name with
// a wildcard is never looked up as it stands).
std::optional<std::wstring> entryFor(const std::wstring& directory, const std::string& part, text::NameKind kind,
                                     HostResult& lookupFailure) {
  const std::optional<std::wstring> given = wideFrom(oemCodePage(), part);
  if (!given) return std::nullopt;
  const std::wstring& asGiven = *given;
  std::wstring entry;
  DWORD error = ERROR_FILE_NOT_FOUND;
  if (asGiven.find_first_of(L"*?") == std::wstring::npos) error = findAsItStands(directory + asGiven, entry);
  if (error == ERROR_FILE_NOT_FOUND) error = chooseFromListing(directory, part, kind, entry);
  noteLookupFailure(error, lookupFailure);
  return entry.empty() ? asGiven : entry;
}

// A name's way down from the directory it starts from: the full path, climbs
// resolved, and the parts as they were given, each spelt as its entry is.
class Walk {
 public:
  explicit Walk(const std::wstring& start) {
    const std::size_t rootEnd = rootLength(start);
    root_ = start.substr(0, rootEnd);
    if (!root_.empty() && root_.back() != L'\\') root_.push_back(L'\\');
    for (std::size_t begin = rootEnd; begin < start.size();) {
      std::size_t end = start.find(L'\\', begin);
      if (end == std::wstring::npos) end = start.size();
      if (end > begin) directories_.push_back(start.substr(begin, end - begin));
      begin = end + 1;
    }
  }

  // Goes down to the entry of the part, of the kind `kind`, or up for "..";
  // false when that climbs above the root or the part is no text of the OEM
  // code page.
  bool step(const std::string& part, text::NameKind kind, HostResult& lookupFailure) {
    if (part == "..") {
      if (directories_.empty()) return false;
      directories_.pop_back();
      given_.emplace_back(L"..");
      return true;
    }
    std::wstring directory = fullPath();
    if (directory.empty() || directory.back() != L'\\') directory.push_back(L'\\');
    std::optional<std::wstring> entry = entryFor(directory, part, kind, lookupFailure);
    if (!entry) return false;
    directories_.push_back(std::move(*entry));
    given_.push_back(directories_.back());
    return true;
  }

  std::wstring fullPath() const {
    std::wstring path = root_;
    for (std::size_t index = 0; index < directories_.size(); ++index) {
      if (index > 0) path.push_back(L'\\');
      path += directories_[index];
    }
    return path;
  }
  // "." for a name that stays where it starts.
  std::wstring givenPath() const {
    std::wstring path;
    for (const std::wstring& part : given_) path += (path.empty() ? L"" : L"\\") + part;
    return path.empty() ? L"." : path;
  }

 private:
  std::wstring root_;
  std::vector<std::wstring> directories_;  // below the root
  std::vector<std::wstring> given_;
};

}  // namespace

CodePageCalls& codePageCalls() {
  static Win32CodePageCalls win32;
  return codePageCallsInUse != nullptr ? *codePageCallsInUse : win32;
}

ScopedCodePageCalls::ScopedCodePageCalls(CodePageCalls& calls) : previous_(codePageCallsInUse) {
  codePageCallsInUse = &calls;
}
ScopedCodePageCalls::~ScopedCodePageCalls() { codePageCallsInUse = previous_; }

Conversion conversionFor(UINT codePage) {
  // WideCharToMultiByte takes only 0 or WC_ERR_INVALID_CHARS for these two,
  // and WC_ERR_INVALID_CHARS for no other; for UTF-8 both default-character
  // arguments must be null. MultiByteToWideChar takes MB_ERR_INVALID_CHARS
  // from every code page an OEM code page can be (only ISO-2022, UTF-7, the
  // ISCII pages and Symbol take no flags at all).
  if (codePage == CP_UTF8 || codePage == 54936) return {MB_ERR_INVALID_CHARS, WC_ERR_INVALID_CHARS, false};
  return {MB_ERR_INVALID_CHARS, WC_NO_BEST_FIT_CHARS, true};
}

std::string oemFromWide(std::wstring_view text, bool* lossy) { return bytesFrom(oemCodePage(), text, lossy); }
std::wstring wideFromOem(std::string_view text) { return wideFrom(oemCodePage(), text).value_or(std::wstring()); }
// The host's own paths, made by utf8FromWide, are UTF-8 throughout.
std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  CodePageCalls& calls = codePageCalls();
  const int length = static_cast<int>(text.size());
  const int size = calls.toWide(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) calls.toWide(CP_UTF8, 0, text.data(), length, wide.data(), size);
  return wide;
}
// Half a surrogate pair, which UTF-8 cannot hold, becomes U+FFFD here (flags
// 0): a HostName has no other spelling for it. No entry that a DOS name
// chooses holds one (the OEM conversions refuse it); a directory above the
// door may.
std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  CodePageCalls& calls = codePageCalls();
  const int length = static_cast<int>(text.size());
  const int size = calls.fromWide(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) calls.fromWide(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::string commandArgumentFromWide(std::wstring_view argument) {
  // ASCII's own substitute character, which isBadNameByte refuses in a name.
  static constexpr char substitute[] = "\x1A";
  return bytesFrom(oemCodePage(), argument, nullptr, substitute);
}

std::wstring longPathForm(const std::wstring& fullPath) {
  if (fullPath.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + fullPath.substr(2);
  return L"\\\\?\\" + fullPath;
}

std::wstring win32Path(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
  // MAX_PATH counts the terminating zero: 259 characters fit.
  wchar_t fitting[MAX_PATH];
  const DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH, fitting, nullptr);
  if (length == 0 || length < MAX_PATH) return path;  // it fits, or the call on it will say why not
  // Too long: `length` is the room the full path needs, its zero included.
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  return longPathForm(full);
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
  Walk walk(start);
  HostResult lookupFailure;
  for (std::size_t index = 0; index < name.parts.size(); ++index) {
    if (!walk.step(name.parts[index], name.kindOfPart(index), lookupFailure)) {
      return {HostError::badName};  // no call failed: no code
    }
  }
  // The full path tells files apart. A name relative to the current directory
  // stays relative, as it was given ("NODIR\DOOR.CFG", "..\X.DAT", "."): so
  // it shows in messages.
  found = HostName{};
  found.identity = utf8FromWide(walk.fullPath());
  found.path = name.drive == '\0' && !name.fromRoot ? utf8FromWide(walk.givenPath()) : found.identity;
  found.lookupFailure = lookupFailure;
  // Looked at, never put back: a file that is missing while its backup
  // stands was left so by a replace that was cut off half way.
  bool there = true;
  bool backupThere = false;
  if (presenceOf(win32Path(walk.fullPath()), there) == ERROR_SUCCESS && !there) {
    const std::string backup = backupPathOf(found.path);
    if (presenceOf(win32Path(wideFromUtf8(backup)), backupThere) == ERROR_SUCCESS && backupThere) {
      found.strandedBackup = backup;
    }
  }
  return succeeded;
}

HostResult WindowsFileHost::locateBeside(const HostName& name, std::string_view entry, HostName& found) {
  // The file is where its name says: this host does not follow links itself.
  const std::string& path = name.path;
  const std::size_t separator = path.find_last_of("\\/:");
  const std::string directory = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
  found = HostName{entry.empty() ? path : directory + std::string(entry)};
  std::wstring full;
  if (const DWORD error = fullPathOf(wideFromUtf8(found.path), full); error != ERROR_SUCCESS) return failure(error);
  found.identity = utf8FromWide(full);
  // The directory is told apart from every other by its volume and its
  // number there, whatever the spelling that reaches it (letter case, a
  // short name, a drive letter of SUBST); by its full path where it cannot
  // be opened to ask. A directory that is not there fails as opening a file
  // in it would.
  const std::size_t directoryEnd = full.find_last_of(L'\\');
  const std::wstring directoryPath = directoryEnd == std::wstring::npos ? full : full.substr(0, directoryEnd + 1);
  const HANDLE opened = ::CreateFileW(win32Path(directoryPath).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return failure(ERROR_PATH_NOT_FOUND);
    found.directory = utf8FromWide(directoryPath);
    return succeeded;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(opened, &information) != FALSE;
  ::CloseHandle(opened);
  if (!known) {
    found.directory = utf8FromWide(directoryPath);
    return succeeded;
  }
  char number[40];
  std::snprintf(number, sizeof number, "%08lx:%08lx%08lx", static_cast<unsigned long>(information.dwVolumeSerialNumber),
                static_cast<unsigned long>(information.nFileIndexHigh),
                static_cast<unsigned long>(information.nFileIndexLow));
  found.directory = number;
  return succeeded;
}

DWORD fullPathOf(const std::wstring& path, std::wstring& full) {
  full.assign(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return ::GetLastError();
    const bool fits = length < full.size();
    full.resize(length);
    if (fits) return ERROR_SUCCESS;
  }
}

std::string backupPathOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  const std::size_t entry = separator == std::string::npos ? 0 : separator + 1;
  return path.substr(0, entry) + "." + path.substr(entry) + ".old";
}

}  // namespace vexaro::platform
