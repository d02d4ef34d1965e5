// SPDX-License-Identifier: MIT
// Prepared files on Windows: the new content of a target goes to a file
// made afresh under the name the caller gives, and the target is held from
// then on until the prepared file is replaced or removed.
#include "platform/windows_file_host.h"

#include <aclapi.h>

#include <cstring>

#include "platform/windows_internal.h"

namespace vexaro::platform {
namespace {

void closeHeld(HANDLE& handle) {
  if (handle == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// What a prepared file found under its target's name.
struct Target {
  HANDLE held = INVALID_HANDLE_VALUE;    // an ordinary file, held until its replace
  HANDLE stream = INVALID_HANDLE_VALUE;  // a device or a pipe, written straight through
  bool isCharacterDevice = false;
  DWORD attributes = 0;  // the held file's
};

// Opens an existing target as the replace will need it, writing and deleting
// (a rename is a delete of the old name), and keeps it open until the replace:
// a file that cannot be written or replaced now is reported at open, its
// content left alone (no truncation), and a program that holds it without
// sharing it so (a door game reading it) is met now, before any file
// changes, not half way through the commit. While it is held, such a program
// cannot open it; anyone who shares it for writing and deleting can.
HostResult holdForReplacing(const std::wstring& target, Target& found) {
  constexpr DWORD everyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = retryingConflicts(false, [&] {
    handle = ::CreateFileW(target.c_str(), GENERIC_WRITE | DELETE, everyone, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
  });
  if (error == ERROR_ACCESS_DENIED) {
    // A device may refuse to be opened for deleting; a file that may be
    // written but not deleted cannot be replaced, which is refused at once.
    handle =
        ::CreateFileW(target.c_str(), GENERIC_WRITE, everyone, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failure(error);
    if (::GetFileType(handle) == FILE_TYPE_DISK) {
      ::CloseHandle(handle);
      return failure(ERROR_ACCESS_DENIED);
    }
    error = ERROR_SUCCESS;
  }
  if (error != ERROR_SUCCESS) return failure(error);
  const DWORD type = ::GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    found.stream = handle;
    found.isCharacterDevice = type == FILE_TYPE_CHAR;
    return succeeded;
  }
  found.held = handle;
  return succeeded;
}

// Why a target could never be written, or succeeded: a directory, a
// read-only file, a link, a directory of the path missing, a file another
// program holds.
HostResult examineTarget(const std::wstring& target, const HostResult& lookupFailure, Target& found) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) return failure(error);
    // The file may be there under another spelling the listing would have
    // found: making a new one beside it would lose the old one's part.
    return lookupFailure.failed() ? lookupFailure : succeeded;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {HostError::isDirectory};  // no call failed: no code
  // A read-only file could be opened for writing by a privileged user (Wine
  // running as root can) and then not be replaced: refuse it now, with the
  // code Windows gives anyone else who opens it for writing.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return failure(ERROR_ACCESS_DENIED);
  // A link is refused before anything changes: the replace would cut it, or
  // under Wine remove the file it leads to (see refusedTarget).
  bool isLink = false;
  if (const DWORD error = linkStatusOf(target, isLink); error != ERROR_SUCCESS) return failure(error);
  if (isLink) return {HostError::accessDenied, codeOf(aLinkIsNeverReplacedCode)};
  found.attributes = attributes;
  return holdForReplacing(target, found);
}

// The attributes of an old file that its replacement is given, as
// ReplaceFileW merged them; read-only is refused before, and the rest
// (compression, encryption, sparseness) the file system decides.
constexpr DWORD keptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A file system that keeps no access lists (FAT32, exFAT) answers so.
bool keepsNoAccessLists(DWORD error) { return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION; }

// Whether the volume of `file` keeps access lists (NTFS, ReFS; not FAT32 or
// exFAT, whose files every user of the volume may open as any other): where
// it does not, there is none to keep.
bool keepsAccessLists(HANDLE file) {
  DWORD flags = 0;
  if (!::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return true;
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

// Whether the file `file` (opened with READ_CONTROL) has the access list
// `list` (null for a null DACL), entry for entry.
bool sameAccessList(HANDLE file, const ACL* list) {
  PACL own = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &own, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool same =
      own == nullptr || list == nullptr ? own == list : own->AclSize >= sizeof(ACL) && list->AclSize >= sizeof(ACL);
  if (same && own != nullptr) {
    same = own->AceCount == list->AceCount;
    for (DWORD index = 0; same && index < own->AceCount; ++index) {
      void* mine = nullptr;
      void* theirs = nullptr;
      same = ::GetAce(own, index, &mine) && ::GetAce(const_cast<ACL*>(list), index, &theirs) &&
             static_cast<ACE_HEADER*>(mine)->AceSize == static_cast<ACE_HEADER*>(theirs)->AceSize &&
             std::memcmp(mine, theirs, static_cast<ACE_HEADER*>(mine)->AceSize) == 0;
    }
  }
  ::LocalFree(descriptor);
  return same;
}

// The access list of `target`, given to `prepared`, protected from what the
// directory passes on where the old one was.
DWORD copyAccessList(const std::wstring& target, HANDLE prepared) {
  const HANDLE old = ::CreateFileW(target.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (old == INVALID_HANDLE_VALUE) return ::GetLastError();
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error =
      ::GetSecurityInfo(old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr, &descriptor);
  ::CloseHandle(old);
  if (error != ERROR_SUCCESS) return error;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool isProtected =
      ::GetSecurityDescriptorControl(descriptor, &control, &revision) != FALSE && (control & SE_DACL_PROTECTED) != 0;
  const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                             : UNPROTECTED_DACL_SECURITY_INFORMATION);
  DWORD given = ::SetSecurityInfo(prepared, SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr);
  // Refused, yet the new file may have that very list already (a file
  // system whose lists are made from one mode for every file, as Wine shows
  // a FAT mount): then nothing is lost.
  if (given != ERROR_SUCCESS && sameAccessList(prepared, list)) given = ERROR_SUCCESS;
  ::LocalFree(descriptor);
  return given;
}

// Gives the prepared file `prepared` (opened with WRITE_DAC) the access list
// of `target` and its attributes (`attributes`), as ReplaceFileW merged them
// (its owner stays this user's, as with ReplaceFileW): ERROR_SUCCESS, or why
// the access list could not be read or given, which refuses the rewrite
// before anything changes. A file system without access lists gives none.
DWORD giveWhatTheOldFileHas(const std::wstring& target, DWORD attributes, HANDLE prepared) {
  DWORD error = ERROR_SUCCESS;
  if (keepsAccessLists(prepared)) error = copyAccessList(target, prepared);
  if (error != ERROR_SUCCESS && !keepsNoAccessLists(error)) return error;
  FILE_BASIC_INFO basic{};  // times of 0 are left as they are
  basic.FileAttributes = (attributes & keptAttributes) != 0 ? attributes & keptAttributes : FILE_ATTRIBUTE_NORMAL;
  if (::SetFileInformationByHandle(prepared, FileBasicInfo, &basic, sizeof basic)) return ERROR_SUCCESS;
  const DWORD refused = ::GetLastError();
  // Refused, yet the new file may have them already (Wine on a FAT mount).
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(prepared, &information) &&
      (information.dwFileAttributes & keptAttributes) == (attributes & keptAttributes)) {
    return ERROR_SUCCESS;
  }
  return refused;
}

}  // namespace

HostResult WindowsFileHost::openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) {
  FileWork work;
  if (ending_) return processEnds();
  // Nothing is put back or removed on the way: a stranded backup is the
  // caller's to put back, a leftover prepared file the caller's to remove.
  Target found;
  const std::wstring targetPath = win32Path(wideFromUtf8(target.path));
  if (const HostResult examined = examineTarget(targetPath, target.lookupFailure, found); examined.failed()) {
    return examined;
  }
  if (found.stream != INVALID_HANDLE_VALUE) {
    // There is nothing to replace.
    file = OpenedFile{remember(found.stream), found.isCharacterDevice, false};
    return succeeded;
  }
  const std::wstring preparedPath = win32Path(wideFromUtf8(prepared.path));
  // What may run out of memory comes before the file is made, so that
  // nothing is left open or made should it.
  const FileId id = remember(INVALID_HANDLE_VALUE, preparedPath);
  const auto [hold, fresh] = heldTargets_.try_emplace(heldKeyOf(prepared), INVALID_HANDLE_VALUE);
  // Deleting too: the console's close handler may have to remove it while
  // it is open (see onConsoleEvent). Whatever stands under the name already
  // refuses it: the file this run writes must be one it made.
  // READ_CONTROL and WRITE_DAC: it is given the old file's access list.
  const HANDLE handle = ::CreateFileW(preparedPath.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    files_.erase(id);
    if (fresh) heldTargets_.erase(hold);
    closeHeld(found.held);
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return {HostError::accessDenied, codeOf(error)};
    return failure(error);
  }
  // The replace is a rename, which keeps the prepared file's own access
  // list and attributes: it gets the old file's now, and where its access
  // list cannot be had the rewrite is refused, its prepared file removed.
  if (found.held != INVALID_HANDLE_VALUE) {
    if (const DWORD error = giveWhatTheOldFileHas(targetPath, found.attributes, handle); error != ERROR_SUCCESS) {
      FILE_DISPOSITION_INFO disposition{};
      disposition.DeleteFile = TRUE;
      ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
      ::CloseHandle(handle);
      files_.erase(id);
      if (fresh) heldTargets_.erase(hold);
      closeHeld(found.held);
      return {HostError::accessDenied, codeOf(accessListNotKeptCode)};
    }
  }
  files_[id].handle = handle;
  // A hold an earlier prepared file of this name kept is stale: that file is
  // gone, or this one could not have been made.
  closeHeld(hold->second);
  if (found.held == INVALID_HANDLE_VALUE) {
    heldTargets_.erase(hold);
  } else {
    hold->second = found.held;
  }
  file = OpenedFile{id, false, true, true};
  return succeeded;
}

HostResult WindowsFileHost::openOwnFile(const HostName& name, OpenedFile& file) {
  FileWork work;
  if (ending_) return processEnds();
  const std::wstring path = win32Path(wideFromUtf8(name.path));
  // What may run out of memory comes before the file is made.
  const FileId id = remember(INVALID_HANDLE_VALUE, path);
  // Its access list is the one the directory gives a new file: on this host
  // the directory's decides who may write, and every account that may write
  // the door takes the event's own files as its own (doc/windows.md).
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    files_.erase(id);
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return {HostError::accessDenied, codeOf(error)};
    return failure(error);
  }
  files_[id].handle = handle;
  file = OpenedFile{id, false, true, true};
  return succeeded;
}

HANDLE WindowsFileHost::takeHold(const HostName& prepared) {
  const auto held = heldTargets_.find(heldKeyOf(prepared));
  if (held == heldTargets_.end()) return INVALID_HANDLE_VALUE;
  const HANDLE handle = held->second;
  heldTargets_.erase(held);
  return handle;
}

}  // namespace vexaro::platform
