// SPDX-License-Identifier: MIT
// The POSIX host's door lock: a flock on the door directory itself.
#include "platform/posix_file_host.h"

#include <ctime>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/posix_internal.h"

namespace vexaro::platform {
namespace {

// How often a held lock is tried again.
constexpr int lockRetryMilliseconds = 50;

// Takes the exclusive lock on `fd`, trying again for up to `waitSeconds`
// while another holds it: 0, or the errno of why it could not be taken
// (EWOULDBLOCK once the time is up).
int waitForLock(int fd, int waitSeconds) {
  timespec deadline {};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += waitSeconds;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
      return EWOULDBLOCK;
    }
    ::poll(nullptr, 0, lockRetryMilliseconds);
  }
  return 0;
}

}  // namespace

HostResult PosixFileHost::lockDoor(int waitSeconds) {
  if (refusal_ != 0) return refused();
  if (!currentDirectory_) return {HostError::noDevice, currentDirectoryError_};
  // The lock is on the directory itself: no file appears among the door's
  // files for it, and the door game, which takes no locks, is not hindered.
  // flock needs a descriptor opened for reading: in a door directory this
  // user may search but not read (mode 0311, say) there is none to be had,
  // and the run goes on without the lock.
  Descriptor door(openAtRetrying(currentDirectory_.get(), ".", O_RDONLY | O_DIRECTORY));
  if (!door) return errno == EACCES ? succeeded : failure(errno);
  if (const int error = waitForLock(door.get(), waitSeconds); error != 0) return failure(error);
  // Held until the host goes (the end of the run) or the process ends.
  doorLock_ = std::move(door);
  return succeeded;
}

}  // namespace vexaro::platform
