// SPDX-License-Identifier: MIT
// Rewrites on Windows: the new content goes to a prepared file beside the
// target and takes the target's place in one step when it is replaced; and
// the retries that let a passing conflict with another program go by.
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

// Another program holding the file. At the replace step a scanner's open
// shows as ERROR_ACCESS_DENIED too; everywhere else that is a refusal.
bool isPassingConflict(DWORD error, bool replacing) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         (replacing && error == ERROR_ACCESS_DENIED);
}

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The names a rewrite uses beside its target. The new content goes under a
// name no DOS program can give a file (it starts with a dot), and the old
// file passes through a second one while it is replaced. The names are
// fixed, so the next run finds what a run that was killed left: the door
// lock keeps any other event away meanwhile.
struct RewritePaths {
  std::wstring target;
  std::wstring temporary;  // ".NAME.new", NAME the target's leaf
  std::wstring backup;     // ".NAME.old"
};

// The directory part of a path, with its last separator ("" for none).
std::wstring directoryOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

// `leaf` names the rewrite's files (the target's own name when it is empty).
RewritePaths rewritePathsOf(const std::wstring& target, const std::string& leaf) {
  const std::wstring directory = directoryOf(target);
  const std::wstring base = leaf.empty() ? target.substr(directory.size()) : wideFromUtf8(leaf);
  return {target, directory + wideFromUtf8(preparedEntryOf(utf8FromWide(base))), directory + L"." + base + L".old"};
}

// Puts the old file back under its name after a replace that failed half
// way (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 leaves it under the backup name
// only): the old content always ends under the old name.
void putBackOldFile(const std::wstring& target, const std::wstring& backup) {
  if (!exists(target) && exists(backup)) ::MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
}

// Leaves the target as a run that was killed should have: the old file
// under its own name, and neither of the rewrite's names taken.
void clearLeftovers(const RewritePaths& paths) {
  putBackOldFile(paths.target, paths.backup);
  ::DeleteFileW(paths.backup.c_str());
  ::DeleteFileW(paths.temporary.c_str());
}

// What a rewrite found under its target's name.
struct Target {
  bool existed = false;                  // an ordinary file, replaced at commit
  HANDLE stream = INVALID_HANDLE_VALUE;  // a device or a pipe, written straight through
  bool isCharacterDevice = false;
};

// Opens an existing target for writing, which reports a file that cannot be
// written now, at open, and leaves its content alone (no truncation).
HostResult probeForWriting(const std::wstring& target, Target& found) {
  HANDLE probe = INVALID_HANDLE_VALUE;
  const DWORD error = retryingConflicts(false, [&] {
    probe = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return probe == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
  });
  if (error != ERROR_SUCCESS) return failure(error);
  const DWORD type = ::GetFileType(probe);
  if (type != FILE_TYPE_DISK) {
    found.stream = probe;
    found.isCharacterDevice = type == FILE_TYPE_CHAR;
    return succeeded;
  }
  ::CloseHandle(probe);
  found.existed = true;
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
  return probeForWriting(target, found);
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
// passes through a backup name, so that a partial failure can be undone;
// ReplaceFileW keeps the old file's attributes and DACL (not its owner).
DWORD replaceExisting(const std::wstring& target, const std::wstring& replacement, const std::wstring& backup) {
  return retryingConflicts(true, [&] {
    ::DeleteFileW(backup.c_str());
    if (::ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr)) {
      ::DeleteFileW(backup.c_str());
      return static_cast<DWORD>(ERROR_SUCCESS);
    }
    const DWORD error = ::GetLastError();
    putBackOldFile(target, backup);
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

// Puts `replacement` in the place of `target`, whether or not there is one.
DWORD putInPlace(const std::wstring& target, const std::wstring& replacement, const std::wstring& backup) {
  return exists(target) ? replaceExisting(target, replacement, backup) : moveIntoPlace(target, replacement);
}

}  // namespace

bool pausedToRetry(DWORD error, bool replacing, int attempt) {
  if (!isPassingConflict(error, replacing) || attempt == conflictRetries) return false;
  ::Sleep(conflictPauseStepMilliseconds * static_cast<DWORD>(attempt + 1));
  return true;
}

HostResult WindowsFileHost::openForRewrite(const HostName& name, OpenedFile& file) {
  const RewritePaths paths = rewritePathsOf(wideFromUtf8(name.path), name.leaf);
  clearLeftovers(paths);
  Target target;
  if (const HostResult examined = examineTarget(paths.target, name.lookupFailure, target); examined.failed()) {
    return examined;
  }
  if (target.stream != INVALID_HANDLE_VALUE) {
    // There is nothing to replace.
    file = OpenedFile{remember(target.stream), target.isCharacterDevice, false};
    return succeeded;
  }
  const HANDLE handle =
      ::CreateFileW(paths.temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure(::GetLastError());
  const FileId id = remember(handle);
  Open& open = files_[id];
  open.temporaryPath = paths.temporary;
  open.backupPath = paths.backup;
  open.targetPath = paths.target;
  file = OpenedFile{id, false, true, true};
  return succeeded;
}

HostResult WindowsFileHost::finishRewrite(FileId file) {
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
  const DWORD error = flushAndClose(open.handle);
  open.handle = INVALID_HANDLE_VALUE;
  if (error == ERROR_SUCCESS) return succeeded;
  abandonRewrite(file);
  return failure(error);
}

HostResult WindowsFileHost::replacePrepared(FileId file) {
  const auto found = files_.find(file);
  if (found == files_.end() || found->second.temporaryPath.empty()) return failure(ERROR_INVALID_HANDLE);
  const Open open = found->second;
  files_.erase(found);
  const DWORD error = putInPlace(open.targetPath, open.temporaryPath, open.backupPath);
  return error == ERROR_SUCCESS ? succeeded : failure(error);
}

void WindowsFileHost::abandonRewrite(FileId file) {
  const auto found = files_.find(file);
  if (found == files_.end()) return;
  if (found->second.handle != INVALID_HANDLE_VALUE) ::CloseHandle(found->second.handle);
  if (!found->second.temporaryPath.empty() && !keepPrepared_) ::DeleteFileW(found->second.temporaryPath.c_str());
  files_.erase(found);
}

HostResult WindowsFileHost::flushReplacements() {
  // MoveFileExW writes through, and NTFS journals the names it changes;
  // flushing a directory would take rights over the whole volume.
  return succeeded;
}

void WindowsFileHost::keepPreparedFiles() { keepPrepared_ = true; }

HostResult WindowsFileHost::replaceFile(const HostName& replacement, const HostName& target) {
  const std::wstring targetPath = wideFromUtf8(target.path);
  const RewritePaths paths = rewritePathsOf(targetPath, target.leaf);
  const DWORD error = putInPlace(targetPath, wideFromUtf8(replacement.path), paths.backup);
  return error == ERROR_SUCCESS ? succeeded : failure(error);
}

HostResult WindowsFileHost::removeFile(const HostName& name) {
  if (::DeleteFileW(wideFromUtf8(name.path).c_str())) return succeeded;
  return failure(::GetLastError());
}

}  // namespace vexaro::platform
