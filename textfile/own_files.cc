// SPDX-License-Identifier: MIT
#include "textfile/own_files.h"

#include <cstdint>

namespace vexaro::textfile {
namespace {

using platform::OwnerFacts;

constexpr std::uint32_t stickyBit = 01000;
constexpr std::uint32_t groupBits = 0070;
constexpr std::uint32_t groupMayWrite = 0020;
constexpr std::uint32_t othersMayWrite = 0002;
constexpr std::uint32_t otherBits = 0007;
// Read and write for the owner, read for the others: a record's widest.
constexpr std::uint32_t recordsWidest = 0644;

// Whether the file's owner could replace the directory's entries that
// `entryOwner` owns (any, where none is given) without the event.
bool ownerMayReplace(const OwnerFacts& facts, const std::uint32_t* entryOwner) {
  const std::uint32_t owner = facts.owner;
  if (owner == facts.runUser || owner == 0 || owner == facts.directoryOwner) return true;
  if ((facts.directoryMode & stickyBit) != 0) return entryOwner != nullptr && owner == *entryOwner;
  if ((facts.directoryMode & othersMayWrite) != 0) return true;
  return (facts.directoryMode & groupMayWrite) != 0 && facts.ownerInDirectoryGroup;
}

bool noWider(std::uint32_t mode, std::uint32_t widest) { return (mode & ~widest) == 0; }

}  // namespace

bool isTheEventsOwn(const OwnerFacts& facts, bool preparedFile) {
  if (!facts.told) return true;
  if (facts.links != 1) return false;
  const bool hasModel = preparedFile && facts.hasModel;
  // An access list that names others, where the door file's names nobody,
  // shows the file to someone the door file is not shown to.
  if (preparedFile && facts.listNamesOthers && !(hasModel && facts.modelListNamesOthers)) return false;
  if (hasModel && facts.rewriteKeepsOwner && facts.owner == facts.modelOwner && facts.group == facts.modelGroup) {
    return noWider(facts.mode, facts.modelMode);
  }
  if (facts.owner == facts.runUser) {
    const std::uint32_t group = hasModel && facts.runMayGiveModelGroup ? facts.modelGroup : facts.newFileGroup;
    if (facts.group != group) return false;
  } else {
    // Another user's run: its group is the model's or the directory's, or
    // gives nothing.
    if (!ownerMayReplace(facts, hasModel ? &facts.modelOwner : nullptr)) return false;
    if ((facts.mode & groupBits) != 0 && facts.group != facts.directoryGroup &&
        !(hasModel && facts.group == facts.modelGroup)) {
      return false;
    }
  }
  if (!preparedFile) return noWider(facts.mode, recordsWidest);
  // A rewrite gives an existing file's mode; another run's umask, or a file
  // system that keeps fewer bits, may give less: never more.
  return noWider(facts.mode, hasModel ? facts.modelMode : facts.newFileMode);
}

bool isTheEventsLockFile(const OwnerFacts& facts) {
  if (!facts.told) return true;
  if (facts.links != 1 || facts.listNamesOthers) return false;
  const bool groupWrites = (facts.directoryMode & groupMayWrite) != 0;
  const bool anyoneWrites = (facts.directoryMode & othersMayWrite) != 0;
  if ((facts.mode & groupBits) != 0 && !(groupWrites && facts.group == facts.directoryGroup)) return false;
  if ((facts.mode & otherBits) != 0 && !anyoneWrites) return false;
  return ownerMayReplace(facts, nullptr);
}

platform::HostResult takeTheEventsLock(platform::FileHost& host, const platform::HostName& lockFile,
                                       platform::OpenedFile& lock) {
  const platform::HostResult tried = host.tryLock(lockFile, lock);
  if (tried.failed() || lock.id < 0 || isTheEventsLockFile(lock.owners)) return tried;
  (void)host.close(lock.id);
  lock = {};
  return {platform::HostError::accessDenied};
}

platform::HostResult openTheEventsOwn(platform::FileHost& host, const platform::HostName& name,
                                      const platform::HostName* model, platform::OpenedFile& file) {
  const platform::HostResult opened = host.openOwnForReading(name, model, file);
  if (opened.failed() || isTheEventsOwn(file.owners, model != nullptr)) return opened;
  (void)host.close(file.id);
  file = {};
  return {platform::HostError::accessDenied};
}

}  // namespace vexaro::textfile
