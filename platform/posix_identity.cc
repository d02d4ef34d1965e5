// SPDX-License-Identifier: MIT
// The POSIX host's switch to the door owner's identity, for root in a door
// that another user owns.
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

}  // namespace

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

bool mayReplaceEntriesIn(uid_t user, const struct stat& directory, const uid_t* entryOwner) {
  if (user == ::geteuid() || user == 0 || user == directory.st_uid) return true;
  if ((directory.st_mode & S_ISVTX) != 0) return entryOwner != nullptr && user == *entryOwner;
  if ((directory.st_mode & S_IWOTH) != 0) return true;
  return (directory.st_mode & S_IWGRP) != 0 && isMemberOf(user, directory.st_gid);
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
