// SPDX-License-Identifier: MIT
// What a commit needs of the Windows host beyond making prepared files:
// putting one file in the place of another, with the retries that let a
// passing conflict with another program go by and the old file's backup
// name on the way; removing an entry; putting a stranded backup back; and
// opening only the files this run could have made.
#include "platform/windows_file_host.h"

#include "platform/windows_internal.h"

namespace vexaro::platform {
namespace {

bool exists(const std::wstring& path) {
  bool present = false;
  (void)presenceOf(path, present);
  return present;
}

void closeHeld(HANDLE& handle) {
  if (handle == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// Replaces an existing `target` by `replacement` in one step. The old file
// passes through a backup name; ReplaceFileW keeps its attributes and DACL
// (not its owner). A replace that failed half way, or a put-back that
// failed, is tried again once the old file is back; the backup goes only
// once the target is whole under its own name. `held` is the prepared
// file's own hold on the target: the first attempt keeps it, so that no
// other program can take the file in between; should ReplaceFileW's own
// open of the target meet it, the next attempt goes without.
DWORD replaceExisting(const std::wstring& target, const std::wstring& replacement, const std::wstring& backup,
                      HANDLE& held) {
  return retryingConflicts(true, [&] {
    if (const DWORD settled = settleBackup(target, backup); settled != ERROR_SUCCESS) return settled;
    const BOOL replaced = ::ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(),
                                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    const DWORD error = replaced ? static_cast<DWORD>(ERROR_SUCCESS) : ::GetLastError();
    // Held, the old file would keep its backup name until this closes.
    closeHeld(held);
    if (replaced) {
      ::DeleteFileW(backup.c_str());
      return static_cast<DWORD>(ERROR_SUCCESS);
    }
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 leaves the old file under the backup
    // name only: it goes back first, and should that fail, both stay.
    if (const DWORD settled = settleBackup(target, backup); settled != ERROR_SUCCESS) return settled;
    return error;
  });
}

// Gives a new file its name.
DWORD moveIntoPlace(const std::wstring& target, const std::wstring& replacement) {
  return retryingConflicts(true, [&] {
    return ::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? ERROR_SUCCESS
               : ::GetLastError();
  });
}

// Puts `replacement` in the place of `target`, whether or not there is one;
// an old file a cut-off replace left under the backup name is the one there
// is. Is done with `held` either way.
DWORD putInPlace(const std::wstring& target, const std::wstring& replacement, const std::wstring& backup,
                 HANDLE& held) {
  DWORD error = retryingConflicts(true, [&] { return settleBackup(target, backup); });
  if (error == ERROR_SUCCESS) {
    error = held != INVALID_HANDLE_VALUE || exists(target) ? replaceExisting(target, replacement, backup, held)
                                                           : moveIntoPlace(target, replacement);
  }
  closeHeld(held);
  return error;
}

// The final path of what `path` leads to, its links followed; the directory
// itself when `directory`.
DWORD finalPathOf(const std::wstring& path, bool directory, std::wstring& final) {
  const HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, directory ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (length == 0) {
      error = ::GetLastError();
      break;
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      final = buffer;
      break;
    }
    buffer.resize(length);
  }
  ::CloseHandle(handle);
  return error;
}

// What a replace never puts a file in the place of, found before anything
// changes: a directory (ReplaceFileW would move the new content under the
// backup name and report success), and a link, whose replace would either
// cut it (ReplaceFileW and MoveFileExW rename the link itself) or, under
// Wine, remove the file it leads to with the backup. A missing target is none.
HostResult refusedTarget(const std::wstring& target) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return succeeded;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {HostError::isDirectory};  // no call failed: no code
  bool isLink = false;
  if (const DWORD error = linkStatusOf(target, isLink); error != ERROR_SUCCESS) return failure(error);
  if (isLink) return {HostError::accessDenied, codeOf(aLinkIsNeverReplacedCode)};
  return succeeded;
}

}  // namespace

DWORD linkStatusOf(const std::wstring& path, bool& isLink) {
  isLink = false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    isLink = true;
    return ERROR_SUCCESS;
  }
  std::wstring full;
  if (const DWORD error = fullPathOf(path, full); error != ERROR_SUCCESS) return error;
  const std::size_t separator = full.find_last_of(L'\\');
  if (separator == std::wstring::npos) return ERROR_SUCCESS;
  std::wstring file;
  std::wstring directory;
  if (const DWORD error = finalPathOf(full, false, file); error != ERROR_SUCCESS) return error;
  if (const DWORD error = finalPathOf(full.substr(0, separator + 1), true, directory); error != ERROR_SUCCESS) {
    return error;
  }
  if (directory.empty() || directory.back() != L'\\') directory.push_back(L'\\');
  directory += full.substr(separator + 1);
  // The file systems ignore letter case, and so does this comparison.
  isLink = directory.size() > 0x7FFFFFFF || file.size() > 0x7FFFFFFF ||
           ::CompareStringOrdinal(directory.c_str(), static_cast<int>(directory.size()), file.c_str(),
                                  static_cast<int>(file.size()), TRUE) != CSTR_EQUAL;
  return ERROR_SUCCESS;
}

DWORD presenceOf(const std::wstring& path, bool& present, bool* isDirectory) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  present = attributes != INVALID_FILE_ATTRIBUTES;
  if (isDirectory != nullptr) *isDirectory = present && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (present) return ERROR_SUCCESS;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : error;
}

DWORD settleBackup(const std::wstring& target, const std::wstring& backup) {
  bool backupThere = false;
  // Not known to be there: nothing is put back, and nothing removed.
  if (presenceOf(backup, backupThere) != ERROR_SUCCESS || !backupThere) return ERROR_SUCCESS;
  bool targetThere = false;
  bool targetIsDirectory = false;
  if (const DWORD error = presenceOf(target, targetThere, &targetIsDirectory); error != ERROR_SUCCESS) return error;
  // A directory where the file should be: the backup is the file; the open
  // says what is wrong.
  if (targetIsDirectory) return ERROR_SUCCESS;
  if (!targetThere && !::MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return ::GetLastError();
  // The target is whole under its own name: the backup is no one's only copy.
  // One that cannot go now goes next time.
  ::DeleteFileW(backup.c_str());
  return ERROR_SUCCESS;
}

HostResult WindowsFileHost::replace(const HostName& replacement, const HostName& target) {
  FileWork work;
  // The prepared file's hold on its target ends with its replace, whatever
  // the outcome.
  HANDLE held = takeHold(replacement);
  if (ending_) {
    closeHeld(held);
    return processEnds();
  }
  const std::wstring targetPath = win32Path(wideFromUtf8(target.path));
  if (const HostResult refused = refusedTarget(targetPath); refused.failed()) {
    closeHeld(held);
    return refused;
  }
  const DWORD error = putInPlace(targetPath, win32Path(wideFromUtf8(replacement.path)),
                                 win32Path(wideFromUtf8(backupPathOf(target.path))), held);
  return error == ERROR_SUCCESS ? succeeded : failure(error);
}

HostResult WindowsFileHost::remove(const HostName& name) {
  FileWork work;
  // A prepared file removed lets go of its target, whatever the outcome.
  HANDLE held = takeHold(name);
  closeHeld(held);
  if (ending_) return processEnds();
  // DeleteFileW removes a symbolic link itself, never what it leads to, where
  // the link is a reparse point. A link that shows as no reparse point (what
  // Wine shows of a POSIX symbolic link) it may not: Wine's removes the file
  // it leads to, so it stays, refused.
  const std::wstring path = win32Path(wideFromUtf8(name.path));
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  bool isLink = false;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && linkStatusOf(path, isLink) == ERROR_SUCCESS && isLink) {
    return {HostError::accessDenied, codeOf(aLinkIsNeverReplacedCode)};
  }
  if (::DeleteFileW(path.c_str())) return succeeded;
  return failure(::GetLastError());
}

HostResult WindowsFileHost::flushDirectory(const HostName&) {
  // Nothing, as yet. MoveFileExW is asked to write through, and NTFS
  // journals the names it changes, but neither ReplaceFileW, DeleteFileW nor
  // the making of a prepared file waits for that journal to reach the disk,
  // so a power cut just after a commit can still lose its last names. The
  // flush that every Windows has for them, FlushFileBuffers on the whole
  // volume, takes an administrator's rights.
  return succeeded;
}

HostResult WindowsFileHost::putBackStranded(const HostName& name) {
  FileWork work;
  if (ending_) return processEnds();
  const std::wstring target = win32Path(wideFromUtf8(name.path));
  const std::wstring backup = win32Path(wideFromUtf8(backupPathOf(name.path)));
  bool backupThere = false;
  bool targetThere = false;
  if (const DWORD error = presenceOf(backup, backupThere); error != ERROR_SUCCESS) return failure(error);
  if (const DWORD error = presenceOf(target, targetThere); error != ERROR_SUCCESS) return failure(error);
  // A backup beside a whole file stranded nothing: the next replace of the
  // file removes it.
  if (!backupThere || targetThere) return failure(ERROR_FILE_NOT_FOUND);
  // A scanner holding the backup for a moment is let go by.
  const DWORD error = retryingConflicts(true, [&] { return settleBackup(target, backup); });
  return error == ERROR_SUCCESS ? succeeded : failure(error);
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

}  // namespace vexaro::platform
