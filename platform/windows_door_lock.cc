// SPDX-License-Identifier: MIT
// The door's lock on Windows: the event's own lock file in a directory, held
// open with no sharing. Every account, logon and machine that reaches the
// door meets it, a share's server included, as Windows keeps a file's sharing
// for every opener; and its access list lets only those who may write the
// door open it at all, so that a user who may only read the door cannot hold
// it to shut the events out. (A named mutex is no such lock: anyone may make
// its predictable name first, with a security descriptor that shuts the
// event out, and it reaches one machine only.) The file is made once and
// never removed, as on POSIX: a file marked for deletion on close could be
// left pending deletion by a reader's attributes-only open (which the
// directory's list right grants and sharing does not check), and every later
// open of it would fail. What already stands under its name is refused at
// once, named, unless it is a regular file of one name that admits only the
// directory's writers.
#include "platform/windows_file_host.h"

#include <aclapi.h>

#include "platform/windows_internal.h"

namespace vexaro::platform {
namespace {

// What lets a directory's entry add a file to it, its own right or a generic one.
constexpr ACCESS_MASK addsAFile = FILE_ADD_FILE | GENERIC_WRITE | GENERIC_ALL;

// The security the lock file is made with, from the door directory's.
class LockFileSecurity {
 public:
  LockFileSecurity() = default;
  LockFileSecurity(const LockFileSecurity&) = delete;
  LockFileSecurity& operator=(const LockFileSecurity&) = delete;

  // ERROR_SUCCESS, or why the access list of `directory` (spelt for the
  // Win32 calls) could not be read.
  DWORD makeFrom(const std::wstring& directory) {
    const HANDLE door =
        ::CreateFileW(directory.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (door == INVALID_HANDLE_VALUE) return ::GetLastError();
    PACL directoryList = nullptr;
    PSECURITY_DESCRIPTOR directoryDescriptor = nullptr;
    const DWORD error = ::GetSecurityInfo(door, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                          &directoryList, nullptr, &directoryDescriptor);
    ::CloseHandle(door);
    // A file system that keeps no access lists (FAT), or a directory without
    // one (a null DACL): everyone may write the door, and the lock file is
    // made as any file there is.
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) return error;
    if (directoryList != nullptr) accessList_ = lockFileAccessList(*directoryList);
    ::LocalFree(directoryDescriptor);
    if (directoryList == nullptr) return ERROR_SUCCESS;
    if (accessList_.empty()) return ERROR_INVALID_ACL;
    // Protected: nothing the directory passes on to its files is added.
    if (!::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<PACL>(accessList_.data()), FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return ::GetLastError();
    }
    attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, &descriptor_, FALSE};
    return ERROR_SUCCESS;
  }

  // For CreateFileW: nullptr where the door keeps no access lists.
  SECURITY_ATTRIBUTES* attributes() { return attributes_.lpSecurityDescriptor != nullptr ? &attributes_ : nullptr; }

 private:
  std::vector<DWORD> accessList_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// What the lock file's name leads to where it is no file of the event's
// own, looked at without following it: a directory, a link or other reparse
// point, a device.
constexpr DWORD neverALockFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

HostResult notTheEventsLockFile() { return {HostError::accessDenied, codeOf(notTheEventsLockFileCode)}; }

// Whether what stands under `path` (spelt for the Win32 calls) is plainly no
// lock file: GetFileAttributesW gives a link's own attributes, not its
// target's.
bool standsInTheWay(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & neverALockFile) != 0;
}

// The access list of the file or directory `handle` (opened with
// READ_CONTROL) into `descriptor`, which the caller frees with LocalFree;
// `list` is null for a null DACL. ERROR_SUCCESS, or why it could not be read.
DWORD accessListOf(HANDLE handle, PACL& list, PSECURITY_DESCRIPTOR& descriptor) {
  list = nullptr;
  descriptor = nullptr;
  return ::GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                           &descriptor);
}

// A file system that keeps no access lists answers so.
bool keepsNoAccessLists(DWORD error) { return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION; }

// Refuses the lock file `handle` (opened, not followed, in `directory`) that
// is no regular file of one name whose access list admits only the
// directory's writers.
HostResult checkLockFile(HANDLE handle, const std::wstring& directory, bool madeNow) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return failure(::GetLastError());
  if (::GetFileType(handle) != FILE_TYPE_DISK || (information.dwFileAttributes & neverALockFile) != 0 ||
      information.nNumberOfLinks != 1) {
    return notTheEventsLockFile();
  }
  // Made just now, it has the access list made for it.
  if (madeNow) return succeeded;
  PACL fileList = nullptr;
  PSECURITY_DESCRIPTOR fileDescriptor = nullptr;
  const DWORD fileError = accessListOf(handle, fileList, fileDescriptor);
  if (keepsNoAccessLists(fileError)) return succeeded;
  if (fileError != ERROR_SUCCESS) return failure(fileError);
  const HANDLE door =
      ::CreateFileW(directory.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (door == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    ::LocalFree(fileDescriptor);
    return failure(error);
  }
  PACL directoryList = nullptr;
  PSECURITY_DESCRIPTOR directoryDescriptor = nullptr;
  const DWORD directoryError = accessListOf(door, directoryList, directoryDescriptor);
  ::CloseHandle(door);
  HostResult result = succeeded;
  if (directoryError != ERROR_SUCCESS && !keepsNoAccessLists(directoryError)) {
    result = failure(directoryError);
  } else if (directoryError == ERROR_SUCCESS && !onlyWritersMayOpen(fileList, directoryList)) {
    result = notTheEventsLockFile();
  }
  ::LocalFree(directoryDescriptor);
  ::LocalFree(fileDescriptor);
  return result;
}

// The rights one SID is given by the entries of `list` that name it, in the
// list's order (a right refused before it is given stays refused). Group
// membership is not followed: a SID counts only where it is named itself.
ACCESS_MASK givenTo(const ACL& list, PSID sid) {
  ACCESS_MASK given = 0;
  ACCESS_MASK refused = 0;
  ACL* entries = const_cast<ACL*>(&list);  // GetAce only reads it
  for (DWORD index = 0; index < list.AceCount; ++index) {
    void* raw = nullptr;
    if (!::GetAce(entries, index, &raw)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    if (!::EqualSid(sid, &ace->SidStart)) continue;
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      refused |= ace->Mask;
    } else {
      given |= ace->Mask & ~refused;
    }
  }
  return given;
}

}  // namespace

bool onlyWritersMayOpen(const ACL* lockFile, const ACL* directory) {
  // A directory without an access list lets everyone add files.
  if (directory == nullptr) return true;
  // A lock file without one lets everyone in.
  if (lockFile == nullptr) return false;
  ACL* entries = const_cast<ACL*>(lockFile);  // GetAce only reads it
  for (DWORD index = 0; index < lockFile->AceCount; ++index) {
    void* raw = nullptr;
    if (!::GetAce(entries, index, &raw)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    // An entry that may give access on conditions, or to parts of an
    // object, is not weighed: it is refused.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    if (givenTo(*lockFile, &ace->SidStart) == 0) continue;
    if ((givenTo(*directory, &ace->SidStart) & addsAFile) == 0) return false;
  }
  return true;
}

std::vector<DWORD> lockFileAccessList(const ACL& directory) {
  struct Entry {
    bool allows;
    PSID sid;
  };
  std::vector<Entry> entries;
  DWORD bytes = sizeof(ACL);
  ACL* list = const_cast<ACL*>(&directory);  // GetAce only reads it
  for (DWORD index = 0; index < directory.AceCount; ++index) {
    void* raw = nullptr;
    if (!::GetAce(list, index, &raw)) return {};
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
    // Both kinds share one layout: the header, the mask, the SID.
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    if ((ace->Mask & addsAFile) == 0) continue;
    const PSID sid = &ace->SidStart;
    entries.push_back({header->AceType == ACCESS_ALLOWED_ACE_TYPE, sid});
    bytes += static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + ::GetLengthSid(sid);
  }
  std::vector<DWORD> made((bytes + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* madeList = reinterpret_cast<ACL*>(made.data());
  if (!::InitializeAcl(madeList, static_cast<DWORD>(made.size() * sizeof(DWORD)), ACL_REVISION)) return {};
  for (const Entry& entry : entries) {
    const BOOL added = entry.allows ? ::AddAccessAllowedAceEx(madeList, ACL_REVISION, 0, FILE_ALL_ACCESS, entry.sid)
                                    : ::AddAccessDeniedAceEx(madeList, ACL_REVISION, 0, FILE_ALL_ACCESS, entry.sid);
    if (!added) return {};
  }
  return made;
}

// One attempt, without waiting: the caller waits. The lock file is made once
// and never removed: the no-sharing open is the lock, and no reader's open
// can leave it pending deletion.
HostResult WindowsFileHost::tryLock(const HostName& lockFile, OpenedFile& lock) {
  lock = {};
  FileWork work;
  if (ending_) return processEnds();
  const std::string& path = lockFile.path;
  for (const auto& [held, open] : files_) {
    if (open.lockFile != path) continue;
    lock.id = held;
    return succeeded;
  }
  const std::size_t separator = path.find_last_of("\\/:");
  // Its own directory, not the current one: "D:" alone is that drive's
  // current directory, so the separator stays with it.
  const std::string directory = separator == std::string::npos ? std::string(".") : path.substr(0, separator + 1);
  const std::wstring directoryPath = win32Path(wideFromUtf8(directory));
  const std::wstring file = win32Path(wideFromUtf8(path));
  // Looked at before it is opened, so that a directory or a link is named
  // as what it is, never taken for another event's hold.
  if (standsInTheWay(file)) return notTheEventsLockFile();
  LockFileSecurity security;
  if (const DWORD error = security.makeFrom(directoryPath); error != ERROR_SUCCESS) return failure(error);
  // The access list is given only where the file is made. A link is opened
  // as itself, never followed.
  const HANDLE handle =
      ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, security.attributes(), OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Only another open that shares nothing is another event's hold.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      return {HostError::lockConflict, codeOf(error)};
    }
    // Made in the way meanwhile.
    if (standsInTheWay(file)) return notTheEventsLockFile();
    return failure(error);
  }
  const bool madeNow = ::GetLastError() != ERROR_ALREADY_EXISTS;
  if (const HostResult checked = checkLockFile(handle, directoryPath, madeNow); checked.failed()) {
    ::CloseHandle(handle);
    return checked;
  }
  // Its access list was judged here: the facts tell nothing more.
  lock.id = remember(handle);
  files_[lock.id].lockFile = path;
  return succeeded;
}

}  // namespace vexaro::platform
