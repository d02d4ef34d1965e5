// SPDX-License-Identifier: MIT
// What the files of the POSIX host share among themselves, and only they
// include: descriptors and the calls on them that signals interrupt, errno
// as a result, the walk to the place a host path names, and the registry of
// the temporary files a termination signal removes.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

#include "platform/file_host.h"
#include "platform/host_result.h"
#include "platform/posix_descriptor.h"

namespace vexaro::platform {

// A descriptor that only names a place: it needs no read permission, so a
// directory that may be searched but not listed can still be walked through.
// Without Linux's O_PATH (which the portable build, VEXARO_PORTABLE_POSIX,
// leaves out), POSIX's O_SEARCH where macOS or a BSD has it (compiled by
// nobody here; a Linux C library that has it spells O_PATH with it), else
// open for reading, which such a directory refuses.
#if defined(O_PATH) && !defined(VEXARO_PORTABLE_POSIX)
inline constexpr int placeOnly = O_PATH;
#elif defined(O_SEARCH) && !defined(__linux__)
inline constexpr int placeOnly = O_SEARCH;
#else
inline constexpr int placeOnly = O_RDONLY;
#endif

// Calls `call` again for as long as a signal interrupts it.
template <typename Call>
auto retryOnSignal(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// openat, retried after signals; what it opens is not inherited by programs
// this one starts and never becomes the controlling terminal.
int openAtRetrying(int directory, const char* name, int flags, mode_t mode = 0);

// Flushes a file or directory to the storage itself: 0, or the errno. On
// macOS fsync leaves the bytes in the drive's cache and fcntl(F_FULLFSYNC)
// does not; where that fails (a file system that has no such flush), fsync.
int flushToStorage(int fd);

// Writes all of `bytes`: 0, or the errno of the failure (a write that takes
// nothing is a full disk). `written` tells how many went out.
int writeAll(int fd, std::span<const std::uint8_t> bytes, std::size_t& written);

// Writes all of `bytes` to `fd`, retrying after signals; gives up quietly
// when the descriptor refuses them (a closed pipe, say).
void writeAllTo(int fd, std::string_view bytes);

// errno as a HostError; the one place where the host's codes get a meaning.
HostError hostErrorFromErrno(int error);

// A failure with the errno it came from.
inline HostResult failure(int error) { return {hostErrorFromErrno(error), error}; }

// The host's own codes, for what no errno says: negative, as no errno is.
// PosixFileHost::describe has words for each.
// A lock file that is no regular file (a directory, a link, a FIFO), never
// opened; one that is but is not the event's own the file layer judges so
// by what tryLock tells of it, in the same words.
inline constexpr std::int32_t notTheEventsLockFileCode = -1;
// Every file refused as the door owner's identity could not be taken (the
// host keeps the errno of why, and the owner).
inline constexpr std::int32_t identityRefusalCode = -2;


// The answers of a file system that keeps no owners or modes (FAT through
// FUSE says ENOSYS, vfat and SMB mounts EPERM): there is nothing to keep.
inline bool keepsNoModes(int error) { return error == ENOSYS || error == EPERM || error == EOPNOTSUPP; }

// The permission bits a new file gets here: 0666 less the umask.
inline mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Where a host path leads once its links are followed: the directory that
// holds the last entry, that entry, and what it is.
struct Place {
  Descriptor directory;
  int borrowedDirectory = -1;  // the current directory's, when `directory` is not open
  // The host's spelling of that directory from where the walk started, the
  // links on the way followed: "" for the current directory itself, "/" for
  // the root, "data/" or "/srv/door/" otherwise.
  std::string directoryPath;
  std::string entry;
  bool throughLink = false;  // a symbolic link was followed on the way
  bool exists = false;
  struct stat info {};
  int directoryFd() const { return directory ? directory.get() : borrowedDirectory; }
};

// Whether users other than this process's own and root may make, rename
// and remove entries in the directory `directory`: its group or everyone
// may write it, or another user owns it.
inline bool othersMayWrite(const struct stat& directory) {
  const uid_t owner = directory.st_uid;
  return (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (owner != 0 && owner != ::geteuid());
}

// Whether the access list of the open file `fd` gives a named user or group
// a right its mask lets through, so that its mode no longer says who may
// open it: 0, or the errno of a list that could not be read. None where the
// host keeps its lists apart from the attributes or the build leaves them out.
int accessListNamesOthers(int fd, bool& names);
// Removes the access list of the open file `fd`, leaving its mode alone.
void removeAccessList(int fd);

// What tells who made the regular file `file` (open as `fd`) in `directory`
// and who may change it, and what a rewrite by this run gives a file there:
// the facts the file layer judges the event's own files by. 0, or the errno
// of an access list that could not be read.
int tellOwners(int fd, const struct stat& file, const struct stat& directory, OwnerFacts& facts);

// Whether nobody but root may make entries in the directory `directory`,
// where a device node found by its name is the system's own.
inline bool onlyRootMayWrite(const struct stat& directory) {
  return directory.st_uid == 0 && (directory.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether a walk follows a link that is the path's last entry: an entry
// that must be a file of its own is looked at as it stands.
enum class LastLink : std::uint8_t { follow, keep };

// Walks a host path to its place, from the root for a path that starts with
// "/", otherwise from `currentDirectory` (-1 when it could not be opened,
// for the reason `currentDirectoryError`). A symbolic link is followed by
// hand, by the rules of a directory that others may write. A missing last
// entry is a place too (exists false); a missing directory is pathNotFound.
HostResult reach(const std::string& path, int currentDirectory, int currentDirectoryError, Place& place,
                 LastLink lastLink = LastLink::follow);

// "DEV:INODE/ENTRY": what tells the entry of a directory from every other,
// however its path is spelled.
std::string identityOf(const struct stat& directory, const std::string& entry);

// The registry of the temporary files of the rewrites in progress, which a
// termination signal removes (see catchTerminationSignals). A slot for the
// temporary `name` in `directory`; -1 when none is free.
int registerTemporary(int directory, const std::string& name);
// Frees a slot once its file is renamed or removed; -1 is no slot.
void releaseTemporary(int slot);

// Makes every signal that ends the process and may be caught, but those of
// a fault (where it is not ignored: nohup's SIGHUP), remove the temporary
// files of the rewrites in progress and put the terminal back before the
// process ends by the signal. Safe to call more than once.
void catchTerminationSignals();

// Puts back what the run changed of the terminal (its scrolling rows and its
// keyboard mode), from the termination handler; async-signal-safe.
void restoreTerminalFromSignal() noexcept;

}  // namespace vexaro::platform
