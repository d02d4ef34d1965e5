// SPDX-License-Identifier: MIT
// What the parts of the Windows host share. Included by platform/windows_*.cc
// only; the rest of the program knows the host by windows_file_host.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_result.h"
#include "platform/windows_file_host.h"

namespace vexaro::platform {

// Windows' codes are unsigned 32-bit values; the seam carries them as they are.
inline std::int32_t codeOf(DWORD error) { return static_cast<std::int32_t>(error); }

// The result of a call that failed with `error`. Pass the code the failing
// call gave, read before any other call can change it.
inline HostResult failure(DWORD error) { return {hostErrorFromWin32(error), codeOf(error)}; }

// A HostName's path (UTF-8) and the UTF-16 the Win32 calls take.
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

// The spelling of `path` that the Win32 calls are given: the path itself while
// its full path fits MAX_PATH, otherwise the "\\?\" form of its full path,
// which every Windows takes whatever its path limit (a door near the limit
// can read VEXARO.DAT, and must be able to make .VEXARO.DAT.new beside it).
// A device path ("\\.\COM1") or a "\\?\" form stays as it is.
std::wstring win32Path(const std::wstring& path);
// The "\\?\" form of a full path:  C:\DOOR -> \\?\C:\DOOR,
// \\SERVER\SHARE\DOOR -> \\?\UNC\SERVER\SHARE\DOOR.
std::wstring longPathForm(const std::wstring& fullPath);

// Whether `error` is another program holding a file for a moment, which is
// tried again: a sharing or lock violation; and at the replace step (`replacing`),
// a refusal too (a scanner's open shows as one there) and the replace
// failures that leave both files under their own names once a stranded old
// file is back (ERROR_UNABLE_TO_REMOVE_REPLACED, ERROR_UNABLE_TO_MOVE_REPLACEMENT,
// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2).
bool isPassingConflict(DWORD error, bool replacing);

// Whether a call that failed with `error` on its attempt-th try (counted from
// 0) is made again: only a passing conflict, and only a few times. Pauses
// before it says yes.
bool pausedToRetry(DWORD error, bool replacing, int attempt);

// Calls `call` (which gives ERROR_SUCCESS or the failure) until it succeeds,
// fails for another reason, or the retries are used up.
template <typename Call>
DWORD retryingConflicts(bool replacing, Call call) {
  for (int attempt = 0;; ++attempt) {
    const DWORD error = call();
    if (error == ERROR_SUCCESS || !pausedToRetry(error, replacing, attempt)) return error;
  }
}

// The name of the backup a replace passes the old file of `path` (a
// HostName's path) through, beside it and spelt as it is: the target's
// entry name between a dot and ".old".
//   VEXARO.DAT -> .VEXARO.DAT.old,   C:\DOOR\vexaro.dat -> C:\DOOR\.vexaro.dat.old
std::string backupPathOf(const std::string& path);

// The full path of `path` into `full`, as GetFullPathNameW makes it (no
// climbs, no current directory): ERROR_SUCCESS, or why it has none.
DWORD fullPathOf(const std::wstring& path, std::wstring& full);

// What tells the prepared file `prepared` from the others, whichever
// directory its path is spelt from (the current one or a root): its full
// path; the path as it is where it has none (the Win32 calls say why).
inline std::wstring heldKeyOf(const HostName& prepared) {
  const std::wstring path = win32Path(wideFromUtf8(prepared.path));
  std::wstring full;
  return fullPathOf(path, full) == ERROR_SUCCESS ? full : path;
}

// Whether a file or directory stands under `path` (spelt for the Win32
// calls): ERROR_SUCCESS and the answer, or why it could not be told. A
// missing file or directory on the way is an answer: not there.
DWORD presenceOf(const std::wstring& path, bool& present, bool* isDirectory = nullptr);

// Puts the old file of a replace that was cut off half way back under its
// own name: where `backup` stands and nothing stands under `target`, the
// backup is renamed back. A backup beside a whole target is what a replace
// that was done, or an earlier put-back, left: it goes, as the target is
// whole under its own name. One attempt (the caller retries a conflict);
// ERROR_SUCCESS when the target is there now, otherwise the put-back's own
// failure, which leaves both files as they were.
DWORD settleBackup(const std::wstring& target, const std::wstring& backup);

// The file work of every file host of the process is done holding one lock,
// so that the console's close handler, which Windows runs on a thread of its
// own, finds the door between two operations, never in the middle of one.
// Reading and writing file data go without it (a read of standard input may
// wait for ever); whatever adds, renames or removes a name, or changes a
// host's table of open files, holds it. Not recursive.
class FileWork {
 public:
  FileWork();
  ~FileWork();
  FileWork(const FileWork&) = delete;
  FileWork& operator=(const FileWork&) = delete;
};

// What a file host answers once the process is ending.
inline HostResult processEnds() { return failure(ERROR_OPERATION_ABORTED); }

// The access list of a lock file, made from that of the directory it lies
// in (`directory`, as GetSecurityInfo gives it): whoever the directory lets
// add a file gets every access to the lock file, whoever it refuses that
// gets none, in the directory's order, and no one else gets anything. So a
// user who may only read the door can neither open the lock file nor hold it
// open to shut the events out. The directory's entries that only pass on to
// its children (inherit-only) are not its own and are left out, as are kinds
// of entry that grant nothing by themselves (callback and object entries).
// The bytes are an ACL, in DWORDs for its alignment; empty when none could be
// made.
std::vector<DWORD> lockFileAccessList(const ACL& directory);

// Whether the access list of an existing lock file (`lockFile`, null for a
// null DACL) lets in only those that of its directory (`directory`, likewise)
// lets add a file: every SID the lock file's entries give any right must be
// given the right to add a file by the directory's own entries (not those
// that only pass on to its children), in their order. Group membership is not
// followed: a group counts where the directory names that very group. The
// list lockFileAccessList makes always passes; an entry that gives rights on
// conditions or to parts of an object is refused.
bool onlyWritersMayOpen(const ACL* lockFile, const ACL* directory);

// The host's own code for a lock file refused as no file of the event's own
// (a directory, a link, a second name, an access list that lets in others
// than the door's writers): an application's code, bit 29 set, which no
// Win32 call gives. describe has words for it.
inline constexpr DWORD notTheEventsLockFileCode = 0x20000001;
// The host's own code for a door file refused because it is a link (a
// symbolic link or junction, or what Wine shows of a POSIX symbolic link): an
// application's code, as above, with words of its own.
inline constexpr DWORD aLinkIsNeverReplacedCode = 0x20000002;
// The host's own code for a door file whose rewrite is refused, before
// anything changes, because its access list could not be read or given to
// the new file (the replace is a rename, which would otherwise leave the
// new file with the directory's).
inline constexpr DWORD accessListNotKeptCode = 0x20000003;

// Whether the existing entry `path` (spelt for the Win32 calls) is a link: a
// reparse point of its own, or an entry whose file, once opened, lies
// elsewhere than the entry (GetFinalPathNameByHandleW of the file is not that
// of its directory followed by the entry's name; Wine shows a POSIX symbolic
// link so). What the directories above it lead through is no link of the
// entry's: both final paths pass through it. ERROR_SUCCESS and the answer,
// or why it could not be told.
DWORD linkStatusOf(const std::wstring& path, bool& isLink);

}  // namespace vexaro::platform
