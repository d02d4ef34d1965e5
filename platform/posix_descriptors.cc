// SPDX-License-Identifier: MIT
// Descriptors of the POSIX host and the calls on them that retry after a
// signal.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__linux__) && !defined(VEXARO_PORTABLE_POSIX)
#include <sys/xattr.h>
#define VEXARO_ACCESS_LISTS 1
#endif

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

#if defined(VEXARO_ACCESS_LISTS)
namespace {
constexpr char accessList[] = "system.posix_acl_access";
}  // namespace

int accessListNamesOthers(int fd, bool& names) {
  names = false;
  std::vector<std::uint8_t> list(512);
  ssize_t size = ::fgetxattr(fd, accessList, list.data(), list.size());
  if (size < 0 && errno == ERANGE) {
    size = ::fgetxattr(fd, accessList, nullptr, 0);
    if (size < 0) return errno;
    list.resize(static_cast<std::size_t>(size));
    size = ::fgetxattr(fd, accessList, list.data(), list.size());
  }
  if (size < 0) return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
  // A version word, then entries of a 16-bit tag, 16-bit rights, 32-bit id.
  constexpr std::uint16_t namedUser = 0x02;
  constexpr std::uint16_t namedGroup = 0x08;
  constexpr std::uint16_t mask = 0x10;
  std::uint16_t maskRights = 07;
  std::uint16_t namedRights = 0;
  bool named = false;
  for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(size); at += 8) {
    std::uint16_t tag = 0;
    std::uint16_t rights = 0;
    std::memcpy(&tag, list.data() + at, 2);
    std::memcpy(&rights, list.data() + at + 2, 2);
    if (tag == mask) maskRights = rights;
    if (tag == namedUser || tag == namedGroup) {
      named = true;
      namedRights |= rights;
    }
  }
  names = named && (namedRights & maskRights) != 0;
  return 0;
}

void removeAccessList(int fd) { (void)::fremovexattr(fd, accessList); }
#else
// Where the host keeps access lists apart from the attributes (macOS, the
// BSDs) or the build leaves them out, the mode is all there is to look at.
int accessListNamesOthers(int, bool& names) {
  names = false;
  return 0;
}
void removeAccessList(int) {}
#endif

}  // namespace vexaro::platform
