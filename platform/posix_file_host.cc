// SPDX-License-Identifier: MIT
// The POSIX host's plain file work: its current directory, files opened for
// reading, the devices, and the reads, writes and closes. The walks, the
// rewrite, the codes, the identity and the door lock have files of their own.
#include "platform/posix_file_host.h"

#include <unistd.h>

#include "platform/posix_internal.h"

namespace vexaro::platform {

// A door file past 2 GiB opens and reads to its end on a 32-bit system too:
// there the build asks for 64-bit offsets (CMakeLists.txt, the armhf
// toolchain file).
static_assert(sizeof(off_t) >= 8, "build with -D_FILE_OFFSET_BITS=64");

PosixFileHost::PosixFileHost() : currentDirectory_(openAtRetrying(AT_FDCWD, ".", placeOnly | O_DIRECTORY)) {
  if (!currentDirectory_) currentDirectoryError_ = errno;
}

PosixFileHost::~PosixFileHost() {
  // A rewrite still held here was never put in place: its old content stays,
  // and its prepared file goes unless a commit record lists it.
  while (!written_.empty()) abandonRewrite(written_.begin()->first);
}

HostResult PosixFileHost::refused() const { return {HostError::accessDenied, refusal_}; }

HostResult PosixFileHost::reachPlace(const std::string& path, Place& place, bool followLastLink) const {
  return reach(path, currentDirectory_.get(), currentDirectoryError_, place,
               followLastLink ? LastLink::follow : LastLink::keep);
}

HostResult PosixFileHost::openForReading(const HostName& name, OpenedFile& file) {
  if (refusal_ != 0) return refused();
  Place place;
  if (const HostResult reached = reachPlace(name.path, place); reached.failed()) {
    return reached;
  }
  if (!place.exists) {
    // A listing that broke off may have missed the file; a directory that
    // may not be listed keeps the answer of a missing file.
    if (name.lookupFailure.error == HostError::ioError) return name.lookupFailure;
    return {HostError::notFound, ENOENT};
  }
  if (S_ISDIR(place.info.st_mode)) return failure(EISDIR);
  if (S_ISBLK(place.info.st_mode)) return failure(EACCES);  // a disk's raw blocks are no door file
  const int fd = openAtRetrying(place.directoryFd(), place.entry.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return failure(errno);
  // The entry may have been replaced since it was looked at.
  struct stat info {};
  const int error = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : S_ISBLK(info.st_mode) ? EACCES : 0;
  if (error != 0) {
    ::close(fd);
    return failure(error);
  }
  file = OpenedFile{fd, S_ISCHR(info.st_mode), S_ISREG(info.st_mode)};
  return succeeded;
}

HostResult PosixFileHost::openDevice(Device device, bool forWriting, OpenedFile& file) {
  const char* node = nullptr;
  int standard = -1;
  switch (device) {
    case Device::keyboard: standard = STDIN_FILENO; break;
    case Device::screen:
    case Device::console: standard = STDOUT_FILENO; break;
    case Device::com1: node = "/dev/ttyS0"; break;
    case Device::com2: node = "/dev/ttyS1"; break;
    case Device::lpt1: node = "/dev/lp0"; break;
    case Device::lpt2: node = "/dev/lp1"; break;
    case Device::lpt3: node = "/dev/lp2"; break;
  }
  if (node != nullptr && refusal_ != 0) return refused();
  const int fd = standard >= 0 ? ::fcntl(standard, F_DUPFD_CLOEXEC, 0)
                               : openAtRetrying(AT_FDCWD, node, forWriting ? O_WRONLY : O_RDONLY);
  if (fd < 0) {
    const int error = errno;
    return {error == ENOENT ? HostError::noDevice : hostErrorFromErrno(error), error};
  }
  file = OpenedFile{fd, true};
  if (forWriting) written_[fd] = Written{};
  return succeeded;
}

HostResult PosixFileHost::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  const ssize_t count = retryOnSignal([&] { return ::read(file, into.data(), into.size()); });
  if (count < 0) {
    got = 0;
    return failure(errno);
  }
  got = static_cast<std::size_t>(count);
  return succeeded;
}

HostResult PosixFileHost::write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) {
  const int error = writeAll(file, bytes, written);
  return error == 0 ? succeeded : failure(error);
}

HostResult PosixFileHost::closeReading(FileId file) {
  // After EINTR the descriptor is gone on Linux; retrying could close another.
  if (::close(file) != 0 && errno != EINTR) return failure(errno);
  return succeeded;
}

}  // namespace vexaro::platform
