// SPDX-License-Identifier: MIT
// The POSIX host and the users: the switch to the door owner's identity, for
// root in a door that another user owns, and what tells who made a file
// (its owner, and whether that owner may write its directory through its
// group).
#include "platform/posix_file_host.h"

#include <algorithm>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix_internal.h"

namespace vexaro::platform {
namespace {

// Takes the groups, the group and the user of `owner`, in that order, each
// checked: 0, or the errno of why they could not be taken.
int becomeUser(const passwd& owner) {
  if (::initgroups(owner.pw_name, owner.pw_gid) != 0 || ::setgid(owner.pw_gid) != 0 || ::setuid(owner.pw_uid) != 0) {
    return errno;
  }
  if (::geteuid() != owner.pw_uid || ::getuid() != owner.pw_uid) return EPERM;
  return 0;
}

// Whether the user `user` is a member of the group `group`, as its primary
// group or as one the group lists (the user database is asked).
bool isMemberOf(uid_t user, gid_t group) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < 1 << 20) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return false;
  if (found->pw_gid == group) return true;
  const std::string name = found->pw_name;
  size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  buffer.assign(size > 0 ? static_cast<std::size_t>(size) : 4096, 0);
  struct group groupEntry {};
  struct group* groupFound = nullptr;
  while (::getgrgid_r(group, &groupEntry, buffer.data(), buffer.size(), &groupFound) == ERANGE &&
         buffer.size() < 1 << 24) {
    buffer.resize(buffer.size() * 2);
  }
  if (groupFound == nullptr) return false;
  for (char** member = groupFound->gr_mem; *member != nullptr; ++member) {
    if (name == *member) return true;
  }
  return false;
}

}  // namespace

int tellOwners(int fd, const struct stat& file, const struct stat& directory, OwnerFacts& facts) {
  facts = {};
  if (const int error = accessListNamesOthers(fd, facts.listNamesOthers); error != 0) return error;
  facts.told = true;
  facts.links = static_cast<std::uint32_t>(file.st_nlink);
  facts.owner = file.st_uid;
  facts.group = file.st_gid;
  facts.mode = file.st_mode & 07777;
  facts.directoryOwner = directory.st_uid;
  facts.directoryGroup = directory.st_gid;
  facts.directoryMode = directory.st_mode & 07777;
  const uid_t self = ::geteuid();
  // Asked only where it decides, as it may ask the user database.
  const bool couldDecide = file.st_uid != self && file.st_uid != 0 && file.st_uid != directory.st_uid &&
                           (directory.st_mode & (S_ISVTX | S_IWOTH)) == 0 && (directory.st_mode & S_IWGRP) != 0;
  facts.ownerInDirectoryGroup = couldDecide && isMemberOf(file.st_uid, directory.st_gid);
  facts.runUser = self;
  facts.rewriteKeepsOwner = self == 0;
  // A new file takes the directory's group where the directory says so,
  // else the process's own.
  facts.newFileGroup = (directory.st_mode & S_ISGID) != 0 ? directory.st_gid : ::getegid();
  facts.newFileMode = newFileMode();
  return 0;
}

bool PosixFileHost::takeDoorOwnersIdentity() {
  struct stat door {};
  if (::geteuid() != 0 || !currentDirectory_ || ::fstat(currentDirectory_.get(), &door) != 0 || door.st_uid == 0) {
    return true;
  }
  owner_.uid = door.st_uid;
  const passwd* owner = ::getpwuid(door.st_uid);
  // A user without a name has no groups to take.
  const int error = owner == nullptr ? EPERM : becomeUser(*owner);
  if (error == 0) return true;
  owner_.hasName = owner != nullptr;
  if (owner != nullptr) {
    const std::string_view name(owner->pw_name);
    owner_.nameLength = std::min(name.size(), sizeof owner_.name);
    std::memcpy(owner_.name, name.data(), owner_.nameLength);
  }
  refusal_ = error;
  return false;
}

}  // namespace vexaro::platform
