#include "platform/posix_platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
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

// Calls `call` again for as long as a signal interrupts it.
template <typename Call>
auto retryOnSignal(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  return retryOnSignal([&] { return ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode); });
}

// Writes all of `bytes`: 0, or the errno of the failure (a write that takes
// nothing is a full disk).
int writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = retryOnSignal([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (count < 0) return errno;
    if (count == 0) return ENOSPC;
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return 0;
}

// The entry of `directory` that a DOS name part stands for. An entry with
// exactly that name is the first choice, so it is taken without listing.
std::string entryFor(const std::string& directory, const std::string& part) {
  struct stat info {};
  if (::lstat((directory == "/" ? "/" : directory + "/").append(part).c_str(), &info) == 0) return part;
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return part;
  text::EntryChooser chooser(part);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") chooser.consider(name);
  }
  ::closedir(listing);
  return chooser.chosen().value_or(part);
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
  while (!written_.empty()) abandonRewrite(written_.begin()->first);
  restoreTerminal();
}

HostError PosixPlatform::failure(int error) {
  lastError_ = error;
  return hostErrorFromErrno(error);
}

HostError PosixPlatform::openFailure(const std::string& path, int error) {
  lastError_ = error;
  return error == ENOENT ? missingFileOrPath(path) : hostErrorFromErrno(error);
}

std::string_view PosixPlatform::lastFailureText() {
  return lastError_ == 0 ? std::string_view() : std::string_view(std::strerror(lastError_));
}

HostError PosixPlatform::locate(const text::DosName& name, HostName& found) {
  std::string path;  // "" stands for the root
  if (!name.fromRoot) {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) {
        lastError_ = errno;
        return HostError::noDevice;
      }
      buffer.resize(buffer.size() * 2);
    }
    path.assign(buffer.c_str());
    if (path == "/") path.clear();
  }
  for (const std::string& part : name.parts) {
    if (part == "..") {
      if (path.empty()) {
        lastError_ = 0;
        return HostError::badName;
      }
      path.erase(path.rfind('/'));
      continue;
    }
    path += "/" + entryFor(path.empty() ? "/" : path, part);
  }
  found.path = path.empty() ? "/" : path;
  return HostError::none;
}

HostError PosixPlatform::openForReading(const HostName& name, OpenedFile& file) {
  const std::string& path = name.path;
  const int fd = openRetrying(path.c_str(), O_RDONLY);
  if (fd < 0) return openFailure(path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return failure(error);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return failure(EISDIR);
  }
  file = OpenedFile{fd, S_ISCHR(info.st_mode)};
  return HostError::none;
}

HostError PosixPlatform::openForRewrite(const HostName& name, OpenedFile& file) {
  Written rewrite;
  rewrite.targetPath = followLinks(name.path);
  const std::string& target = rewrite.targetPath;

  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return failure(EISDIR);
    // Probing the target for writing reports a read-only file or file system
    // now, at open, and leaves its content alone (no O_TRUNC). O_NONBLOCK
    // only for a regular file: there it changes nothing but keeps a file with
    // a mandatory lock from stalling the run; on a FIFO it would make the open
    // fail while nobody reads, and on a device it would change how every
    // later write behaves.
    const int probe = openRetrying(target.c_str(), O_WRONLY | (S_ISREG(info.st_mode) ? O_NONBLOCK : 0));
    if (probe < 0) return openFailure(target, errno);
    if (!S_ISREG(info.st_mode)) {
      // A device or pipe is written straight through; there is nothing to replace.
      file = OpenedFile{probe, S_ISCHR(info.st_mode)};
      written_[probe] = rewrite;
      return HostError::none;
    }
    ::close(probe);
    rewrite.targetExisted = true;
    rewrite.mode = info.st_mode & 07777;
    rewrite.owner = info.st_uid;
    rewrite.group = info.st_gid;
  } else if (errno != ENOENT) {
    return failure(errno);
  } else if (HostError missing = missingFileOrPath(target); missing != HostError::notFound) {
    return missing;
  }

  std::string pattern = directoryOf(target) + "/." + baseNameOf(target) + ".XXXXXX";
  const int fd = retryOnSignal([&] { return ::mkostemp(pattern.data(), O_CLOEXEC); });
  if (fd < 0) return openFailure(target, errno);
  rewrite.temporaryPath = pattern;
  written_[fd] = rewrite;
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
  if (fd < 0) return errno == ENOENT ? HostError::noDevice : failure(errno);
  file = OpenedFile{fd, true};
  if (forWriting) written_[fd] = Written{};
  return HostError::none;
}

HostError PosixPlatform::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  const ssize_t count = retryOnSignal([&] { return ::read(file, into.data(), into.size()); });
  if (count < 0) {
    got = 0;
    return failure(errno);
  }
  got = static_cast<std::size_t>(count);
  return HostError::none;
}

HostError PosixPlatform::write(FileId file, std::span<const std::uint8_t> bytes) {
  const int error = writeAll(file, bytes);
  return error == 0 ? HostError::none : failure(error);
}

HostError PosixPlatform::closeReading(FileId file) {
  // After EINTR the descriptor is gone on Linux; retrying could close another.
  if (::close(file) != 0 && errno != EINTR) return failure(errno);
  return HostError::none;
}

HostError PosixPlatform::commitRewrite(FileId file) {
  const auto found = written_.find(file);
  if (found == written_.end()) return closeReading(file);
  const Written rewrite = found->second;
  written_.erase(found);
  if (rewrite.temporaryPath.empty()) return closeReading(file);

  auto fail = [&](int error) {
    ::close(file);
    ::unlink(rewrite.temporaryPath.c_str());
    return failure(error);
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
    return failure(error);
  }
  if (::rename(rewrite.temporaryPath.c_str(), rewrite.targetPath.c_str()) != 0) {
    const int error = errno;
    ::unlink(rewrite.temporaryPath.c_str());
    return failure(error);
  }
  syncDirectory(directoryOf(rewrite.targetPath));
  return HostError::none;
}

void PosixPlatform::abandonRewrite(FileId file) {
  const auto found = written_.find(file);
  ::close(file);
  if (found == written_.end()) return;
  if (!found->second.temporaryPath.empty()) ::unlink(found->second.temporaryPath.c_str());
  written_.erase(found);
}

HostError PosixPlatform::lockDoor(int waitSeconds) {
  // The lock is on the directory itself: no file appears among the door's
  // files for it, and the door game, which takes no locks, is not hindered.
  // The descriptor stays open, and the lock held, until the process ends.
  const int door = openRetrying(".", O_RDONLY | O_DIRECTORY);
  if (door < 0) return failure(errno);
  timespec deadline {};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += waitSeconds;
  while (::flock(door, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      ::close(door);
      return failure(error);
    }
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
      ::close(door);
      return failure(EWOULDBLOCK);
    }
    ::poll(nullptr, 0, 50);
  }
  return HostError::none;
}

bool PosixPlatform::isTerminal(StandardStream stream) {
  return ::isatty(stream == StandardStream::input ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

void writeAllTo(int fd, std::string_view bytes) {
  (void)writeAll(fd, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void PosixPlatform::writeStandardOutput(std::string_view bytes) { writeAllTo(STDOUT_FILENO, bytes); }

void PosixPlatform::writeStandardError(std::string_view bytes) { writeAllTo(STDERR_FILENO, bytes); }

void PosixPlatform::ignoreBreakSignals() {
  // Break keys do nothing during a run; a closed console pipe must not kill
  // it; a file-size limit must show as a full disk, not end the process.
  for (int signalNumber : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) std::signal(signalNumber, SIG_IGN);
}

}  // namespace vexaro::platform
