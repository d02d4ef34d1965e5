// SPDX-License-Identifier: MIT
// Prepared files on Windows: the new content of a target goes to a file
// made afresh under the name the caller gives, and the target is held from
// then on until the prepared file is replaced or removed.
#include "platform/windows_file_host.h"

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
  return holdForReplacing(target, found);
}

}  // namespace

HostResult WindowsFileHost::openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) {
  FileWork work;
  if (ending_) return processEnds();
  // Nothing is put back or removed on the way: a stranded backup is the
  // caller's to put back, a leftover prepared file the caller's to remove.
  Target found;
  if (const HostResult examined = examineTarget(win32Path(wideFromUtf8(target.path)), target.lookupFailure, found);
      examined.failed()) {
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
  const HANDLE handle = ::CreateFileW(preparedPath.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    files_.erase(id);
    if (fresh) heldTargets_.erase(hold);
    closeHeld(found.held);
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return {HostError::accessDenied, codeOf(error)};
    return failure(error);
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

HANDLE WindowsFileHost::takeHold(const HostName& prepared) {
  const auto held = heldTargets_.find(heldKeyOf(prepared));
  if (held == heldTargets_.end()) return INVALID_HANDLE_VALUE;
  const HANDLE handle = held->second;
  heldTargets_.erase(held);
  return handle;
}

}  // namespace vexaro::platform
