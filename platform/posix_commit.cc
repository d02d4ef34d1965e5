// SPDX-License-Identifier: MIT
// What a commit needs of the POSIX host beyond making prepared files:
// renaming and removing entries by name, flushing a directory, and opening
// only the files this user could have made.
#include "platform/posix_file_host.h"

#include <grp.h>
#include <unistd.h>

#include <vector>

#include "platform/posix_internal.h"

namespace vexaro::platform {
namespace {

// Whether this process may give a file the group `group` (as a member of it,
// or as root), as a rewrite does when it can.
bool mayGiveGroup(gid_t group) {
  if (::geteuid() == 0 || ::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int index = 0; index < got; ++index) {
    if (groups[static_cast<std::size_t>(index)] == group) return true;
  }
  return false;
}

// Whether `made` is what a rewrite of the file `model` (missing: a new file)
// in the directory `directory` gives it, made by this run or by one of
// another user who could have replaced the door's files alone (one of the
// door's group, root's run in a door of another owner); with no model at
// all, what openOwnFile gives a file of the event's own, whose mode no
// umask decides: writable by its owner alone.
bool isWhatARewriteMakes(const struct stat& made, const struct stat* model, bool ownFile,
                         const struct stat& directory) {
  const uid_t self = ::geteuid();
  const mode_t mode = made.st_mode & 07777;
  // A new file takes the directory's group where the directory says so,
  // else the process's own.
  const gid_t newGroup = (directory.st_mode & S_ISGID) != 0 ? directory.st_gid : ::getegid();
  if (self == 0 && model != nullptr) {
    // Root's rewrite gives the file its model's owner and group.
    if (made.st_uid == model->st_uid && made.st_gid == model->st_gid) return (mode & ~(model->st_mode & 07777)) == 0;
  }
  if (made.st_uid == self) {
    const gid_t group = model != nullptr && mayGiveGroup(model->st_gid) ? model->st_gid : newGroup;
    if (made.st_gid != group) return false;
  } else {
    // Another user's run, or a run as root that gave the file its model's
    // owner: its group is the model's, or the directory's, or gives nothing.
    const uid_t* entryOwner = model != nullptr ? &model->st_uid : nullptr;
    if (!mayReplaceEntriesIn(made.st_uid, directory, entryOwner)) return false;
    if ((mode & S_IRWXG) != 0 && made.st_gid != directory.st_gid && (model == nullptr || made.st_gid != model->st_gid)) {
      return false;
    }
  }
  if (ownFile) return (mode & ~mode_t{S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH}) == 0;
  // A rewrite gives an existing file's mode; a new file gets no more than a
  // new file may have (a default ACL can give less). Another run's umask or
  // a file system that keeps fewer bits may give less: never more.
  return (mode & ~(model != nullptr ? model->st_mode & 07777 : newFileMode())) == 0;
}

}  // namespace

HostResult PosixFileHost::flushDirectory(const HostName& name) {
  if (refusal_ != 0) return refused();
  Place place;
  if (const HostResult reached = reachPlace(name.path, place, false); reached.failed()) return reached;
  // A directory the run may write and search but not read cannot be opened
  // to be flushed, and a file system without directory flushes says EINVAL:
  // nothing more can be done for either, which the code tells.
  const Descriptor flushable(openAtRetrying(place.directoryFd(), ".", O_RDONLY | O_DIRECTORY));
  if (!flushable) return errno == EACCES ? HostResult{HostError::none, EACCES} : failure(errno);
  const int error = flushToStorage(flushable.get());
  if (error == EINVAL) return {HostError::none, EINVAL};
  return error == 0 ? succeeded : failure(error);
}

HostResult PosixFileHost::openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) {
  if (refusal_ != 0) return refused();
  Place place;
  if (const HostResult reached = reachPlace(name.path, place, false); reached.failed()) return reached;
  if (!place.exists) return {HostError::notFound, ENOENT};
  // Looked at through the descriptor that reads it: a link, a device or a
  // FIFO is never opened as one of this run's files.
  if (!S_ISREG(place.info.st_mode)) return failure(EACCES);
  Descriptor fd(openAtRetrying(place.directoryFd(), place.entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return failure(errno == ELOOP ? EACCES : errno);
  struct stat made {};
  struct stat directory {};
  if (::fstat(fd.get(), &made) != 0 || ::fstat(place.directoryFd(), &directory) != 0) return failure(errno);
  Place modelPlace;
  const bool hasModel = model != nullptr && !reachPlace(model->path, modelPlace).failed() && modelPlace.exists;
  if (!S_ISREG(made.st_mode) || made.st_nlink != 1 || isHeldLockFile(made) ||
      !isWhatARewriteMakes(made, hasModel ? &modelPlace.info : nullptr, model == nullptr, directory)) {
    return failure(EACCES);
  }
  reading_[fd.get()] = Reading{};
  file = OpenedFile{fd.release(), false, true};
  return succeeded;
}

HostResult PosixFileHost::replace(const HostName& replacement, const HostName& target) {
  if (refusal_ != 0) return refused();
  Place from;
  Place to;
  if (const HostResult reached = reachPlace(replacement.path, from, false); reached.failed()) return reached;
  if (const HostResult reached = reachPlace(target.path, to); reached.failed()) return reached;
  if (!from.exists) return {HostError::notFound, ENOENT};
  if (to.exists && isHeldLockFile(to.info)) return failure(EACCES);
  if (::renameat(from.directoryFd(), from.entry.c_str(), to.directoryFd(), to.entry.c_str()) != 0) {
    return failure(errno);
  }
  return succeeded;
}

HostResult PosixFileHost::remove(const HostName& name) {
  if (refusal_ != 0) return refused();
  Place place;
  if (const HostResult reached = reachPlace(name.path, place, false); reached.failed()) return reached;
  if (!place.exists) return {HostError::notFound, ENOENT};
  if (::unlinkat(place.directoryFd(), place.entry.c_str(), 0) != 0) return failure(errno);
  return succeeded;
}

}  // namespace vexaro::platform
