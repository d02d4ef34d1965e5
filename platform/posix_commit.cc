// SPDX-License-Identifier: MIT
// What a commit needs of the POSIX host beyond making prepared files:
// renaming and removing entries by name, flushing a directory, and opening
// what may be the event's own files, with what tells who made them.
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

// Whether the model open as `fd` has an access list that names others;
// where it cannot be read (or was not opened), taken as one that may.
bool modelNamesOthers(int fd) {
  bool names = false;
  return fd < 0 || accessListNamesOthers(fd, names) != 0 || names;
}

// What a judge of the event's own files needs to know of the file `made`
// (open as `fd`) in `directory`, of this run there, and of `model`.
// Fails with the errno of an access list that cannot be read.
int factsOf(int fd, const struct stat& made, const struct stat& directory, const struct stat* model, int modelFd,
            OwnerFacts& facts) {
  if (const int error = tellOwners(fd, made, directory, facts); error != 0) return error;
  if (model != nullptr) {
    facts.hasModel = true;
    facts.modelOwner = model->st_uid;
    facts.modelGroup = model->st_gid;
    facts.modelMode = model->st_mode & 07777;
    facts.modelListNamesOthers = modelNamesOthers(modelFd);
    facts.runMayGiveModelGroup = mayGiveGroup(model->st_gid);
  }
  return 0;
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
  if (!S_ISREG(made.st_mode) || isHeldLockFile(made)) return failure(EACCES);
  // The model as a rewrite of it would find it, its links followed.
  Place modelPlace;
  const bool hasModel = model != nullptr && !reachPlace(model->path, modelPlace).failed() && modelPlace.exists;
  Descriptor modelFd;
  if (hasModel && S_ISREG(modelPlace.info.st_mode)) {
    modelFd = Descriptor(
        openAtRetrying(modelPlace.directoryFd(), modelPlace.entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  }
  OwnerFacts facts;
  if (const int error = factsOf(fd.get(), made, directory, hasModel ? &modelPlace.info : nullptr, modelFd.get(), facts);
      error != 0) {
    return failure(error);
  }
  reading_[fd.get()] = Reading{};
  file = OpenedFile{fd.release(), false, true};
  file.owners = facts;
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
