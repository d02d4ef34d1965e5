// SPDX-License-Identifier: MIT
// The POSIX host's switch to the door owner's identity, for root in a door
// that another user owns.
#include "platform/posix_file_host.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_internal.h"

namespace vexaro::platform {
namespace {

// Takes the groups, the group and the user of `user`, in that order, each
// checked: 0, or the errno of why they could not be taken.
int becomeUser(uid_t user) {
  const passwd* owner = ::getpwuid(user);
  if (owner == nullptr) return EPERM;  // a user without a name has no groups to take
  if (::initgroups(owner->pw_name, owner->pw_gid) != 0 || ::setgid(owner->pw_gid) != 0 || ::setuid(user) != 0) {
    return errno;
  }
  if (::geteuid() != user || ::getuid() != user) return EPERM;
  return 0;
}

}  // namespace

bool PosixFileHost::takeDoorOwnersIdentity() {
  struct stat door {};
  if (::geteuid() != 0 || !currentDirectory_ || ::fstat(currentDirectory_.get(), &door) != 0 || door.st_uid == 0) {
    return true;
  }
  const int error = becomeUser(door.st_uid);
  if (error == 0) return true;
  refusal_ = error;
  return false;
}

}  // namespace vexaro::platform
