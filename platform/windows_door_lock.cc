// SPDX-License-Identifier: MIT
// The door's lock on Windows: the event's own lock file in a directory, held
// open with no sharing. Every account, logon and machine that reaches the
// door meets it, a share's server included, as Windows keeps a file's sharing
// for every opener; and its access list lets only those who may write the
// door open it at all, so that a user who may only read the door cannot hold
// it to shut the events out. (A named mutex is no such lock: anyone may make
// its predictable name first, with a security descriptor that shuts the
// event out, and it reaches one machine only.)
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

// Whether a failure to open the lock file is another event's hold: it
// holds it, or has just let go and its file is still on its way out (a
// delete pending shows as a refusal, and the file is still there).
bool isHeldByAnother(DWORD error, const std::wstring& lockFile) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  // No lock file and a refusal: this user may not make one, and never will.
  if (::GetFileAttributesW(lockFile.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD why = ::GetLastError();
  return why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND;
}

}  // namespace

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

// One attempt, without waiting: the caller waits. The lock file goes when its
// handle closes, however the process ends.
HostResult WindowsFileHost::tryLock(const HostName& lockFile, FileId& lock) {
  lock = -1;
  FileWork work;
  if (ending_) return processEnds();
  const std::string& path = lockFile.path;
  const std::size_t separator = path.find_last_of("\\/:");
  // Its own directory, not the current one: "D:" alone is that drive's
  // current directory, so the separator stays with it.
  const std::string directory = separator == std::string::npos ? std::string(".") : path.substr(0, separator + 1);
  LockFileSecurity security;
  if (const DWORD error = security.makeFrom(win32Path(wideFromUtf8(directory))); error != ERROR_SUCCESS) {
    return failure(error);
  }
  const std::wstring file = win32Path(wideFromUtf8(path));
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, security.attributes(),
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (isHeldByAnother(error, file)) return {HostError::lockConflict, codeOf(error)};
    // No lock can be had here.
    return failure(error);
  }
  lock = remember(handle);
  return succeeded;
}

}  // namespace vexaro::platform
