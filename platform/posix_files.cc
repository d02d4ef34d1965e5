// SPDX-License-Identifier: MIT
// The POSIX host's plain file work: files opened for reading, the devices,
// and the reads, writes, flushes and closes.
#include "platform/posix_file_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/posix_internal.h"

namespace vexaro::platform {

// A door file past 2 GiB opens and reads to its end on a 32-bit system too:
// there the build asks for 64-bit offsets (CMakeLists.txt, the armhf
// toolchain file).
static_assert(sizeof(off_t) >= 8, "build with -D_FILE_OFFSET_BITS=64");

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
  Descriptor fd;
  if (const HostResult opened = openPlace(place, O_RDONLY, fd); opened.failed()) return opened;
  if (S_ISREG(place.info.st_mode)) reading_[fd.get()] = Reading{};
  file = OpenedFile{fd.release(), S_ISCHR(place.info.st_mode), S_ISREG(place.info.st_mode)};
  return succeeded;
}

int PosixFileHost::refusalOf(const Place& place, const struct stat& info) const {
  if (S_ISDIR(info.st_mode)) return EISDIR;
  // A disk's raw blocks are no door file, and the other end of a pipe or a
  // socket could keep the run waiting for ever. Closing the lock file would
  // let go of the door's lock.
  if (S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || isHeldLockFile(info)) return EACCES;
  const bool secondName = S_ISREG(info.st_mode) && info.st_nlink > 1;
  if (!S_ISCHR(info.st_mode) && !secondName) return 0;
  struct stat directory {};
  if (::fstat(place.directoryFd(), &directory) != 0) return errno;
  // A device that its own name leads to, in a directory only root may
  // write, is the system's (/dev/null); a user who may not make device
  // nodes can still make a link to one, or put a device's name where others
  // may write, to have it read for ever (/dev/zero).
  if (S_ISCHR(info.st_mode)) return !place.throughLink && onlyRootMayWrite(directory) ? 0 : EACCES;
  // Where others may make names, a second name may have been made for a
  // file the run must never read or replace (/etc/shadow), whoever owns it.
  return othersMayWrite(directory) ? EACCES : 0;
}

HostResult PosixFileHost::openPlace(Place& place, int access, Descriptor& fd) const {
  if (const int refusal = refusalOf(place, place.info); refusal != 0) return failure(refusal);
  // Opened without waiting, should the entry have become a FIFO (which
  // would wait for its other end) or a device that waits for a carrier
  // since it was looked at; what was opened is then looked at again.
  fd = Descriptor(openAtRetrying(place.directoryFd(), place.entry.c_str(), access | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) {
    const int error = errno;
    // A socket, or a FIFO nobody reads, opened for writing.
    struct stat now {};
    if (error == ENXIO && ::fstatat(place.directoryFd(), place.entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISFIFO(now.st_mode) || S_ISSOCK(now.st_mode))) {
      return failure(EACCES);
    }
    return failure(error);
  }
  if (::fstat(fd.get(), &place.info) != 0) return failure(errno);
  if (const int refusal = refusalOf(place, place.info); refusal != 0) return failure(refusal);
  // On a device, not waiting would change how every read and write behaves.
  if (S_ISCHR(place.info.st_mode) && ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return failure(errno);
  }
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

namespace {

constexpr off_t noHoleAhead = std::numeric_limits<off_t>::max();

// Where the data at `reading.position` ends (Reading::dataEnd); and when a
// hole of a sparse file starts there, the hole skipped: true then, and the
// read gives the one zero byte it stands for.
bool skipHole(int fd, PosixFileHost::Reading& reading) {
#ifdef SEEK_HOLE
  const off_t hole = ::lseek(fd, reading.position, SEEK_HOLE);
  if (hole < 0) {
    // At the end (ENXIO) the read finds the end, or what was added since,
    // and looks again; a file system that cannot tell holes has none.
    reading.dataEnd = errno == ENXIO ? reading.position : noHoleAhead;
    return false;
  }
  if (hole > reading.position) {
    reading.dataEnd = hole;
    return false;
  }
  off_t data = ::lseek(fd, reading.position, SEEK_DATA);
  struct stat info {};
  if (data < 0 && errno == ENXIO && ::fstat(fd, &info) == 0) data = info.st_size;  // a hole up to the end
  if (data <= reading.position) {
    reading.dataEnd = noHoleAhead;
    return false;
  }
  reading.position = data;
  reading.dataEnd = data;  // where the data after it ends is looked for at the next read
  return true;
#else
  (void)fd;
  reading.dataEnd = noHoleAhead;
  return false;
#endif
}

}  // namespace

HostResult PosixFileHost::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  got = 0;
  const auto found = reading_.find(file);
  if (found == reading_.end()) {
    const ssize_t count = retryOnSignal([&] { return ::read(file, into.data(), into.size()); });
    if (count < 0) return failure(errno);
    got = static_cast<std::size_t>(count);
    return succeeded;
  }
  // A regular file is read where this host says, so that a hole (which
  // reads as zero bytes, up to terabytes of them) is skipped, never read:
  // the reading rules take a run of zero bytes as one, which is what the
  // hole gives.
  Reading& reading = found->second;
  if (into.empty()) return succeeded;
  if (reading.position >= reading.dataEnd && skipHole(file, reading)) {
    into[0] = 0;
    got = 1;
    return succeeded;
  }
  std::size_t wanted = into.size();
  if (reading.dataEnd > reading.position) {
    const auto dataLeft = static_cast<std::uint64_t>(reading.dataEnd - reading.position);
    wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, dataLeft));
  }
  const ssize_t count = retryOnSignal([&] { return ::pread(file, into.data(), wanted, reading.position); });
  if (count < 0) return failure(errno);
  got = static_cast<std::size_t>(count);
  reading.position += static_cast<off_t>(count);
  return succeeded;
}

HostResult PosixFileHost::write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) {
  const int error = writeAll(file, bytes, written);
  return error == 0 ? succeeded : failure(error);
}

HostResult PosixFileHost::flush(FileId file) {
  const int error = flushToStorage(file);
  return error == 0 ? succeeded : failure(error);
}

HostResult PosixFileHost::close(FileId file) {
  reading_.erase(file);
  if (const auto written = written_.find(file); written != written_.end()) {
    releaseTemporary(written->second.pendingSlot);
    written_.erase(written);
  }
  const auto lock = std::find_if(doorLocks_.begin(), doorLocks_.end(),
                                 [&](const HeldLock& held) { return held.file.get() == file; });
  if (lock != doorLocks_.end()) {
    doorLocks_.erase(lock);  // closed with it
    return succeeded;
  }
  // After EINTR the descriptor is gone on Linux; retrying could close another.
  if (::close(file) != 0 && errno != EINTR) return failure(errno);
  return succeeded;
}

}  // namespace vexaro::platform
