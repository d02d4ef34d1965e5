// SPDX-License-Identifier: MIT
// The POSIX host's door lock: a write lock (fcntl) on the event's own lock
// file in a directory whose files the run replaces.
#include "platform/posix_file_host.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/posix_internal.h"

namespace vexaro::platform {
namespace {

// Takes the write lock on the whole of `fd` without waiting: 0, EAGAIN while
// another holds a lock on it, or the errno of the failure.
int tryWriteLock(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  // The lock of the open file itself, not of the process: another host of
  // this process waits for it too, and closing some other descriptor of the
  // file does not drop it.
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return 0;
  if (errno != EINVAL) return errno == EACCES || errno == EINTR ? EAGAIN : errno;
  whole = {};  // a kernel without such locks: the process's lock, which conflicts with them alike
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
#endif
  if (::fcntl(fd, F_SETLK, &whole) == 0) return 0;
  return errno == EACCES || errno == EINTR ? EAGAIN : errno;
}

// The mode a lock file is made with: read and write for those who may write
// its directory, nothing for anyone else, not even reading (a reader could
// hold a read lock, which keeps the write lock off as well).
mode_t lockFileMode(const struct stat& directory) {
  mode_t mode = S_IRUSR | S_IWUSR;
  if ((directory.st_mode & S_IWGRP) != 0) mode |= S_IRGRP | S_IWGRP;
  if ((directory.st_mode & S_IWOTH) != 0) mode |= S_IROTH | S_IWOTH;
  return mode;
}

// Gives a lock file just made its mode, and its directory's group where
// that group may write the directory; without that group, its members get
// nothing.
void giveLockFileItsMode(int fd, const struct stat& directory) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return;
  // A default access list of the directory passes its named entries on to
  // the file, and the group bits of the mode would open them up as its mask.
  removeAccessList(fd);
  mode_t mode = lockFileMode(directory);
  if ((mode & S_IRWXG) != 0 && made.st_gid != directory.st_gid &&
      ::fchown(fd, static_cast<uid_t>(-1), directory.st_gid) != 0) {
    mode &= static_cast<mode_t>(~S_IRWXG);
  }
  if ((made.st_mode & 07777) != mode) (void)::fchmod(fd, mode);
}

HostResult notTheEventsLockFile() { return {HostError::accessDenied, notTheEventsLockFileCode}; }

// A lock file this user may not open, or a directory where it cannot be
// made: where this user may not write the directory, the run can replace
// nothing there and needs no lock.
bool mayNotWrite(int directory, int error) {
  if (error != EACCES && error != EPERM && error != EROFS) return false;
  return ::faccessat(directory, ".", W_OK, AT_EACCESS) != 0;
}

// Opens the lock file `entry` of `directory` (which `info` shows), making it
// the first time: `lock` stays closed where this user may not write the
// directory. It is input like any other: opened without following a link,
// never truncated, looked at before it is opened (a device is never opened)
// and again through the descriptor.
HostResult openLockFile(int directory, const struct stat& info, const char* entry, Descriptor& lock) {
  // Made or removed by another program in between: looked at once more.
  for (int look = 0; look < 2; ++look) {
    struct stat seen {};
    if (::fstatat(directory, entry, &seen, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(seen.st_mode)) return notTheEventsLockFile();
      lock = Descriptor(openAtRetrying(directory, entry, O_RDWR | O_NOFOLLOW | O_NONBLOCK));
      if (lock) return succeeded;
      if (errno == ENOENT) continue;
      if (errno == ELOOP) return notTheEventsLockFile();
      return mayNotWrite(directory, errno) ? succeeded : failure(errno);
    }
    if (errno != ENOENT) return failure(errno);
    // Made once and never removed, so that making it races with nothing.
    lock = Descriptor(
        openAtRetrying(directory, entry, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR));
    if (lock) {
      giveLockFileItsMode(lock.get(), info);
      return succeeded;
    }
    if (errno == EEXIST) continue;
    return mayNotWrite(directory, errno) ? succeeded : failure(errno);
  }
  return notTheEventsLockFile();
}

// What tells who made the lock file open as `lock` and who may open it, a
// regular file or refused. This user's own, made under another rule (wider
// than it makes them now), is given the mode it is made with now, but told
// as it was found: refused this time, as others may hold it open already.
// Where the file system keeps no modes (FAT, SMB) the mount's own mode is
// all there is: the facts tell nothing, and it is taken as it is.
HostResult lockFileFacts(int lock, const struct stat& directory, struct stat& info, OwnerFacts& facts) {
  if (::fstat(lock, &info) != 0) return failure(errno);
  if (!S_ISREG(info.st_mode)) return notTheEventsLockFile();
  if (const int error = tellOwners(lock, info, directory, facts); error != 0) return failure(error);
  const mode_t made = lockFileMode(directory);
  if (info.st_uid == ::geteuid() && (info.st_mode & 07777 & ~made) != 0 &&
      ::fchmod(lock, made & (info.st_mode & 07777)) != 0 && keepsNoModes(errno)) {
    facts.told = false;
  }
  return succeeded;
}

}  // namespace

bool PosixFileHost::isHeldLockFile(const struct stat& info) const {
  return std::any_of(doorLocks_.begin(), doorLocks_.end(), [&](const HeldLock& held) {
    return held.device == info.st_dev && held.inode == info.st_ino;
  });
}

HostResult PosixFileHost::tryLock(const HostName& lockFile, OpenedFile& lock) {
  lock = {};
  if (refusal_ != 0) return refused();
  Place place;
  if (const HostResult reached = reachPlace(lockFile.path, place, false); reached.failed()) return reached;
  struct stat directory {};
  if (::fstat(place.directoryFd(), &directory) != 0) return failure(errno);
  // Asked again for a lock this host holds: whether its name still leads to
  // the file locked. A member of a group that may write the directory could
  // have put another file in its place, whose lock another event may hold.
  for (const HeldLock& held : doorLocks_) {
    if (held.directoryDevice != directory.st_dev || held.directoryInode != directory.st_ino ||
        held.entry != place.entry) {
      continue;
    }
    if (!place.exists || place.info.st_dev != held.device || place.info.st_ino != held.inode) {
      return failure(EACCES);
    }
    lock.id = held.file.get();
    return succeeded;
  }
  // The file locked must be the one the name leads to once the lock is
  // held; one replaced in between is let go and the new one tried.
  for (int attempt = 0; attempt < 4; ++attempt) {
    Descriptor file;
    HostResult result = openLockFile(place.directoryFd(), directory, place.entry.c_str(), file);
    if (result.failed() || !file) return result;
    struct stat info {};
    OwnerFacts facts;
    if (result = lockFileFacts(file.get(), directory, info, facts); result.failed()) return result;
    if (const int error = tryWriteLock(file.get()); error != 0) {
      return error == EAGAIN ? HostResult{HostError::lockConflict, EAGAIN} : failure(error);
    }
    struct stat named {};
    if (::fstatat(place.directoryFd(), place.entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != info.st_dev || named.st_ino != info.st_ino) {
      continue;
    }
    lock.id = file.get();
    lock.isRegularFile = true;
    lock.owners = facts;
    doorLocks_.push_back({std::move(file), info.st_dev, info.st_ino, directory.st_dev, directory.st_ino, place.entry});
    return succeeded;
  }
  return {HostError::lockConflict, EAGAIN};
}

}  // namespace vexaro::platform
