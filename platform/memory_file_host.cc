// SPDX-License-Identifier: MIT
#include "platform/memory_file_host.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>

namespace vexaro::platform {
namespace {

// Serves file calls from maps in memory. Locating turns a DOS name into an absolute path, an open
// checks that path and stores a record under a fresh id, and reads and writes find the record by
// that id until a close, commit or abandon erases it. Reads take bytes straight from the file map,
// while writes to a file gather in the record and reach the map only on commit. Door locks stand
// apart: a mutex guards them, and a host keeps those it took until it is destroyed.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

// The door locks of one machine: which host holds the lock of each directory.
// The hosts sharing them may run in threads of their own, as two events do.
struct MemoryFileHost::DoorLocks {
  // Guards the holders map; hold it for every look at the map or change to it.
  std::mutex mutex;
  std::condition_variable released;
  // Keyed by directory path. A directory with no entry is free.
  std::map<std::string, const MemoryFileHost*> holders;
};

MemoryFileHost::MemoryFileHost(std::string currentDirectory)
    : currentDirectory_(std::move(currentDirectory)), doorLocks_(std::make_shared<DoorLocks>()) {
  addDirectory(currentDirectory_);
}

MemoryFileHost::~MemoryFileHost() {
  if (!doorLocks_) return;  // moved from
  const std::lock_guard<std::mutex> hold(doorLocks_->mutex);
  // Erasing yields the next iterator, so the loop steps on by itself only where it keeps an entry.
  for (auto at = doorLocks_->holders.begin(); at != doorLocks_->holders.end();) {
    at = at->second == this ? doorLocks_->holders.erase(at) : std::next(at);
  }
  // Waiters may want different directories, so all are woken and each tests its own; waking just
  // one could pick a host whose directory is still held.
  doorLocks_->released.notify_all();
}

HostResult MemoryFileHost::lockDoor(int waitSeconds) {
  ++doorLockCalls_;
  std::unique_lock<std::mutex> hold(doorLocks_->mutex);
  // A lock this host already holds counts as free, so taking it again succeeds at once.
  auto isFree = [&] {
    const auto holder = doorLocks_->holders.find(currentDirectory_);
    return holder == doorLocks_->holders.end() || holder->second == this;
  };
  // The mutex is given up while waiting, which lets a holder's destructor get in. Zero or negative
  // seconds test once and fail without waiting.
  if (!doorLocks_->released.wait_for(hold, std::chrono::seconds(std::max(waitSeconds, 0)), isFree)) {
    return {HostError::lockConflict};
  }
  doorLocks_->holders[currentDirectory_] = this;
  return succeeded;
}

void MemoryFileHost::addDirectory(const std::string& path) {
  // Climbs towards the root and stops at the first directory already known, relying on the rule
  // that a known directory has all its parents: "/a/b" adds "/a/b", "/a" and "/".
  for (std::string at = path; directories_.insert(at).second && at != "/";) at = parentOf(at);
}

void MemoryFileHost::addFile(const std::string& path, std::string bytes) {
  addDirectory(parentOf(path));
  files_[path] = std::move(bytes);
}

void MemoryFileHost::addCharacterDevice(const std::string& path, std::string bytes) {
  // A device's bytes live among the files; the extra entry in the device set is what makes an open
  // report it as a device.
  addFile(path, std::move(bytes));
  devices_.insert(path);
}

bool MemoryFileHost::parentExists(const std::string& path) const { return directories_.count(parentOf(path)) != 0; }

HostResult MemoryFileHost::locate(const text::DosName& name, HostName& found) {
  std::vector<std::string> below;  // the parts below "/"
  if (!name.fromRoot) {
    // Starts past the leading slash. "/door/sub" gives "door" (1 to 5), then "sub" (6 to 9, the
    // missing slash clamped to the size), and start 10 ends the loop.
    for (std::size_t start = 1; start < currentDirectory_.size();) {
      const std::size_t end = std::min(currentDirectory_.find('/', start), currentDirectory_.size());
      below.push_back(currentDirectory_.substr(start, end - start));
      start = end + 1;
    }
  }
  auto pathOf = [&below] {
    std::string joined;
    for (const std::string& part : below) joined += "/" + part;
    return joined.empty() ? std::string("/") : joined;
  };
  HostResult lookupFailure;
  for (const std::string& part : name.parts) {
    if (part == "..") {
      if (below.empty()) return {HostError::badName};
      below.pop_back();
      continue;
    }
    const std::string directory = pathOf();
    const std::string asGiven = (directory == "/" ? "/" : directory + "/") + part;
    // An entry with exactly that name is the first choice, taken without listing.
    if (files_.count(asGiven) != 0 || directories_.count(asGiven) != 0) {
      below.push_back(part);
      continue;
    }
    // Without an exact match the chooser picks among the directory's entries. If it picks none,
    // the part stays as given, so a name for a new file still gets a path.
    text::EntryChooser chooser(part);
    std::vector<std::string> entries;
    const HostError listed = listDirectory(directory, entries);
    for (const std::string& entry : entries) chooser.consider(entry);
    // A directory that is not there is no failure of the lookup: the open reports it.
    if (listed != HostError::none && listed != HostError::pathNotFound && !lookupFailure.failed()) {
      // Only the first failure is kept and the walk goes on; the open decides whether it matters.
      lookupFailure = {listed};
    }
    below.push_back(chooser.chosen().value_or(part));
  }
  found.path = pathOf();
  found.identity.clear();  // the path alone tells files apart: it is absolute, its climbs resolved
  found.lookupFailure = lookupFailure;
  return succeeded;
}

HostError MemoryFileHost::listDirectory(const std::string& path, std::vector<std::string>& names) const {
  names.clear();
  if (directories_.count(path) == 0) return HostError::pathNotFound;
  if (unlistable_.count(path) != 0) return HostError::accessDenied;
  const std::string prefix = path == "/" ? "/" : path + "/";
  auto addChild = [&](const std::string& entry) {
    // For "/door" the prefix is "/door/": "/door/A.DAT" gives "A.DAT", while "/door/sub/B.DAT" is
    // dropped for its further slash and "/door" itself for its length.
    if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
        entry.find('/', prefix.size()) == std::string::npos) {
      names.push_back(entry.substr(prefix.size()));
    }
  };
  for (const auto& [filePath, bytes] : files_) addChild(filePath);
  for (const std::string& directory : directories_) addChild(directory);
  // Files were added before directories, so the joined list needs sorting to be in byte order.
  std::sort(names.begin(), names.end());
  return HostError::none;
}

HostResult MemoryFileHost::openForReading(const HostName& name, OpenedFile& file) {
  const std::string& path = name.path;
  if (directories_.count(path) != 0) return {HostError::isDirectory};
  if (!parentExists(path)) return {HostError::pathNotFound};
  if (files_.count(path) == 0) {
    // A listing that broke off may have missed the file.
    if (name.lookupFailure.error == HostError::ioError) return name.lookupFailure;
    return {HostError::notFound};
  }
  // Ids only count up, so the id of a closed file is not handed out again and later calls with it
  // fail.
  const FileId id = nextId_++;
  open_[id] = Open{path, false, devices_.count(path) != 0, {}, 0};
  file = OpenedFile{id, devices_.count(path) != 0, regularFiles_ && devices_.count(path) == 0};
  log_.push_back("read " + path);
  return succeeded;
}

// A missing file is no error here, as the commit creates it. The old content stays readable until
// then.
HostResult MemoryFileHost::openForRewrite(const HostName& name, OpenedFile& file) {
  const std::string& path = name.path;
  if (directories_.count(path) != 0) return {HostError::isDirectory};
  if (!parentExists(path)) return {HostError::pathNotFound};
  if (readOnly_.count(path) != 0) return {HostError::accessDenied};
  // The file may be there under another spelling the listing would have
  // found: making a new one beside it would lose the old one's part.
  if (files_.count(path) == 0 && name.lookupFailure.failed()) return name.lookupFailure;
  const FileId id = nextId_++;
  open_[id] = Open{path, true, devices_.count(path) != 0, {}, 0};
  file = OpenedFile{id, devices_.count(path) != 0, regularFiles_ && devices_.count(path) == 0};
  log_.push_back("rewrite " + path);
  return succeeded;
}

HostResult MemoryFileHost::openDevice(Device device, bool forWriting, OpenedFile& file) {
  if (device != Device::keyboard && device != Device::screen && device != Device::console) {
    return {HostError::noDevice};
  }
  const FileId id = nextId_++;
  // Screen and console share one name. These names lack a leading slash, which keeps them apart
  // from absolute paths, and reading, writing and committing test for them.
  open_[id] = Open{device == Device::keyboard ? "KYBD:" : "SCRN:", forWriting, true, {}, 0};
  file = OpenedFile{id, true};
  return succeeded;
}

MemoryFileHost::Open* MemoryFileHost::findOpen(FileId file) {
  const auto found = open_.find(file);
  return found == open_.end() ? nullptr : &found->second;
}

HostResult MemoryFileHost::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  ++readCalls_;
  got = 0;
  Open* open = findOpen(file);
  if (open == nullptr) return {HostError::ioError};
  const std::string& bytes = open->path == "KYBD:" ? keyboard_ : files_.at(open->path);
  // With 10 bytes, position 8 and room for 512, 2 are available; the next read succeeds with a
  // count of 0, which marks the end. The clamp keeps the unsigned subtraction from wrapping if a
  // commit left fewer bytes than the position.
  const std::size_t available = bytes.size() - std::min(open->position, bytes.size());
  got = std::min(available, into.size());
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(open->position), got, into.begin());
  open->position += got;
  return succeeded;
}

HostResult MemoryFileHost::write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) {
  written = 0;
  ++writeCalls_;
  Open* open = findOpen(file);
  if (open == nullptr) return {HostError::ioError};
  // Screen output shows at once and can't be abandoned, unlike a file's pending bytes.
  if (open->path == "SCRN:") {
    screenOutput_.append(bytes.begin(), bytes.end());
  } else {
    open->pending.append(bytes.begin(), bytes.end());
  }
  written = bytes.size();
  return succeeded;
}

HostResult MemoryFileHost::closeReading(FileId file) {
  const auto found = open_.find(file);
  if (found == open_.end()) return {HostError::ioError};
  log_.push_back("close " + found->second.path);
  open_.erase(found);
  return succeeded;
}

HostResult MemoryFileHost::commitRewrite(FileId file) {
  const auto found = open_.find(file);
  if (found == open_.end()) return {HostError::ioError};
  if (found->second.path != "SCRN:") {
    // The whole content is replaced, so a rewrite with nothing written leaves an empty file.
    files_[found->second.path] = std::move(found->second.pending);
    log_.push_back("commit " + found->second.path);
  }
  // Erased last, because the steps above still use the record's path and bytes.
  open_.erase(found);
  return succeeded;
}

// Dropping the record discards the pending bytes and leaves the file map untouched; an unknown id
// is ignored.
void MemoryFileHost::abandonRewrite(FileId file) {
  const auto found = open_.find(file);
  if (found == open_.end()) return;
  log_.push_back("abandon " + found->second.path);
  open_.erase(found);
}

}  // namespace vexaro::platform
