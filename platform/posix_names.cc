// SPDX-License-Identifier: MIT
// The walks of the POSIX host: a DOS name to the host's spelling of it, one
// part at a time by the shared rules of text::EntryChooser; and a host path
// to the place it names, one entry at a time, following symbolic links by
// hand where the rules allow.
#include "platform/posix_file_host.h"

#include <algorithm>
#include <dirent.h>
#include <optional>
#include <unistd.h>
#include <vector>

#include "platform/posix_internal.h"

namespace vexaro::platform {
namespace {

// Links followed for one name before it counts as a loop, as Linux allows.
constexpr int maxLinkHops = 40;

Descriptor openRoot() { return Descriptor(openAtRetrying(AT_FDCWD, "/", placeOnly | O_DIRECTORY)); }

// The parts of a host path still to walk, the next one last: "." is left
// out, and a path of none ("", ".", "/") leads to the directory itself.
std::vector<std::string> partsToWalk(const std::string& path) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  std::reverse(parts.begin(), parts.end());
  if (parts.empty()) parts.push_back(".");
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

// Whether the link in `directory` may be followed: one of the process's own
// user always, another user's only where nobody but this user and root
// could have put it; and never one with a second name, which may have been
// made for a link elsewhere (where hard links to other users' files are
// allowed, fs.protected_hardlinks=0).
bool mayFollowLink(int directory, const struct stat& link) {
  if (link.st_nlink > 1) return false;
  if (link.st_uid == ::geteuid()) return true;
  struct stat holder {};
  return ::fstat(directory, &holder) == 0 && !othersMayWrite(holder);
}

// A walk along a host path: the directory it stands in, and the parts still
// to go. It starts in the current directory's own descriptor, borrowed, and
// owns one only once it has opened another directory.
class Walk {
 public:
  HostResult start(const std::string& path, int currentDirectory, int currentDirectoryError);
  bool done() const { return pending_.empty(); }
  std::string nextPart();
  int directory() const { return owned_ ? owned_.get() : borrowed_; }

  // An entry of the directory that is not there, for the reason `error`.
  HostResult missing(const std::string& part, int error, Place& place);
  // Puts the parts of the link's target before the parts still to go.
  HostResult followLink(const std::string& part);
  // Goes into the directory `part`, which more parts follow.
  HostResult enter(const std::string& part, const struct stat& info);
  // The walk ends at `entry` of its directory (`info` null: it is not there).
  void arrive(const std::string& entry, const struct stat* info, Place& place);

 private:
  Descriptor owned_;
  int borrowed_ = -1;
  std::string spelled_;  // the directory the walk stands in, as Place::directoryPath spells it
  std::vector<std::string> pending_;
  int hops_ = 0;
  bool throughLink_ = false;
};

HostResult Walk::start(const std::string& path, int currentDirectory, int currentDirectoryError) {
  const bool fromRoot = !path.empty() && path[0] == '/';
  if (fromRoot) {
    owned_ = openRoot();
    if (!owned_) return failure(errno);
    spelled_.assign(1, '/');
  } else {
    if (currentDirectory < 0) return failure(currentDirectoryError);
    borrowed_ = currentDirectory;
  }
  pending_ = partsToWalk(path);
  return succeeded;
}

std::string Walk::nextPart() {
  std::string part = std::move(pending_.back());
  pending_.pop_back();
  return part;
}

HostResult Walk::missing(const std::string& part, int error, Place& place) {
  if (error == ENOENT && done()) {
    arrive(part, nullptr, place);  // a file yet to be made
    return succeeded;
  }
  // A missing directory is not a missing file.
  return {error == ENOENT ? HostError::pathNotFound : hostErrorFromErrno(error), error};
}

// Reads the target of the link `part` from what was checked, never from a
// name looked up again: in a directory others may write, a link can be
// swapped for another between a look and a read. On Linux the link itself is
// opened (O_PATH with O_NOFOLLOW), looked at and read through that one
// descriptor; elsewhere it is looked at before and after the read, and
// refused when it is not the same link both times.
int readCheckedLink(int directory, const std::string& part, std::string& target) {
  struct stat link {};
#if defined(O_PATH) && !defined(VEXARO_PORTABLE_POSIX)
  const Descriptor fd(openAtRetrying(directory, part.c_str(), O_PATH | O_NOFOLLOW));
  if (!fd) return errno;
  if (::fstat(fd.get(), &link) != 0) return errno;
  if (!S_ISLNK(link.st_mode) || !mayFollowLink(directory, link)) return EACCES;
  return readLinkAt(fd.get(), "", link, target);
#else
  if (::fstatat(directory, part.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(link.st_mode) || !mayFollowLink(directory, link)) return EACCES;
  if (const int error = readLinkAt(directory, part, link, target); error != 0) return error;
  struct stat after {};
  if (::fstatat(directory, part.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  const bool same = after.st_dev == link.st_dev && after.st_ino == link.st_ino &&
                    after.st_ctim.tv_sec == link.st_ctim.tv_sec && after.st_ctim.tv_nsec == link.st_ctim.tv_nsec;
  return same ? 0 : EACCES;
#endif
}

HostResult Walk::followLink(const std::string& part) {
  if (++hops_ > maxLinkHops) return failure(ELOOP);
  throughLink_ = true;
  std::string target;
  if (const int error = readCheckedLink(directory(), part, target); error != 0) return failure(error);
  if (target.empty()) return failure(ENOENT);
  if (target[0] == '/') {
    owned_ = openRoot();
    if (!owned_) return failure(errno);
    spelled_.assign(1, '/');
  }
  const std::vector<std::string> targetParts = partsToWalk(target);
  pending_.insert(pending_.end(), targetParts.begin(), targetParts.end());
  return succeeded;
}

HostResult Walk::enter(const std::string& part, const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return failure(ENOTDIR);
  Descriptor inner(openAtRetrying(directory(), part.c_str(), placeOnly | O_DIRECTORY | O_NOFOLLOW));
  if (!inner) return failure(errno == ENOENT ? ENOTDIR : errno);
  owned_ = std::move(inner);
  spelled_ += part + "/";
  return succeeded;
}

void Walk::arrive(const std::string& entry, const struct stat* info, Place& place) {
  place.borrowedDirectory = owned_ ? -1 : borrowed_;
  place.directory = std::move(owned_);
  place.directoryPath = spelled_;
  place.entry = entry;
  place.throughLink = throughLink_;
  place.exists = info != nullptr;
  if (info != nullptr) place.info = *info;
}

// Where a DOS name starts: the root, opened for it, or the current
// directory, as it was looked at.
struct NameStart {
  Descriptor root;
  int directory = -1;
  bool fromRoot = false;
  struct stat here {};  // the current directory's, when the name starts there
};

HostResult startName(bool fromRoot, int currentDirectory, int currentDirectoryError, NameStart& start) {
  start.fromRoot = fromRoot;
  if (fromRoot) {
    start.root = openRoot();
    if (!start.root) return failure(errno);
    start.directory = start.root.get();
    return succeeded;
  }
  // A current directory that is gone (removed, or never opened) gives no
  // place to start from.
  if (currentDirectory < 0) return {HostError::noDevice, currentDirectoryError};
  if (::fstat(currentDirectory, &start.here) != 0) return failure(errno);
  if (start.here.st_nlink == 0) return {HostError::noDevice, ENOENT};
  start.directory = currentDirectory;
  return succeeded;
}

bool isTheRoot(int directory) {
  struct stat here {};
  struct stat root {};
  return ::fstat(directory, &here) == 0 && ::stat("/", &root) == 0 && here.st_dev == root.st_dev &&
         here.st_ino == root.st_ino;
}

// The entry of `directory` that `part` stands for by the shared rules,
// chosen from the whole listing: 0, or the errno of a listing that could not
// be read (`chosen` is then left as it was).
int chooseFromListing(int directory, const std::string& part, text::NameKind kind, std::string& chosen) {
  const int listingFd = openAtRetrying(directory, ".", O_RDONLY | O_DIRECTORY);
  if (listingFd < 0) return errno;
  DIR* listing = ::fdopendir(listingFd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(listingFd);
    return error;
  }
  text::EntryChooser chooser(part, kind);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") chooser.consider(name);
  }
  // readdir gives nullptr both at the end and on an error; only errno tells them apart.
  const int error = errno;
  ::closedir(listing);
  if (error == 0) chosen = chooser.chosen().value_or(part);
  return error;
}

// The entry of `directory` that a DOS name part stands for; notes in
// `lookupFailure` (when still none) why the directory could not be listed.
// `exact` tells what the entry of exactly that name is, when there is one.
std::string entryFor(int directory, const std::string& part, text::NameKind kind, HostResult& lookupFailure,
                     std::optional<struct stat>& exact) {
  exact.reset();
  if (directory < 0) return part;  // a directory that is not there: the open reports it
  // An entry with exactly that name is the first choice, so it is taken without listing.
  struct stat info {};
  if (::fstatat(directory, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    exact = info;
    return part;
  }
  int error = errno;
  std::string chosen = part;
  if (error == ENOENT) error = chooseFromListing(directory, part, kind, chosen);
  if (error != 0 && !lookupFailure.failed()) lookupFailure = failure(error);
  return chosen;
}

// Each part of a DOS name found so far, with its directory opened where it
// is one and more parts follow; ".." takes the last part back, as on DOS.
class FoundParts {
 public:
  explicit FoundParts(const NameStart& start) : start_(start) {}

  // The part `part`, of the kind `kind`, which `more` parts follow.
  void find(const std::string& part, text::NameKind kind, bool more, HostResult& lookupFailure);
  // The part "..": badName above where the name started.
  HostResult climb();
  // The host's spelling of the parts: "/" first for a name from the root,
  // "." for none at all.
  std::string spelling() const;
  // The device and inode of the directory that holds the last part, and that
  // part; empty when there is none or it cannot be looked at.
  std::string identity() const;
  // Whether every part so far was found by its exact name, none of them a
  // link, and the last is an ordinary file (HostName::seenAsPlainFile).
  bool lastIsPlainFile() const { return plainSoFar_ && lastPlainFile_; }

 private:
  struct Step {
    std::string entry;
    Descriptor directory;
  };
  int current() const { return steps_.empty() ? start_.directory : steps_.back().directory.get(); }

  const NameStart& start_;
  std::vector<Step> steps_;
  bool plainSoFar_ = true;  // no part on the way a link, or found otherwise than by its exact name
  bool lastPlainFile_ = false;
};

void FoundParts::find(const std::string& part, text::NameKind kind, bool more, HostResult& lookupFailure) {
  std::optional<struct stat> exact;
  std::string entry = entryFor(current(), part, kind, lookupFailure, exact);
  plainSoFar_ = plainSoFar_ && exact && !S_ISLNK(exact->st_mode);
  lastPlainFile_ = exact && S_ISREG(exact->st_mode);
  Descriptor inner;
  if (more && current() >= 0) inner = Descriptor(openAtRetrying(current(), entry.c_str(), placeOnly | O_DIRECTORY));
  steps_.push_back({std::move(entry), std::move(inner)});
}

HostResult FoundParts::climb() {
  if (!steps_.empty() && steps_.back().entry != "..") {
    steps_.pop_back();
    return succeeded;
  }
  // Above where the name started: from the root there is nothing above.
  if (start_.fromRoot || current() < 0 || isTheRoot(current())) return {HostError::badName};
  steps_.push_back({"..", Descriptor(openAtRetrying(current(), "..", placeOnly | O_DIRECTORY))});
  return succeeded;
}

std::string FoundParts::spelling() const {
  std::string path;
  if (start_.fromRoot) path.push_back('/');
  for (const Step& step : steps_) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(step.entry);
  }
  if (path.empty()) path.push_back('.');
  return path;
}

std::string FoundParts::identity() const {
  if (steps_.empty()) return {};
  const int holder = steps_.size() >= 2 ? steps_[steps_.size() - 2].directory.get() : start_.directory;
  struct stat info {};
  if (holder == start_.directory && !start_.fromRoot) {
    info = start_.here;
  } else if (holder < 0 || ::fstat(holder, &info) != 0) {
    return {};
  }
  return identityOf(info, steps_.back().entry);
}

}  // namespace

std::string identityOf(const struct stat& directory, const std::string& entry) {
  return std::to_string(directory.st_dev) + ":" + std::to_string(directory.st_ino) + "/" + entry;
}

HostResult reach(const std::string& path, int currentDirectory, int currentDirectoryError, Place& place,
                 LastLink lastLink) {
  Walk walk;
  if (const HostResult started = walk.start(path, currentDirectory, currentDirectoryError); started.failed()) {
    return started;
  }
  while (!walk.done()) {
    const std::string part = walk.nextPart();
    struct stat info {};
    if (::fstatat(walk.directory(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return walk.missing(part, errno, place);
    }
    if (S_ISLNK(info.st_mode) && !(walk.done() && lastLink == LastLink::keep)) {
      if (const HostResult followed = walk.followLink(part); followed.failed()) return followed;
    } else if (walk.done()) {
      walk.arrive(part, &info, place);
      return succeeded;
    } else if (const HostResult entered = walk.enter(part, info); entered.failed()) {
      return entered;
    }
  }
  return failure(ENOENT);  // not reached: the loop ends at the last part
}

HostResult PosixFileHost::locate(const text::DosName& name, HostName& found) {
  if (refusal_ != 0) return refused();
  NameStart start;
  if (const HostResult started = startName(name.fromRoot, currentDirectory_.get(), currentDirectoryError_, start);
      started.failed()) {
    return started;
  }
  FoundParts parts(start);
  HostResult lookupFailure;
  for (std::size_t index = 0; index < name.parts.size(); ++index) {
    const bool more = index + 1 < name.parts.size();
    if (name.parts[index] != "..") {
      parts.find(name.parts[index], name.kindOfPart(index), more, lookupFailure);
    } else if (const HostResult climbed = parts.climb(); climbed.failed()) {
      return climbed;
    }
  }
  found.path = parts.spelling();
  found.lookupFailure = lookupFailure;
  found.identity = parts.identity();
  // What the walk to the file saw on the way, which a look that needs no more
  // than to know the file is there may take instead of opening it.
  found.seenAsPlainFile = !name.parts.empty() && name.parts.back() != ".." && parts.lastIsPlainFile();
  return succeeded;
}

HostResult PosixFileHost::locateBeside(const HostName& name, std::string_view entry, HostName& found) {
  if (refusal_ != 0) return refused();
  Place place;
  if (const HostResult reached = reachPlace(name.path, place); reached.failed()) {
    return reached;
  }
  const std::string beside = entry.empty() ? place.entry : std::string(entry);
  struct stat directory {};
  const bool current = !place.directory && place.borrowedDirectory == currentDirectory_.get();
  if (current && currentDirectorySeen_) {
    directory = currentDirectoryInfo_;
  } else if (::fstat(place.directoryFd(), &directory) != 0) {
    return failure(errno);
  } else if (current) {
    currentDirectoryInfo_ = directory;
    currentDirectorySeen_ = true;
  }
  found = HostName{place.directoryPath + beside, identityOf(directory, beside)};
  found.directory = identityOf(directory, {});
  return succeeded;
}

}  // namespace vexaro::platform
