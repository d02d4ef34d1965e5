// SPDX-License-Identifier: MIT
// The POSIX host's lifetime and its current directory; each part of what it
// does lives in a posix_*.cc of its own: names (the walks), files (opens,
// reads, writes, closes), rewrite (prepared files), commit (replacing,
// removing, flushing a directory, the event's own files), door lock, errors
// (the codes and their words), process end (termination signals), identity
// (root in another user's door) and terminal.
#include "platform/posix_file_host.h"

#include <unistd.h>

#include "platform/posix_internal.h"

namespace vexaro::platform {

PosixFileHost::PosixFileHost() : currentDirectory_(openAtRetrying(AT_FDCWD, ".", placeOnly | O_DIRECTORY)) {
  if (!currentDirectory_) currentDirectoryError_ = errno;
}

PosixFileHost::~PosixFileHost() {
  // A prepared file still open here was never listed by a commit record:
  // it goes, and its target keeps its old content.
  while (!written_.empty()) {
    const auto open = written_.begin();
    if (open->second.directory) (void)::unlinkat(open->second.directory.get(), open->second.preparedName.c_str(), 0);
    releaseTemporary(open->second.pendingSlot);
    ::close(open->first);
    written_.erase(open);
  }
}

HostResult PosixFileHost::refused() const { return {HostError::accessDenied, identityRefusalCode}; }

HostResult PosixFileHost::reachPlace(const std::string& path, Place& place, bool followLastLink) const {
  return reach(path, currentDirectory_.get(), currentDirectoryError_, place,
               followLastLink ? LastLink::follow : LastLink::keep);
}

}  // namespace vexaro::platform
