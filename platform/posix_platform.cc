#include "platform/posix_platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexaro::platform {
namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ENOENT says nothing about which part of the path is missing; the door's
// error numbers tell a missing directory from a missing file.
HostError missingFileOrPath(const std::string& path) {
  struct stat info {};
  if (::stat(directoryOf(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return HostError::pathNotFound;
  return HostError::notFound;
}

HostError openError(const std::string& path, int error) {
  return error == ENOENT ? missingFileOrPath(path) : hostErrorFromErrno(error);
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Follows symbolic links by hand, so that a link whose target does not exist
// yet still names the file to be made, and the link itself is kept.
std::string followLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(static_cast<std::size_t>(info.st_size) + 256, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return path;
    target.resize(static_cast<std::size_t>(length));
    path = (!target.empty() && target[0] == '/') ? target : directoryOf(path) + "/" + target;
  }
  return path;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

void syncDirectory(const std::string& directory) {
  const int fd = openRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  (void)::fsync(fd);  // best effort: the rename itself has already happened
  ::close(fd);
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

PosixPlatform::~PosixPlatform() {
  // A rewrite still open here was never committed: its old content stays.
  while (!rewrites_.empty()) abandonRewrite(rewrites_.begin()->first);
  restoreTerminal();
}

HostError PosixPlatform::currentDirectory(std::string& path) {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return hostErrorFromErrno(errno);
    buffer.resize(buffer.size() * 2);
  }
  path.assign(buffer.c_str());
  return HostError::none;
}

HostError PosixPlatform::listDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return openError(path, errno);
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name(entry->d_name);
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  return HostError::none;
}

HostError PosixPlatform::openForReading(const std::string& path, OpenedFile& file) {
  const int fd = openRetrying(path.c_str(), O_RDONLY);
  if (fd < 0) return openError(path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return hostErrorFromErrno(error);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return HostError::isDirectory;
  }
  file = OpenedFile{fd, S_ISCHR(info.st_mode)};
  return HostError::none;
}

HostError PosixPlatform::openForRewrite(const std::string& path, OpenedFile& file) {
  Rewrite rewrite;
  rewrite.targetPath = followLinks(path);
  const std::string& target = rewrite.targetPath;

  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return HostError::isDirectory;
    // Probing the target for writing reports a read-only file or file system
    // now, at open, and leaves its content alone (no O_TRUNC).
    const int probe = openRetrying(target.c_str(), O_WRONLY | (S_ISREG(info.st_mode) ? O_NONBLOCK : 0));
    if (probe < 0) return openError(target, errno);
    if (!S_ISREG(info.st_mode)) {
      // A device or pipe is written straight through; there is nothing to replace.
      file = OpenedFile{probe, S_ISCHR(info.st_mode)};
      rewrites_[probe] = rewrite;
      return HostError::none;
    }
    ::close(probe);
    rewrite.targetExisted = true;
    rewrite.mode = info.st_mode & 07777;
    rewrite.owner = info.st_uid;
    rewrite.group = info.st_gid;
  } else if (errno != ENOENT) {
    return hostErrorFromErrno(errno);
  } else if (HostError missing = missingFileOrPath(target); missing != HostError::notFound) {
    return missing;
  }

  std::string pattern = directoryOf(target) + "/." + baseNameOf(target) + ".XXXXXX";
  int fd;
  do {
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return openError(target, errno);
  rewrite.temporaryPath = pattern;
  rewrites_[fd] = rewrite;
  file = OpenedFile{fd, false};
  return HostError::none;
}

HostError PosixPlatform::openDevice(Device device, bool forWriting, OpenedFile& file) {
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
  const int fd = standard >= 0 ? ::fcntl(standard, F_DUPFD_CLOEXEC, 0)
                               : openRetrying(node, forWriting ? O_WRONLY : O_RDONLY);
  if (fd < 0) return errno == ENOENT ? HostError::noDevice : hostErrorFromErrno(errno);
  file = OpenedFile{fd, true};
  if (forWriting) rewrites_[fd] = Rewrite{};
  return HostError::none;
}

HostError PosixPlatform::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  ssize_t count;
  do {
    count = ::read(file, into.data(), into.size());
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    got = 0;
    return hostErrorFromErrno(errno);
  }
  got = static_cast<std::size_t>(count);
  return HostError::none;
}

HostError PosixPlatform::write(FileId file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(file, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return hostErrorFromErrno(errno);
    if (count == 0) return HostError::noSpace;
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return HostError::none;
}

HostError PosixPlatform::closeReading(FileId file) {
  // After EINTR the descriptor is gone on Linux; retrying could close another.
  if (::close(file) != 0 && errno != EINTR) return hostErrorFromErrno(errno);
  return HostError::none;
}

HostError PosixPlatform::commitRewrite(FileId file) {
  const auto found = rewrites_.find(file);
  if (found == rewrites_.end()) return closeReading(file);
  const Rewrite rewrite = found->second;
  rewrites_.erase(found);
  if (rewrite.temporaryPath.empty()) return closeReading(file);

  auto fail = [&](int error) {
    ::close(file);
    ::unlink(rewrite.temporaryPath.c_str());
    return hostErrorFromErrno(error);
  };
  const mode_t mode = rewrite.targetExisted ? rewrite.mode : (0666 & ~currentUmask());
  if (::fchmod(file, mode) != 0) return fail(errno);
  if (rewrite.targetExisted && ::geteuid() == 0) {
    // Root running the event must not take the door's files away from the
    // user the door game runs as; failing to keep the owner is not fatal.
    (void)::fchown(file, rewrite.owner, rewrite.group);
  }
  if (::fsync(file) != 0) return fail(errno);
  if (::close(file) != 0 && errno != EINTR) {
    const int error = errno;
    ::unlink(rewrite.temporaryPath.c_str());
    return hostErrorFromErrno(error);
  }
  if (::rename(rewrite.temporaryPath.c_str(), rewrite.targetPath.c_str()) != 0) {
    const int error = errno;
    ::unlink(rewrite.temporaryPath.c_str());
    return hostErrorFromErrno(error);
  }
  syncDirectory(directoryOf(rewrite.targetPath));
  return HostError::none;
}

void PosixPlatform::abandonRewrite(FileId file) {
  const auto found = rewrites_.find(file);
  ::close(file);
  if (found == rewrites_.end()) return;
  if (!found->second.temporaryPath.empty()) ::unlink(found->second.temporaryPath.c_str());
  rewrites_.erase(found);
}

bool PosixPlatform::isTerminal(StandardStream stream) {
  return ::isatty(stream == StandardStream::input ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

void writeAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

void PosixPlatform::writeStandardOutput(std::string_view bytes) { writeAllTo(STDOUT_FILENO, bytes); }

void PosixPlatform::ignoreBreakSignals() {
  // Break keys do nothing during a run; a closed console pipe must not kill
  // it; a file-size limit must show as a full disk, not end the process.
  for (int signalNumber : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) std::signal(signalNumber, SIG_IGN);
}

}  // namespace vexaro::platform
