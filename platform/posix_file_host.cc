// SPDX-License-Identifier: MIT
#include "platform/posix_file_host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace vexaro::platform {
namespace {

// A descriptor that only names a place: it needs no read permission, so a
// directory that may be searched but not listed can still be walked through.
#ifdef O_PATH
constexpr int placeOnly = O_PATH;
#else
constexpr int placeOnly = O_RDONLY;
#endif

// Links followed for one name before it counts as a loop, as Linux allows.
constexpr int maxLinkHops = 40;

// Calls `call` again for as long as a signal interrupts it.
template <typename Call>
auto retryOnSignal(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

int openAtRetrying(int directory, const char* name, int flags, mode_t mode = 0) {
  return retryOnSignal([&] { return ::openat(directory, name, flags | O_CLOEXEC | O_NOCTTY, mode); });
}

// Writes all of `bytes`: 0, or the errno of the failure (a write that takes
// nothing is a full disk).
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

// The parts of a host path, "." left out, in reverse order (the next one last).
std::vector<std::string> partsOf(const std::string& path) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  std::reverse(parts.begin(), parts.end());
  return parts;
}

// A link's target; 0 or the errno of the failure.
int readLinkAt(int directory, const std::string& name, const struct stat& link, std::string& target) {
  target.assign(std::max<std::size_t>(static_cast<std::size_t>(link.st_size), 255) + 1, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(directory, name.c_str(), target.data(), target.size());
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return 0;
    }
    target.resize(target.size() * 2);
  }
}

bool isTheRoot(int directory) {
  struct stat here {};
  struct stat root {};
  return ::fstat(directory, &here) == 0 && ::stat("/", &root) == 0 && here.st_dev == root.st_dev &&
         here.st_ino == root.st_ino;
}

// The answers of a file system that keeps no owners or modes (FAT through
// FUSE says ENOSYS, vfat and SMB mounts EPERM): there is nothing to keep.
bool keepsNoModes(int error) { return error == ENOSYS || error == EPERM || error == EOPNOTSUPP; }

// Failures that lose data when skipped; any other failure to copy an
// extended attribute means the process may not set it, and it is skipped.
bool mustStop(int error) { return error == ENOSPC || error == EDQUOT || error == EIO; }

#if defined(__linux__)
// The names of a file's extended attributes, each ended by a zero byte.
bool attributeNames(int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return false;
    names.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown in between: ask again
  }
}

bool hasName(const std::vector<char>& names, const char* wanted) {
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    if (std::strcmp(names.data() + at, wanted) == 0) return true;
  }
  return false;
}

// Copies the extended attributes of `from` (its ACL is one of them) onto
// `to`, and drops an ACL `to` got from its directory's default ACL when
// `from` has none. 0, or the errno of a failure that must stop the rewrite.
int copyExtendedAttributes(int from, int to) {
  std::vector<char> names;
  if (!attributeNames(from, names)) return 0;  // the file system keeps none, or they cannot be read
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    ssize_t size = ::fgetxattr(from, name, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<std::size_t>(size));
    size = ::fgetxattr(from, name, value.data(), value.size());
    if (size < 0) continue;
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0 && mustStop(errno)) return errno;
  }
  static const char accessAcl[] = "system.posix_acl_access";
  std::vector<char> made;
  if (!hasName(names, accessAcl) && attributeNames(to, made) && hasName(made, accessAcl)) {
    (void)::fremovexattr(to, accessAcl);
  }
  return 0;
}
#else
int copyExtendedAttributes(int, int) { return 0; }
#endif

// The temporary files of the rewrites in progress, where the termination
// handler can reach them without allocating or locking anything.
struct PendingTemporary {
  volatile sig_atomic_t active = 0;
  int directory = -1;
  char name[NAME_MAX + 1] = {};
};
// More rewrites than the event ever has open at once.
constexpr int maxPendingTemporaries = 16;
PendingTemporary pendingTemporaries[maxPendingTemporaries];

// A slot for the temporary `name` in `directory`; -1 when none is free.
int registerTemporary(int directory, const std::string& name) {
  for (int slot = 0; slot < maxPendingTemporaries; ++slot) {
    PendingTemporary& pending = pendingTemporaries[slot];
    if (pending.active) continue;
    pending.directory = directory;
    std::memcpy(pending.name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is whole before the handler may use it
    pending.active = 1;
    return slot;
  }
  return -1;
}

void releaseTemporary(int slot) {
  if (slot >= 0) pendingTemporaries[slot].active = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

HostResult failure(int error) { return {hostErrorFromErrno(error), error}; }

// Either strerror_r: the XSI one fills the buffer and gives 0, the GNU one
// gives its text, which may be one of its own.
[[maybe_unused]] const char* strerrorResult(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* strerrorResult(const char* result, const char*) { return result; }

const char* strerrorText(int code, char* buffer, std::size_t size) {
  return strerrorResult(::strerror_r(code, buffer, size), buffer);
}

}  // namespace

void writeAllTo(int fd, std::string_view bytes) {
  std::size_t written = 0;
  (void)writeAll(fd, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, written);
}

void removePendingTemporaries() noexcept {
  for (PendingTemporary& pending : pendingTemporaries) {
    if (pending.active) (void)::unlinkat(pending.directory, pending.name, 0);
  }
}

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

PosixFileHost::Descriptor& PosixFileHost::Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

PosixFileHost::Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

PosixFileHost::PosixFileHost() : currentDirectory_(openAtRetrying(AT_FDCWD, ".", placeOnly | O_DIRECTORY)) {
  if (!currentDirectory_) currentDirectoryError_ = errno;
}

PosixFileHost::~PosixFileHost() {
  // A rewrite still open here was never committed: its old content stays.
  while (!written_.empty()) abandonRewrite(written_.begin()->first);
}

bool PosixFileHost::takeDoorOwnersIdentity() {
  struct stat door {};
  if (::geteuid() != 0 || !currentDirectory_ || ::fstat(currentDirectory_.get(), &door) != 0 || door.st_uid == 0) {
    return true;
  }
  int error = 0;
  const passwd* owner = ::getpwuid(door.st_uid);
  if (owner == nullptr) {
    error = EPERM;  // a user without a name has no groups to take
  } else if (::initgroups(owner->pw_name, owner->pw_gid) != 0 || ::setgid(owner->pw_gid) != 0 ||
             ::setuid(door.st_uid) != 0) {
    error = errno;
  } else if (::geteuid() != door.st_uid || ::getuid() != door.st_uid) {
    error = EPERM;
  }
  if (error == 0) return true;
  refusal_ = error;
  return false;
}

HostResult PosixFileHost::refused() const { return {HostError::accessDenied, refusal_}; }

std::size_t PosixFileHost::describe(std::int32_t nativeCode, std::span<char> into) {
  if (into.empty()) return 0;
  const char* words = strerrorText(nativeCode, into.data(), into.size());
  if (words == nullptr) return 0;
  // The GNU strerror_r may give a text of its own instead of filling the buffer.
  const std::size_t length = std::min(std::strlen(words), into.size());
  if (words != into.data()) std::memmove(into.data(), words, length);
  return length;
}

bool PosixFileHost::mayFollowLink(int directory, const struct stat& link) const {
  const uid_t self = ::geteuid();
  if (link.st_uid == self) return true;
  struct stat holder {};
  if (::fstat(directory, &holder) != 0) return false;
  // Root follows another user's link only where nobody but root could have
  // put it; anyone else as the kernel's protected_symlinks rule has it for
  // sticky directories that all may write.
  if (self == 0) return holder.st_uid == 0 && (holder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if ((holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0) return link.st_uid == holder.st_uid;
  return true;
}

HostResult PosixFileHost::reach(const std::string& path, Place& place) {
  const bool fromRoot = !path.empty() && path[0] == '/';
  if (!fromRoot && !currentDirectory_) return failure(currentDirectoryError_);
  // The walk starts in the current directory's own descriptor, borrowed,
  // and owns one only once it has opened another directory.
  Descriptor owned;
  if (fromRoot) {
    owned = Descriptor(openAtRetrying(AT_FDCWD, "/", placeOnly | O_DIRECTORY));
    if (!owned) return failure(errno);
  }
  int directory = fromRoot ? owned.get() : currentDirectory_.get();
  auto arrive = [&](std::string entry, bool exists) {
    place.directory = std::move(owned);
    place.borrowedDirectory = place.directory ? -1 : directory;
    place.entry = std::move(entry);
    place.exists = exists;
  };
  std::vector<std::string> pending = partsOf(path);
  if (pending.empty()) pending.push_back(".");  // the directory itself
  int hops = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    struct stat info {};
    if (::fstatat(directory, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error == ENOENT && pending.empty()) {
        arrive(part, false);
        return succeeded;
      }
      // A missing directory is not a missing file.
      return {error == ENOENT ? HostError::pathNotFound : hostErrorFromErrno(error), error};
    }
    if (S_ISLNK(info.st_mode)) {
      if (++hops > maxLinkHops) return failure(ELOOP);
      if (!mayFollowLink(directory, info)) return failure(EACCES);
      std::string target;
      if (const int error = readLinkAt(directory, part, info, target); error != 0) return failure(error);
      if (target.empty()) return failure(ENOENT);
      if (target[0] == '/') {
        owned = Descriptor(openAtRetrying(AT_FDCWD, "/", placeOnly | O_DIRECTORY));
        if (!owned) return failure(errno);
        directory = owned.get();
      }
      std::vector<std::string> targetParts = partsOf(target);
      if (targetParts.empty()) targetParts.push_back(".");
      pending.insert(pending.end(), targetParts.begin(), targetParts.end());
      continue;
    }
    if (pending.empty()) {
      arrive(part, true);
      place.info = info;
      return succeeded;
    }
    if (!S_ISDIR(info.st_mode)) return failure(ENOTDIR);
    Descriptor inner(openAtRetrying(directory, part.c_str(), placeOnly | O_DIRECTORY | O_NOFOLLOW));
    if (!inner) return failure(errno == ENOENT ? ENOTDIR : errno);
    owned = std::move(inner);
    directory = owned.get();
  }
  return failure(ENOENT);  // not reached: the loop ends at the last part
}

std::string PosixFileHost::entryFor(int directory, const std::string& part, HostResult& lookupFailure) {
  auto note = [&](int error) {
    if (!lookupFailure.failed()) lookupFailure = failure(error);
    return part;
  };
  if (directory < 0) return part;  // a directory that is not there: the open reports it
  // An entry with exactly that name is the first choice, so it is taken without listing.
  struct stat info {};
  if (::fstatat(directory, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return part;
  if (errno != ENOENT) return note(errno);
  const int listingFd = openAtRetrying(directory, ".", O_RDONLY | O_DIRECTORY);
  if (listingFd < 0) return note(errno);
  DIR* listing = ::fdopendir(listingFd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(listingFd);
    return note(error);
  }
  text::EntryChooser chooser(part);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      // readdir gives nullptr both at the end and on an error; only errno tells them apart.
      const int error = errno;
      ::closedir(listing);
      if (error != 0) return note(error);
      break;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") chooser.consider(name);
  }
  return chooser.chosen().value_or(part);
}

HostResult PosixFileHost::locate(const text::DosName& name, HostName& found) {
  if (refusal_ != 0) return refused();
  // Where the name starts: the root, opened for it, or the current directory.
  Descriptor root;
  struct stat here {};
  if (name.fromRoot) {
    root = Descriptor(openAtRetrying(AT_FDCWD, "/", placeOnly | O_DIRECTORY));
    if (!root) return failure(errno);
  } else {
    // A current directory that is gone (removed, or never opened) gives no
    // place to start from.
    if (!currentDirectory_) return {HostError::noDevice, currentDirectoryError_};
    if (::fstat(currentDirectory_.get(), &here) != 0 || here.st_nlink == 0) return {HostError::noDevice, ENOENT};
  }
  const int start = name.fromRoot ? root.get() : currentDirectory_.get();

  // Each part found so far, with its directory opened where it is one and
  // more parts follow; ".." takes the last part back, as on DOS.
  struct Step {
    std::string entry;
    Descriptor directory;
  };
  std::vector<Step> steps;
  HostResult lookupFailure;
  auto current = [&]() { return steps.empty() ? start : steps.back().directory.get(); };
  for (std::size_t index = 0; index < name.parts.size(); ++index) {
    const std::string& part = name.parts[index];
    const bool more = index + 1 < name.parts.size();
    if (part == "..") {
      if (!steps.empty() && steps.back().entry != "..") {
        steps.pop_back();
        continue;
      }
      // Above where the name started: from the root there is nothing above.
      if (name.fromRoot || current() < 0 || isTheRoot(current())) return {HostError::badName};
      steps.push_back({"..", Descriptor(openAtRetrying(current(), "..", placeOnly | O_DIRECTORY))});
      continue;
    }
    std::string entry = entryFor(current(), part, lookupFailure);
    Descriptor inner;
    if (more && current() >= 0) inner = Descriptor(openAtRetrying(current(), entry.c_str(), placeOnly | O_DIRECTORY));
    steps.push_back({std::move(entry), std::move(inner)});
  }

  std::string path;
  if (name.fromRoot) path.push_back('/');
  for (const Step& step : steps) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(step.entry);
  }
  if (path.empty()) path.push_back('.');
  found.path = std::move(path);
  found.lookupFailure = lookupFailure;
  // The directory that holds the last part, and that part, tell the file.
  found.identity.clear();
  if (!steps.empty()) {
    const int holder = steps.size() >= 2 ? steps[steps.size() - 2].directory.get() : start;
    struct stat info {};
    if (holder == currentDirectory_.get() && !name.fromRoot) {
      info = here;
    } else if (holder < 0 || ::fstat(holder, &info) != 0) {
      return succeeded;
    }
    found.identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + "/" + steps.back().entry;
  }
  return succeeded;
}

HostResult PosixFileHost::openForReading(const HostName& name, OpenedFile& file) {
  if (refusal_ != 0) return refused();
  Place place;
  if (const HostResult reached = reach(name.path, place); reached.failed()) return reached;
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

HostResult PosixFileHost::openForRewrite(const HostName& name, OpenedFile& file) {
  if (refusal_ != 0) return refused();
  Place place;
  if (const HostResult reached = reach(name.path, place); reached.failed()) return reached;
  Descriptor old;
  if (place.exists) {
    if (S_ISDIR(place.info.st_mode)) return failure(EISDIR);
    if (S_ISBLK(place.info.st_mode)) return failure(EACCES);  // never written through, by link or by name
    // Probing the target for writing reports a read-only file or file system
    // now, at open, and leaves its content alone (no O_TRUNC). O_NONBLOCK
    // only for a regular file: there it changes nothing but keeps a file with
    // a mandatory lock from stalling the run; on a FIFO it would make the open
    // fail while nobody reads, and on a device it would change how every
    // later write behaves.
    old = Descriptor(openAtRetrying(place.directoryFd(), place.entry.c_str(),
                                    O_WRONLY | O_NOFOLLOW | (S_ISREG(place.info.st_mode) ? O_NONBLOCK : 0)));
    if (!old) return failure(errno);
    if (::fstat(old.get(), &place.info) != 0) return failure(errno);
    if (S_ISBLK(place.info.st_mode)) return failure(EACCES);
    if (!S_ISREG(place.info.st_mode)) {
      // A character device or pipe is written straight through; there is nothing to replace.
      file = OpenedFile{old.get(), S_ISCHR(place.info.st_mode)};
      written_[old.release()] = Written{};
      return succeeded;
    }
  } else if (name.lookupFailure.failed()) {
    // The file may be there under another spelling the listing would have
    // found: making a new one beside it would lose the old one's part.
    return name.lookupFailure;
  }

  if (!place.directory) {
    // The rewrite keeps its directory until it is committed.
    place.directory = Descriptor(::fcntl(place.borrowedDirectory, F_DUPFD_CLOEXEC, 0));
    if (!place.directory) return failure(errno);
  }
  Written rewrite;
  rewrite.targetName = place.entry;
  rewrite.temporaryName = "." + place.entry + ".new";
  if (rewrite.temporaryName.size() > NAME_MAX) return failure(ENAMETOOLONG);
  const int directory = place.directory.get();
  catchTerminationSignals();
  rewrite.pendingSlot = registerTemporary(directory, rewrite.temporaryName);
  if (rewrite.pendingSlot < 0) return failure(EMFILE);
  rewrite.directory = std::move(place.directory);
  auto fail = [&](int error, int fd) {
    if (fd >= 0) {
      ::close(fd);
      (void)::unlinkat(directory, rewrite.temporaryName.c_str(), 0);
    }
    releaseTemporary(rewrite.pendingSlot);
    return failure(error);
  };

  // Only one event works on a door at a time (the door lock), so a file of
  // this name was left by one that was killed. unlinkat removes a link
  // itself, and the exclusive create follows none.
  if (::unlinkat(directory, rewrite.temporaryName.c_str(), 0) != 0 && errno != ENOENT) return fail(errno, -1);
  const mode_t mode = place.exists ? place.info.st_mode & 07777 : 0666;
  const int fd = openAtRetrying(directory, rewrite.temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd < 0) return fail(errno == EEXIST ? EACCES : errno, -1);

  if (place.exists) {
    // The owner first, as a change of owner can clear the set-id bits; the
    // group alone where the owner cannot be given (a member of the group).
    struct stat made {};
    if (::fstat(fd, &made) != 0) return fail(errno, fd);
    if ((made.st_uid != place.info.st_uid || made.st_gid != place.info.st_gid) &&
        ::fchown(fd, place.info.st_uid, place.info.st_gid) != 0 && made.st_gid != place.info.st_gid) {
      (void)::fchown(fd, static_cast<uid_t>(-1), place.info.st_gid);
    }
    if (const int error = copyExtendedAttributes(old.get(), fd); error != 0) return fail(error, fd);
    // The mode was given at creation; only what the umask (or a default ACL)
    // took away, or a change of owner cleared, is put back.
    if (::fstat(fd, &made) != 0) return fail(errno, fd);
    if ((made.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0 && !keepsNoModes(errno)) return fail(errno, fd);
  }
  written_[fd] = std::move(rewrite);
  file = OpenedFile{fd, false, true};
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

HostResult PosixFileHost::commitRewrite(FileId file) {
  const auto found = written_.find(file);
  if (found == written_.end()) return closeReading(file);
  Written rewrite = std::move(found->second);
  written_.erase(found);
  if (!rewrite.directory) return closeReading(file);

  const int directory = rewrite.directory.get();
  auto fail = [&](int error) {
    (void)::unlinkat(directory, rewrite.temporaryName.c_str(), 0);
    releaseTemporary(rewrite.pendingSlot);
    return failure(error);
  };
  if (::fsync(file) != 0) {
    const int error = errno;
    ::close(file);
    return fail(error);
  }
  if (::close(file) != 0 && errno != EINTR) return fail(errno);
  if (::renameat(directory, rewrite.temporaryName.c_str(), directory, rewrite.targetName.c_str()) != 0) {
    return fail(errno);
  }
  releaseTemporary(rewrite.pendingSlot);
  // Best effort: the rename itself has already happened. A directory that
  // may not be read cannot be opened to be flushed.
  const int flushable = openAtRetrying(directory, ".", O_RDONLY | O_DIRECTORY);
  if (flushable >= 0) {
    (void)::fsync(flushable);
    ::close(flushable);
  }
  return succeeded;
}

void PosixFileHost::abandonRewrite(FileId file) {
  const auto found = written_.find(file);
  ::close(file);
  if (found == written_.end()) return;
  if (found->second.directory) {
    (void)::unlinkat(found->second.directory.get(), found->second.temporaryName.c_str(), 0);
    releaseTemporary(found->second.pendingSlot);
  }
  written_.erase(found);
}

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
  timespec deadline {};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += waitSeconds;
  while (::flock(door.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return failure(errno);
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
      return failure(EWOULDBLOCK);
    }
    ::poll(nullptr, 0, 50);
  }
  // Held until the host goes (the end of the run) or the process ends.
  doorLock_ = std::move(door);
  return succeeded;
}

}  // namespace vexaro::platform
