// SPDX-License-Identifier: MIT
// Rewrites on Windows: the new content goes to a prepared file beside the
// target and takes the target's place in one step when it is replaced; the
// old file's backup name during a replace; and the retries that let a
// passing conflict with another program go by.
#include "platform/windows_file_host.h"

#include "platform/windows_internal.h"

namespace vexaro::platform {
namespace {

// Virus scanners and search indexers open a freshly written file for a
// moment. Such a conflict is the host's passing state, not the event's: it
// is tried again a few times, 25 ms longer each time (about 1.4 s in all),
// before it counts.
constexpr int conflictRetries = 10;
constexpr DWORD conflictPauseStepMilliseconds = 25;

// Whether a file (or directory) stands under `path`: ERROR_SUCCESS and the
// answer, or why it could not be told.
DWORD presenceOf(const std::wstring& path, bool& present, bool* isDirectory = nullptr) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  present = attributes != INVALID_FILE_ATTRIBUTES;
  if (isDirectory != nullptr) *isDirectory = present && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (present) return ERROR_SUCCESS;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : error;
}

bool exists(const std::wstring& path) {
  bool present = false;
  (void)presenceOf(path, present);
  return present;
}

// The directory part of a path, with its last separator ("" for none).
std::wstring directoryOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

void closeHeld(HANDLE& handle) {
  if (handle == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// What a rewrite found under its target's name.
struct Target {
  bool existed = false;                  // an ordinary file, replaced at commit
  HANDLE held = INVALID_HANDLE_VALUE;    // that file, held until the commit
  HANDLE stream = INVALID_HANDLE_VALUE;  // a device or a pipe, written straight through
  bool isCharacterDevice = false;
};

// Opens an existing target as the replace will need it, writing and deleting
// (a rename is a delete of the old name), and keeps it open until the commit:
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
  found.existed = true;
  found.held = handle;
  return succeeded;
}

// Why a target could never be written, or succeeded: a directory, a
// read-only file, a directory of the path missing, a file another program
// holds.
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
  return holdForReplacing(target, found);
}

// Flushes the new content to the disk and closes it; the first failure.
DWORD flushAndClose(HANDLE handle) {
  if (!::FlushFileBuffers(handle)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    return error;
  }
  return ::CloseHandle(handle) ? ERROR_SUCCESS : ::GetLastError();
}

// Replaces an existing `target` by `replacement` in one step. The old file
// passes through a backup name; ReplaceFileW keeps its attributes and DACL
// (not its owner). A replace that failed half way, or a put-back that
// failed, is tried again once the old file is back; the backup goes only
// once the target is whole under its own name. `held` is the rewrite's own
// hold on the target: the first attempt keeps it, so that no other program
// can take the file in between; should ReplaceFileW's own open of the target
// meet it, the next attempt goes without.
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

}  // namespace

RewritePaths rewritePathsOf(const HostName& name) {
  const std::wstring target = wideFromUtf8(name.path);
  const std::wstring directory = directoryOf(target);
  const std::wstring base = name.leaf.empty() ? target.substr(directory.size()) : wideFromUtf8(name.leaf);
  return {win32Path(target), win32Path(directory + wideFromUtf8(preparedEntryOf(utf8FromWide(base)))),
          win32Path(directory + L"." + base + L".old")};
}

HostResult WindowsFileHost::strandedBackupOf(const HostName& name, HostName& backup) {
  const RewritePaths paths = rewritePathsOf(name);
  bool backupThere = false;
  bool targetThere = false;
  if (const DWORD error = presenceOf(paths.backup, backupThere); error != ERROR_SUCCESS) return failure(error);
  if (const DWORD error = presenceOf(paths.target, targetThere); error != ERROR_SUCCESS) return failure(error);
  if (!backupThere || targetThere) return {HostError::notFound};
  const std::wstring target = wideFromUtf8(name.path);
  const std::wstring base = name.leaf.empty() ? target.substr(directoryOf(target).size()) : wideFromUtf8(name.leaf);
  return locateBeside(name, utf8FromWide(L"." + base + L".old"), backup);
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

HostResult WindowsFileHost::openForRewrite(const HostName& name, OpenedFile& file) {
  FileWork work;
  if (ending_) return processEnds();
  const RewritePaths paths = rewritePathsOf(name);
  // The old file of a replace that was cut off goes back under its name
  // before anything looks at it; a prepared file left by a run that was
  // stopped goes (a commit record listing it was finished at the start).
  if (const DWORD settled = retryingConflicts(true, [&] { return settleBackup(paths.target, paths.backup); });
      settled != ERROR_SUCCESS) {
    return failure(settled);
  }
  ::DeleteFileW(paths.temporary.c_str());
  Target target;
  if (const HostResult examined = examineTarget(paths.target, name.lookupFailure, target); examined.failed()) {
    return examined;
  }
  if (target.stream != INVALID_HANDLE_VALUE) {
    // There is nothing to replace.
    file = OpenedFile{remember(target.stream), target.isCharacterDevice, false};
    return succeeded;
  }
  // Deleting too: the console's close handler may have to remove it while
  // it is being written (see onConsoleEvent).
  const HANDLE handle = ::CreateFileW(paths.temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    closeHeld(target.held);
    return failure(error);
  }
  const FileId id = remember(handle);
  Open& open = files_[id];
  open.temporaryPath = paths.temporary;
  open.backupPath = paths.backup;
  open.targetPath = paths.target;
  open.target = target.held;
  file = OpenedFile{id, false, true, true};
  return succeeded;
}

HostResult WindowsFileHost::finishRewrite(FileId file) {
  FileWork work;
  const auto found = files_.find(file);
  if (found == files_.end()) return failure(ERROR_INVALID_HANDLE);
  Open& open = found->second;
  if (open.temporaryPath.empty()) {
    // Written in place (a device or a pipe): closing is all there is.
    const HANDLE handle = open.handle;
    files_.erase(found);
    if (!::CloseHandle(handle)) return failure(::GetLastError());
    return succeeded;
  }
  // The target stays held until the commit.
  const DWORD error = flushAndClose(open.handle);
  open.handle = INVALID_HANDLE_VALUE;
  if (error == ERROR_SUCCESS) return succeeded;
  abandon(file);
  return failure(error);
}

HostResult WindowsFileHost::replacePrepared(FileId file) {
  FileWork work;
  const auto found = files_.find(file);
  if (found == files_.end() || found->second.temporaryPath.empty()) return failure(ERROR_INVALID_HANDLE);
  if (ending_) return processEnds();
  Open open = found->second;
  files_.erase(found);
  const DWORD error = putInPlace(open.targetPath, open.temporaryPath, open.backupPath, open.target);
  return error == ERROR_SUCCESS ? succeeded : failure(error);
}

void WindowsFileHost::abandonRewrite(FileId file) {
  FileWork work;
  abandon(file);
}

void WindowsFileHost::abandon(FileId file) {
  const auto found = files_.find(file);
  if (found == files_.end()) return;
  Open& open = found->second;
  if (open.handle != INVALID_HANDLE_VALUE) ::CloseHandle(open.handle);
  closeHeld(open.target);
  if (!open.temporaryPath.empty() && !keepPrepared_) ::DeleteFileW(open.temporaryPath.c_str());
  files_.erase(found);
}

HostResult WindowsFileHost::flushReplacements() {
  // MoveFileExW writes through, and NTFS journals the names it changes;
  // flushing a directory would take rights over the whole volume.
  return succeeded;
}

void WindowsFileHost::keepPreparedFiles() {
  FileWork work;
  // Once the process is ending, the close handler has removed them.
  if (!ending_) keepPrepared_ = true;
}

HostResult WindowsFileHost::replaceFile(const HostName& replacement, const HostName& target) {
  FileWork work;
  if (ending_) return processEnds();
  const RewritePaths paths = rewritePathsOf(target);
  HANDLE notHeld = INVALID_HANDLE_VALUE;
  const DWORD error = putInPlace(paths.target, win32Path(wideFromUtf8(replacement.path)), paths.backup, notHeld);
  return error == ERROR_SUCCESS ? succeeded : failure(error);
}

HostResult WindowsFileHost::removeFile(const HostName& name) {
  FileWork work;
  if (ending_) return processEnds();
  if (::DeleteFileW(win32Path(wideFromUtf8(name.path)).c_str())) return succeeded;
  return failure(::GetLastError());
}

}  // namespace vexaro::platform
