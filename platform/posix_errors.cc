// SPDX-License-Identifier: MIT
// The POSIX host's codes: what each errno means to the file layer, and the
// host's own words for it.
#include "platform/posix_file_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix_internal.h"

namespace vexaro::platform {
namespace {

// Either strerror_r: the XSI one fills the buffer and gives 0, the GNU one
// gives its text, which may be one of its own.
[[maybe_unused]] const char* strerrorResult(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* strerrorResult(const char* result, const char*) { return result; }

const char* strerrorText(int code, char* buffer, std::size_t size) {
  return strerrorResult(::strerror_r(code, buffer, size), buffer);
}

// Copies as much of `words` as fits; gives how much that is.
std::size_t copyInto(std::span<char> into, std::string_view words) {
  const std::size_t length = std::min(words.size(), into.size());
  std::memcpy(into.data(), words.data(), length);
  return length;
}

}  // namespace

HostError hostErrorFromErrno(int error) {
  switch (error) {
    case 0: return HostError::none;
    case ENOENT: return HostError::notFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return HostError::pathNotFound;
    case EISDIR: return HostError::isDirectory;
    case EACCES:
    case EPERM: return HostError::accessDenied;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN: return HostError::lockConflict;
    case EROFS: return HostError::readOnlyFileSystem;
    case EMFILE:
    case ENFILE: return HostError::noDescriptor;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return HostError::noSpace;
    case ENXIO:
    case ENODEV: return HostError::noDevice;
    default: return HostError::ioError;
  }
}

std::size_t PosixFileHost::describe(std::int32_t nativeCode, std::span<char> into) {
  if (into.empty()) return 0;
  if (nativeCode == notTheEventsLockFileCode) return copyInto(into, notTheEventsLockFileWords);
  if (nativeCode == identityRefusalCode) {
    // "cannot run as the door's owner (uid 4242, no user name): Operation not permitted"
    std::size_t length = copyInto(into, "cannot run as the door's owner (uid ");
    char digits[24];
    std::size_t count = 0;
    for (auto uid = static_cast<std::uintmax_t>(owner_.uid); count == 0 || uid != 0; uid /= 10) {
      digits[count++] = static_cast<char>('0' + uid % 10);
    }
    std::reverse(digits, digits + count);
    length += copyInto(into.subspan(length), {digits, count});
    if (owner_.hasName) {
      length += copyInto(into.subspan(length), ", user ");
      length += copyInto(into.subspan(length), {owner_.name, owner_.nameLength});
    } else {
      length += copyInto(into.subspan(length), ", no user name");
    }
    length += copyInto(into.subspan(length), "): ");
    return length + describeErrno(refusal_, into.subspan(length));
  }
  return describeErrno(nativeCode, into);
}

std::size_t PosixFileHost::describeErrno(int error, std::span<char> into) {
  if (into.empty()) return 0;
  const char* words = strerrorText(error, into.data(), into.size());
  if (words == nullptr) return 0;
  // The GNU strerror_r may give a text of its own instead of filling the buffer.
  const std::size_t length = std::min(std::strlen(words), into.size());
  if (words != into.data()) std::memmove(into.data(), words, length);
  return length;
}

}  // namespace vexaro::platform
