// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix_internal.h"

namespace vexaro::platform {
namespace {

struct ErrnoCase {
  int error;
  HostError meaning;
};

// Every errno the table names, and some it leaves to the default: whatever
// the host gives without a meaning of its own is a device's failure.
constexpr ErrnoCase errnoCases[] = {
    {0, HostError::none},
    {ENOENT, HostError::notFound},
    {ENOTDIR, HostError::pathNotFound},
    {ELOOP, HostError::pathNotFound},
    {ENAMETOOLONG, HostError::pathNotFound},
    {EISDIR, HostError::isDirectory},
    {EACCES, HostError::accessDenied},
    {EPERM, HostError::accessDenied},
    {ETXTBSY, HostError::lockConflict},
    {EBUSY, HostError::lockConflict},
    {EAGAIN, HostError::lockConflict},
    {EWOULDBLOCK, HostError::lockConflict},  // a lock held too long
    {EROFS, HostError::readOnlyFileSystem},
    {EMFILE, HostError::noDescriptor},
    {ENFILE, HostError::noDescriptor},
    {ENOSPC, HostError::noSpace},
    {EDQUOT, HostError::noSpace},
    {EFBIG, HostError::noSpace},
    {ENXIO, HostError::noDevice},
    {ENODEV, HostError::noDevice},
    {EIO, HostError::ioError},
    {EINVAL, HostError::ioError},
    {EEXIST, HostError::ioError},
    {EBADF, HostError::ioError},
    {-1, HostError::ioError},
};

TEST(HostErrorFromErrno, EachErrnoByMeaning) {
  for (const ErrnoCase& c : errnoCases) {
    SCOPED_TRACE(std::to_string(c.error) + " " + (c.error > 0 ? std::strerror(c.error) : ""));
    EXPECT_EQ(c.meaning, hostErrorFromErrno(c.error));
    const HostResult result = failure(c.error);
    EXPECT_EQ(c.meaning, result.error);
    EXPECT_EQ(c.error, result.nativeCode) << "the host's own code travels with its meaning";
  }
}

}  // namespace
}  // namespace vexaro::platform
