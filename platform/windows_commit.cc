// SPDX-License-Identifier: MIT
// What a commit needs of the Windows host beyond making prepared files:
// putting one file in the place of another, written through, with the
// retries that let a passing conflict with another program go by; removing
// an entry; putting a stranded backup back; and opening only the files this
// run could have made.
#include "platform/windows_file_host.h"

#include "platform/windows_internal.h"
#include "platform/windows_name_calls.h"

namespace vexaro::platform {
namespace {

class Win32NameCalls final : public NameCalls {
 public:
  BOOL moveFile(const wchar_t* from, const wchar_t* to, DWORD flags) override { return ::MoveFileExW(from, to, flags); }
  BOOL deleteFile(const wchar_t* name) override { return ::DeleteFileW(name); }
  BOOL flushFile(HANDLE file) override { return ::FlushFileBuffers(file); }
};

NameCalls* nameCallsInUse = nullptr;  // nullptr: the Win32 calls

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

// Renames `from` to `to`, written through: MoveFileExW with
// MOVEFILE_WRITE_THROUGH does not return until the new name is on the disk,
// on every file system (ReplaceFileW has no such flag).
DWORD renameWrittenThrough(const std::wstring& from, const std::wstring& to, DWORD flags) {
  return nameCalls().moveFile(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)
             ? static_cast<DWORD>(ERROR_SUCCESS)
             : ::GetLastError();
}

// Replaces an existing `target` by `replacement` in one step, each rename
// written through. The prepared file has the old file's access list and
// attributes already (openPrepared gave them). A rename over a file that is
// open anywhere, even one that shares everything (a door game node reading
// on), is refused; the old file is then renamed out of the way to its backup
// name first, as ReplaceFileW does, and the replacement takes its name: a
// cut in between leaves the old content under the backup name alone, which
// the next run puts back. A backup already there is settled first; the
// backup goes once the target is whole. `held` is the prepared file's own
// hold on the target, let go before the first rename.
DWORD replaceExisting(const std::wstring& target, const std::wstring& replacement, const std::wstring& backup,
                      HANDLE& held) {
  return retryingConflicts(true, [&] {
    if (const DWORD settled = settleBackup(target, backup); settled != ERROR_SUCCESS) return settled;
    closeHeld(held);
    DWORD error = renameWrittenThrough(replacement, target, MOVEFILE_REPLACE_EXISTING);
    if (error != ERROR_ACCESS_DENIED) return error;
    if (const DWORD aside = renameWrittenThrough(target, backup, 0); aside != ERROR_SUCCESS) return aside;
    error = renameWrittenThrough(replacement, target, 0);
    // Should the replacement not take the name, the old file goes back
    // (settleBackup), and should that fail, both stay for the next run.
    if (const DWORD settled = settleBackup(target, backup); settled != ERROR_SUCCESS) return settled;
    return error;
  });
}

// Gives a new file its name.
DWORD moveIntoPlace(const std::wstring& target, const std::wstring& replacement) {
  return retryingConflicts(true, [&] { return renameWrittenThrough(replacement, target, MOVEFILE_REPLACE_EXISTING); });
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
// changes: a directory (an earlier ReplaceFileW moved the new content under
// the backup name and reported success), and a link, whose replace would either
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

NameCalls& win32NameCalls() {
  static Win32NameCalls win32;
  return win32;
}
NameCalls& nameCalls() { return nameCallsInUse != nullptr ? *nameCallsInUse : win32NameCalls(); }

ScopedNameCalls::ScopedNameCalls(NameCalls& calls) : previous_(nameCallsInUse) { nameCallsInUse = &calls; }
ScopedNameCalls::~ScopedNameCalls() { nameCallsInUse = previous_; }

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
  if (!targetThere && !nameCalls().moveFile(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return ::GetLastError();
  }
  // The target is whole under its own name: the backup is no one's only copy.
  // One that cannot go now goes next time.
  nameCalls().deleteFile(backup.c_str());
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
  if (nameCalls().deleteFile(path.c_str())) return succeeded;
  return failure(::GetLastError());
}

HostResult WindowsFileHost::flushDirectory(const HostName&) {
  // Nothing to do: every name change a commit needs on the disk was written
  // through when it was made, on NTFS, FAT32 and exFAT alike. A prepared file
  // and a prepared record are flushed (FlushFileBuffers writes a file's data
  // and its metadata, its directory entry on FAT included) before the record
  // takes its name; the record's name and every replacement are made with
  // MoveFileExW and MOVEFILE_WRITE_THROUGH, which returns once the new name
  // is on the disk; so is a stranded backup put back. What is not written
  // through is only ever a removal (the record after the replacements,
  // leftovers, a backup beside a whole file), which a power cut can undo and
  // the next run then makes again: a record that comes back lists files that
  // hold its new content, and is removed. A directory itself cannot be
  // flushed here: FlushFileBuffers on a volume takes an administrator's rights.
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
