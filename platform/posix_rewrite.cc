// SPDX-License-Identifier: MIT
// The rewrite of the POSIX host: a prepared file beside the target that
// keeps what the old file had (owner, group, mode, extended attributes and
// so its ACL), removed by a termination signal while it is open.
#include "platform/posix_file_host.h"

#include <climits>
#include <cstring>
#include <unistd.h>
#include <vector>
// Extended attributes: Linux's calls (which the portable build,
// VEXARO_PORTABLE_POSIX, leaves out), macOS's, or the BSDs'.
#if defined(__linux__) && !defined(VEXARO_PORTABLE_POSIX)
#include <sys/xattr.h>
#define VEXARO_ATTRIBUTE_CALLS 1
#elif defined(__APPLE__)
#include <sys/xattr.h>
#define VEXARO_ATTRIBUTE_CALLS 1
#elif defined(__FreeBSD__) || defined(__NetBSD__)
#include <cstdint>
#include <string>
#include <sys/extattr.h>
#define VEXARO_ATTRIBUTE_CALLS 1
#endif

#include "platform/posix_internal.h"

namespace vexaro::platform {
namespace {

#if defined(VEXARO_ATTRIBUTE_CALLS)
// The calls on a file's extended attributes, in Linux's shape: a list of
// names ("user.door"), each ended by a zero byte; a value asked for with no
// room gives its size.
#if defined(__linux__)
ssize_t listAttributes(int fd, char* names, std::size_t size) { return ::flistxattr(fd, names, size); }
ssize_t getAttribute(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int setAttribute(int fd, const char* name, const void* value, std::size_t size) {
  return ::fsetxattr(fd, name, value, size, 0);
}
#elif defined(__APPLE__)
// macOS's take a position (of a resource fork) and options as well.
// Compiled by nobody here.
ssize_t listAttributes(int fd, char* names, std::size_t size) { return ::flistxattr(fd, names, size, 0); }
ssize_t getAttribute(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size, 0, 0);
}
int setAttribute(int fd, const char* name, const void* value, std::size_t size) {
  return ::fsetxattr(fd, name, value, size, 0, 0);
}
#else
// The BSDs' take a namespace beside each name, and list the names of one
// namespace, each led by its length and ended by nothing. Compiled by
// nobody here.
struct AttributeNamespace {
  int number;
  const char* prefix;
};
constexpr AttributeNamespace attributeNamespaces[] = {{EXTATTR_NAMESPACE_USER, "user."},
                                                      {EXTATTR_NAMESPACE_SYSTEM, "system."}};

ssize_t listAttributes(int fd, char* names, std::size_t size) {
  std::string all;
  for (const AttributeNamespace& space : attributeNamespaces) {
    const ssize_t length = ::extattr_list_fd(fd, space.number, nullptr, 0);
    if (length <= 0) continue;  // none, or (the system namespace) not the process's to read
    std::string listed(static_cast<std::size_t>(length), '\0');
    const ssize_t got = ::extattr_list_fd(fd, space.number, listed.data(), listed.size());
    for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
      const std::size_t nameLength = static_cast<std::uint8_t>(listed[at]);
      all.append(space.prefix).append(listed, at + 1, nameLength).push_back('\0');
      at += 1 + nameLength;
    }
  }
  if (names == nullptr || size == 0) return static_cast<ssize_t>(all.size());
  if (all.size() > size) {
    errno = ERANGE;
    return -1;
  }
  std::memcpy(names, all.data(), all.size());
  return static_cast<ssize_t>(all.size());
}

// The namespace of a listed name, and the name within it; false for none.
bool splitAttributeName(const char* name, int& space, const char*& within) {
  for (const AttributeNamespace& candidate : attributeNamespaces) {
    const std::size_t length = std::strlen(candidate.prefix);
    if (std::strncmp(name, candidate.prefix, length) == 0) {
      space = candidate.number;
      within = name + length;
      return true;
    }
  }
  errno = EINVAL;
  return false;
}
ssize_t getAttribute(int fd, const char* name, void* value, std::size_t size) {
  int space = 0;
  const char* within = nullptr;
  return splitAttributeName(name, space, within) ? ::extattr_get_fd(fd, space, within, value, size) : -1;
}
int setAttribute(int fd, const char* name, const void* value, std::size_t size) {
  int space = 0;
  const char* within = nullptr;
  if (!splitAttributeName(name, space, within)) return -1;
  return ::extattr_set_fd(fd, space, within, value, size) < 0 ? -1 : 0;
}
#endif

// Failures that lose data when skipped; any other failure to copy an
// extended attribute means the process may not set it, and it is skipped.
bool mustStop(int error) { return error == ENOSPC || error == EDQUOT || error == EIO; }

// The names of a file's extended attributes, each ended by a zero byte.
bool attributeNames(int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = listAttributes(fd, nullptr, 0);
    if (size < 0) return false;
    names.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = listAttributes(fd, names.data(), names.size());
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

// Copies the extended attributes of `from` (on Linux its ACL is one of them)
// onto `to`, and on Linux drops an ACL `to` got from its directory's default
// ACL when `from` has none. 0, or the errno of a failure that must stop the
// rewrite. (macOS and the BSDs keep ACLs apart from the attributes: a
// rewrite there does not keep them.)
int copyExtendedAttributes(int from, int to) {
  std::vector<char> names;
  if (!attributeNames(from, names)) return 0;  // the file system keeps none, or they cannot be read
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    ssize_t size = getAttribute(from, name, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<std::size_t>(size));
    size = getAttribute(from, name, value.data(), value.size());
    if (size < 0) continue;
    if (setAttribute(to, name, value.data(), static_cast<std::size_t>(size)) != 0 && mustStop(errno)) return errno;
  }
#if defined(__linux__)
  static const char accessAcl[] = "system.posix_acl_access";
  std::vector<char> made;
  if (!hasName(names, accessAcl) && attributeNames(to, made) && hasName(made, accessAcl)) {
    (void)::fremovexattr(to, accessAcl);
  }
#endif
  return 0;
}
#else
int copyExtendedAttributes(int, int) { return 0; }
#endif

// The owner first, as a change of owner can clear the set-id bits; the
// group alone where the owner cannot be given (a member of the group).
void keepOwnerAndGroup(int fd, const struct stat& made, const struct stat& old) {
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
      made.st_gid != old.st_gid) {
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
}

// The mode was given at creation; only what the umask (or a default ACL)
// took away, or a change of owner cleared, is put back. 0 or the errno of
// the failure.
int keepMode(int fd, mode_t mode) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return errno;
  if ((made.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0 && !keepsNoModes(errno)) return errno;
  return 0;
}

// Gives the new file `fd` what the old file `old` (as `oldInfo` tells) had:
// its owner and group, its extended attributes and its mode. 0 or the errno
// of a failure that must stop the rewrite.
int keepWhatTheOldFileHad(int old, const struct stat& oldInfo, int fd, mode_t mode) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return errno;
  keepOwnerAndGroup(fd, made, oldInfo);
  if (const int error = copyExtendedAttributes(old, fd); error != 0) return error;
  return keepMode(fd, mode);
}

// A rewrite's prepared file while it is made: its directory (held until the
// rewrite is done), its name beside the target, the registry slot the
// termination handler finds it by, and the file. Unless it is handed on, it
// is removed again, and its slot freed, when it goes.
class NewTemporary {
 public:
  NewTemporary() = default;
  NewTemporary(const NewTemporary&) = delete;
  NewTemporary& operator=(const NewTemporary&) = delete;
  ~NewTemporary();

  // Holds the prepared file's directory and registers its name, as `place`
  // has them.
  HostResult reserve(Place& place);
  // Makes the file, with `mode`.
  HostResult create(mode_t mode);

  int fd() const { return fd_; }
  int directory() const { return directory_.get(); }
  const std::string& name() const { return name_; }
  int slot() const { return slot_; }
  // Gives up the file and the slot to the rewrite, and its directory.
  Descriptor handOn();

 private:
  Descriptor directory_;
  std::string name_;
  int slot_ = -1;
  int fd_ = -1;
  bool handedOn_ = false;
};

NewTemporary::~NewTemporary() {
  if (handedOn_) return;
  if (fd_ >= 0) {
    ::close(fd_);
    (void)::unlinkat(directory_.get(), name_.c_str(), 0);
  }
  releaseTemporary(slot_);
}

HostResult NewTemporary::reserve(Place& place) {
  if (place.directory) {
    directory_ = std::move(place.directory);
  } else {
    directory_ = Descriptor(::fcntl(place.borrowedDirectory, F_DUPFD_CLOEXEC, 0));
    if (!directory_) return failure(errno);
  }
  name_ = place.entry;
  if (name_.size() > NAME_MAX) return failure(ENAMETOOLONG);
  catchTerminationSignals();
  slot_ = registerTemporary(directory_.get(), name_);
  if (slot_ < 0) return failure(EMFILE);
  return succeeded;
}

HostResult NewTemporary::create(mode_t mode) {
  // The exclusive create follows no link: whatever stands under the name
  // (a leftover the caller did not remove, something planted) refuses it.
  fd_ = openAtRetrying(directory_.get(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd_ < 0) return failure(errno == EEXIST ? EACCES : errno);
  return succeeded;
}

Descriptor NewTemporary::handOn() {
  handedOn_ = true;
  return std::move(directory_);
}

// Makes the prepared file at `at` for the target `place` names, with what
// the old file `old` had when there is one.
// A prepared file that could not be made in `directory` for `error`. Where
// this user may not make files there at all (as the lock's mayNotWrite
// tells it), it is the directory that refuses, whatever stands under the
// name: the caller names the directory then (mayNotMakeFilesCode).
HostResult notMadeIn(int directory, int error) {
  const bool refused = error == EACCES || error == EPERM || error == EROFS;
  if (refused && ::faccessat(directory, ".", W_OK, AT_EACCESS) != 0) {
    return {hostErrorFromErrno(error), mayNotMakeFilesCode};
  }
  return failure(error);
}

HostResult makePrepared(NewTemporary& prepared, const Place& place, Place& at, int old) {
  if (const HostResult reserved = prepared.reserve(at); reserved.failed()) return reserved;
  const mode_t mode = place.exists ? place.info.st_mode & 07777 : 0666;
  if (const HostResult created = prepared.create(mode); created.failed()) {
    return created.nativeCode == EACCES || created.nativeCode == EPERM || created.nativeCode == EROFS
               ? notMadeIn(prepared.directory(), created.nativeCode)
               : created;
  }
  if (!place.exists) return succeeded;
  const int error = keepWhatTheOldFileHad(old, place.info, prepared.fd(), mode);
  return error == 0 ? succeeded : failure(error);
}

}  // namespace

// Takes a file just made into the files open for writing, for the
// termination handler and for close.
template <typename Made>
void PosixFileHost::keepWritten(Made& made, OpenedFile& file) {
  // What may run out of memory comes before the hand-on, so that the file
  // still goes again should it.
  Written& rewrite = written_[made.fd()];
  rewrite.preparedName = made.name();
  rewrite.pendingSlot = made.slot();
  rewrite.directory = made.handOn();
  file = OpenedFile{made.fd(), false, true, true};
}

HostResult PosixFileHost::openPrepared(const HostName& target, const HostName& preparedName, OpenedFile& file) {
  if (refusal_ != 0) return refused();
  // An entry that stands under the prepared name refuses it before the
  // target is opened: nothing is opened for writing or made then, so that
  // the check may ask, with a name that always stands (a directory's
  // ".."), whether files may be made there.
  Place at;
  if (const HostResult reached = reachPlace(preparedName.path, at, false); reached.failed()) return reached;
  if (at.exists) return notMadeIn(at.directoryFd(), EACCES);
  Place place;
  if (const HostResult reached = reachPlace(target.path, place); reached.failed()) return reached;
  Descriptor old;
  if (place.exists) {
    // The existing target is opened for writing, which reports a read-only
    // file or file system now, at the open, and leaves its content alone
    // (no O_TRUNC). Renaming over the held lock file would leave another
    // event a lock of its own: it is refused as for reading.
    if (const HostResult opened = openPlace(place, O_WRONLY, old); opened.failed()) return opened;
    if (!S_ISREG(place.info.st_mode)) {
      // The system's own character device is written straight through; there is nothing to replace.
      file = OpenedFile{old.get(), S_ISCHR(place.info.st_mode)};
      written_[old.release()] = Written{};
      return succeeded;
    }
  } else if (target.lookupFailure.failed()) {
    // The file may be there under another spelling the listing would have
    // found: making a new one beside it would lose the old one's part.
    return target.lookupFailure;
  }
  NewTemporary prepared;
  if (const HostResult made = makePrepared(prepared, place, at, old.get()); made.failed()) return made;
  keepWritten(prepared, file);
  return succeeded;
}

HostResult PosixFileHost::openOwnFile(const HostName& name, OpenedFile& file) {
  if (refusal_ != 0) return refused();
  Place at;
  if (const HostResult reached = reachPlace(name.path, at, false); reached.failed()) return reached;
  NewTemporary made;
  if (const HostResult reserved = made.reserve(at); reserved.failed()) return reserved;
  if (const HostResult created = made.create(S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH); created.failed()) return created;
  // Readable as the umask lets a new file be, writable by its owner alone
  // whatever it says; the mode is the access list's mask too, so that no
  // entry a default access list passed on may write it either.
  if (::fchmod(made.fd(), (S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) & newFileMode()) != 0 && !keepsNoModes(errno)) {
    return failure(errno);
  }
  keepWritten(made, file);
  return succeeded;
}

}  // namespace vexaro::platform
