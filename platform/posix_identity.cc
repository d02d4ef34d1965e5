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
