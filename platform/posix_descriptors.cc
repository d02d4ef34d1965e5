// SPDX-License-Identifier: MIT
// Descriptors of the POSIX host and the calls on them that retry after a
// signal.
#include <unistd.h>

#include "platform/posix_descriptor.h"
#include "platform/posix_internal.h"

namespace vexaro::platform {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int openAtRetrying(int directory, const char* name, int flags, mode_t mode) {
  return retryOnSignal([&] { return ::openat(directory, name, flags | O_CLOEXEC | O_NOCTTY, mode); });
}

int flushToStorage(int fd) {
#if defined(F_FULLFSYNC)
  // macOS's (compiled by nobody here); any failure leaves it to fsync.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd) == 0 ? 0 : errno;
}

int writeAll(int fd, std::span<const std::uint8_t> bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const std::span<const std::uint8_t> rest = bytes.subspan(written);
    const ssize_t count = retryOnSignal([&] { return ::write(fd, rest.data(), rest.size()); });
    if (count < 0) return errno;
    if (count == 0) return ENOSPC;
    written += static_cast<std::size_t>(count);
  }
  return 0;
}

void writeAllTo(int fd, std::string_view bytes) {
  std::size_t written = 0;
  (void)writeAll(fd, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, written);
}

}  // namespace vexaro::platform
