// SPDX-License-Identifier: MIT
#include "platform/testing/memory_file_host.h"

#include <algorithm>
#include <iterator>
#include <mutex>

namespace vexaro::platform {
namespace {

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string inDirectory(const std::string& directory, std::string_view entry) {
  return (directory == "/" ? "/" : directory + "/") + std::string(entry);
}

}  // namespace

// The door locks of one machine: which host holds the lock of each directory.
// The hosts sharing them may run in threads of their own, as two events do.
struct MemoryFileHost::DoorLocks {
  std::mutex mutex;
  // By the lock file: its directory, and how often it was replaced there.
  std::map<std::string, const MemoryFileHost*> holders;
  std::map<std::string, int> replacements;
  std::string keyOf(const std::string& directory) {
    return directory + '#' + std::to_string(replacements[directory]);
  }
};

void MemoryFileHost::replaceLockFile(const std::string& directory) {
  const std::lock_guard<std::mutex> hold(doorLocks_->mutex);
  ++doorLocks_->replacements[directory];
}

MemoryFileHost::MemoryFileHost(std::string currentDirectory)
    : currentDirectory_(std::move(currentDirectory)), doorLocks_(std::make_shared<DoorLocks>()) {
  addDirectory(currentDirectory_);
}

MemoryFileHost::MemoryFileHost(const MemoryFileHost& other)
    : currentDirectory_(other.currentDirectory_),
      changedDirectories_(other.changedDirectories_),
      directories_(other.directories_),
      devices_(other.devices_),
      readOnly_(other.readOnly_),
      unwritable_(other.unwritable_),
      unlistable_(other.unlistable_),
      ownFiles_(other.ownFiles_),
      nextId_(other.nextId_),
      log_(other.log_),
      keyboard_(other.keyboard_),
      screenOutput_(other.screenOutput_),
      regularFiles_(other.regularFiles_),
      doorLocks_(other.doorLocks_),
      doorLockCalls_(other.doorLockCalls_),
      readCalls_(other.readCalls_),
      writeCalls_(other.writeCalls_) {
  // Files of its own: a name that stands for one file in both of the
  // other's views of it stands for one file here too.
  std::map<const Contents*, std::shared_ptr<Contents>> copies;
  auto copyOf = [&](const std::shared_ptr<Contents>& contents) -> std::shared_ptr<Contents> {
    if (!contents) return nullptr;
    std::shared_ptr<Contents>& copy = copies[contents.get()];
    if (!copy) copy = std::make_shared<Contents>(*contents);
    return copy;
  };
  for (const auto& [path, contents] : other.files_) files_[path] = copyOf(contents);
  for (const auto& [path, contents] : other.flushedNames_) flushedNames_[path] = copyOf(contents);
  for (const auto& [id, open] : other.open_) {
    if (!open.lockedDirectory.empty()) continue;  // the other's lock is not this one's
    Open copy = open;
    copy.contents = copyOf(open.contents);
    open_[id] = std::move(copy);
  }
}

std::map<std::string, std::string> MemoryFileHost::files() const {
  std::map<std::string, std::string> bytes;
  for (const auto& [path, contents] : files_) bytes[path] = contents->bytes;
  return bytes;
}

MemoryFileHost MemoryFileHost::afterPowerCut(bool unflushedLost) const {
  MemoryFileHost machine(currentDirectory_);
  machine.directories_ = directories_;
  machine.devices_ = devices_;
  machine.readOnly_ = readOnly_;
  machine.unwritable_ = unwritable_;
  machine.unlistable_ = unlistable_;
  machine.ownFiles_ = ownFiles_;
  machine.regularFiles_ = regularFiles_;
  machine.keyboard_ = keyboard_;
  // A file keeps its names, owner and mode: the journal of the file system
  // holds them with the names.
  std::map<const Contents*, std::shared_ptr<Contents>> survivors;
  for (const auto& [path, contents] : unflushedLost ? flushedNames_ : files_) {
    std::shared_ptr<Contents>& survivor = survivors[contents.get()];
    if (!survivor) {
      const std::string& bytes = unflushedLost ? contents->flushed : contents->bytes;
      survivor = std::make_shared<Contents>(Contents{bytes, bytes, contents->status});
    }
    machine.addDirectory(parentOf(path));
    machine.files_[path] = survivor;
    machine.flushedNames_[path] = survivor;
  }
  return machine;
}

void MemoryFileHost::rename(const std::string& from, const std::string& to) {
  files_[to] = files_.at(from);
  files_.erase(from);
  changedDirectories_.insert(parentOf(from));
  changedDirectories_.insert(parentOf(to));
}

void MemoryFileHost::removeEntry(const std::string& path) {
  files_.erase(path);
  changedDirectories_.insert(parentOf(path));
}

MemoryFileHost::~MemoryFileHost() {
  if (!doorLocks_) return;  // moved from
  unlockAll();
}

void MemoryFileHost::unlockAll() {
  const std::lock_guard<std::mutex> hold(doorLocks_->mutex);
  for (auto at = doorLocks_->holders.begin(); at != doorLocks_->holders.end();) {
    at = at->second == this ? doorLocks_->holders.erase(at) : std::next(at);
  }
}

bool MemoryFileHost::holdsDoorLock() const {
  const std::lock_guard<std::mutex> hold(doorLocks_->mutex);
  return std::any_of(doorLocks_->holders.begin(), doorLocks_->holders.end(),
                     [this](const auto& holder) { return holder.second == this; });
}

HostResult MemoryFileHost::tryLock(const HostName& lockFile, OpenedFile& lock) {
  lock = {};
  const std::string directory = parentOf(lockFile.path);
  // Asked again for a lock it holds: whether the lock file is still the one
  // locked. Not another try of the lock.
  for (const auto& [id, open] : open_) {
    if (open.lockedDirectory.empty() || parentOf(open.path) != directory) continue;
    const std::lock_guard<std::mutex> hold(doorLocks_->mutex);
    if (open.lockedDirectory != doorLocks_->keyOf(directory)) return {HostError::accessDenied};
    lock.id = id;
    return succeeded;
  }
  ++doorLockCalls_;
  if (directories_.count(directory) == 0) return {HostError::pathNotFound};
  if (directories_.count(lockFile.path) != 0) return {HostError::accessDenied};
  // A lock file that stands as a file of its own (a test put it there) is
  // told as the POSIX host tells one, or, by the Windows rule, refused with
  // a second name.
  OwnerFacts facts;
  if (files_.count(lockFile.path) != 0) {
    if (devices_.count(lockFile.path) != 0) return {HostError::accessDenied};
    if (ownFiles_ == OwnFiles::asARewriteMakesThem) {
      facts = ownerFactsOf(lockFile.path, nullptr);
    } else if (linkCount(lockFile.path) != 1) {
      return {HostError::accessDenied};
    }
  }
  const std::lock_guard<std::mutex> hold(doorLocks_->mutex);
  const std::string key = doorLocks_->keyOf(directory);
  const auto holder = doorLocks_->holders.find(key);
  if (holder != doorLocks_->holders.end() && holder->second != this) return {HostError::lockConflict};
  doorLocks_->holders[key] = this;
  lock.id = nextId_++;
  lock.owners = facts;
  Open& open = open_[lock.id];
  open.path = lockFile.path;
  open.lockedDirectory = key;
  return succeeded;
}

void MemoryFileHost::addDirectory(const std::string& path) {
  for (std::string at = path; directories_.insert(at).second && at != "/";) at = parentOf(at);
}

void MemoryFileHost::addFile(const std::string& path, std::string bytes) {
  addDirectory(parentOf(path));
  auto contents = std::make_shared<Contents>(Contents{bytes, bytes, {}});
  files_[path] = contents;
  flushedNames_[path] = std::move(contents);
}

void MemoryFileHost::addLink(const std::string& path, const std::string& link) {
  addDirectory(parentOf(link));
  files_[link] = files_.at(path);
  flushedNames_[link] = files_.at(path);
}

std::size_t MemoryFileHost::linkCount(const std::string& path) const {
  const auto found = files_.find(path);
  if (found == files_.end()) return 0;
  return static_cast<std::size_t>(std::count_if(files_.begin(), files_.end(), [&](const auto& entry) {
    return entry.second == found->second;
  }));
}

void MemoryFileHost::addCharacterDevice(const std::string& path, std::string bytes) {
  addFile(path, std::move(bytes));
  devices_.insert(path);
}

bool MemoryFileHost::parentExists(const std::string& path) const { return directories_.count(parentOf(path)) != 0; }

HostResult MemoryFileHost::locate(const text::DosName& name, HostName& found) {
  std::vector<std::string> below = name.fromRoot ? std::vector<std::string>() : partsOf(currentDirectory_);
  HostResult lookupFailure;
  bool exact = true;  // every part found by its own name
  for (std::size_t index = 0; index < name.parts.size(); ++index) {
    const std::string& part = name.parts[index];
    if (part == "..") {
      if (below.empty()) return {HostError::badName};
      below.pop_back();
      continue;
    }
    below.push_back(chooseEntry(joinedPath(below), part, name.kindOfPart(index), lookupFailure));
    exact = exact && below.back() == part;
  }
  found.path = joinedPath(below);
  found.identity.clear();  // the path alone tells files apart: it is absolute, its climbs resolved
  found.lookupFailure = lookupFailure;
  // As the real hosts see it on their way: no file here is a symbolic link.
  found.seenAsPlainFile = exact && !name.parts.empty() && name.parts.back() != ".." && files_.count(found.path) != 0 &&
                          devices_.count(found.path) == 0;
  return succeeded;
}

std::vector<std::string> MemoryFileHost::partsOf(const std::string& path) {
  std::vector<std::string> parts;  // the parts below "/"
  for (std::size_t start = 1; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string MemoryFileHost::joinedPath(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += "/" + part;
  return joined.empty() ? std::string("/") : joined;
}

// The entry of the directory that a DOS name's part names: the exact name
// first, taken without listing, else the one the real hosts would choose.
// The first listing that fails is kept as the lookup's failure.
std::string MemoryFileHost::chooseEntry(const std::string& directory, const std::string& part, text::NameKind kind,
                                        HostResult& lookupFailure) const {
  const std::string asGiven = (directory == "/" ? "/" : directory + "/") + part;
  if (files_.count(asGiven) != 0 || directories_.count(asGiven) != 0) return part;
  text::EntryChooser chooser(part, kind);
  std::vector<std::string> entries;
  const HostError listed = listDirectory(directory, entries);
  for (const std::string& entry : entries) chooser.consider(entry);
  // A directory that is not there is no failure of the lookup: the open reports it.
  if (listed != HostError::none && listed != HostError::pathNotFound && !lookupFailure.failed()) {
    lookupFailure = {listed};
  }
  return chooser.chosen().value_or(part);
}

HostResult MemoryFileHost::locateBeside(const HostName& name, std::string_view entry, HostName& found) {
  // No file here is a link: a file lies where its name says.
  if (!parentExists(name.path)) return {HostError::pathNotFound};
  found = HostName{entry.empty() ? name.path : inDirectory(parentOf(name.path), entry)};
  found.directory = parentOf(name.path);
  return succeeded;
}

HostError MemoryFileHost::listDirectory(const std::string& path, std::vector<std::string>& names) const {
  names.clear();
  if (directories_.count(path) == 0) return HostError::pathNotFound;
  if (unlistable_.count(path) != 0) return HostError::accessDenied;
  const std::string prefix = path == "/" ? "/" : path + "/";
  auto addChild = [&](const std::string& entry) {
    if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
        entry.find('/', prefix.size()) == std::string::npos) {
      names.push_back(entry.substr(prefix.size()));
    }
  };
  for (const auto& [filePath, contents] : files_) addChild(filePath);
  for (const std::string& directory : directories_) addChild(directory);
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
  return openFile(path, file);
}

HostResult MemoryFileHost::openFile(const std::string& path, OpenedFile& file) {
  const FileId id = nextId_++;
  open_[id] = Open{path, false, devices_.count(path) != 0, {}, files_.at(path), 0, {}};
  file = OpenedFile{id, devices_.count(path) != 0, regularFiles_ && devices_.count(path) == 0};
  log_.push_back("read " + path);
  return succeeded;
}

HostResult MemoryFileHost::openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) {
  const std::string& path = name.path;
  // A directory is no file of this run's either: refused, as the real hosts refuse it.
  if (directories_.count(path) != 0) return {HostError::accessDenied};
  if (!parentExists(path)) return {HostError::pathNotFound};
  if (files_.count(path) == 0) return {HostError::notFound};
  if (devices_.count(path) != 0) return {HostError::accessDenied};
  // The Windows rule: the directory's access list decides who writes, and
  // the host refuses a second name itself.
  if (ownFiles_ == OwnFiles::byAnyWriterOfTheDirectory) {
    return linkCount(path) == 1 ? openFile(path, file) : HostResult{HostError::accessDenied};
  }
  const HostResult opened = openFile(path, file);
  file.owners = ownerFactsOf(path, model);
  return opened;
}

OwnerFacts MemoryFileHost::ownerFactsOf(const std::string& path, const HostName* model) const {
  // One user's door, in a directory of its own that only it may write; a
  // rewrite gives the old file's owner, group and mode.
  const Status made = files_.at(path)->status;
  OwnerFacts facts;
  facts.told = true;
  facts.links = static_cast<std::uint32_t>(linkCount(path));
  facts.owner = made.owner;
  facts.group = made.group;
  facts.mode = made.mode;
  facts.directoryOwner = thisUser;
  facts.directoryGroup = thisGroup;
  facts.directoryMode = 0755;
  facts.runUser = thisUser;
  facts.rewriteKeepsOwner = true;
  facts.newFileGroup = thisGroup;
  facts.newFileMode = newFileMode;
  if (model != nullptr && files_.count(model->path) != 0 && devices_.count(model->path) == 0) {
    const Status wanted = files_.at(model->path)->status;
    facts.hasModel = true;
    facts.modelOwner = wanted.owner;
    facts.modelGroup = wanted.group;
    facts.modelMode = wanted.mode;
    facts.runMayGiveModelGroup = wanted.group == thisGroup;
  }
  return facts;
}

HostResult MemoryFileHost::openOwnFile(const HostName& name, OpenedFile& file) {
  const std::string& path = name.path;
  if (!parentExists(path)) return {HostError::pathNotFound};
  if (files_.count(path) != 0 || directories_.count(path) != 0) return {HostError::accessDenied};
  const FileId id = nextId_++;
  Open& open = open_[id] = Open{path, true, false, path, std::make_shared<Contents>(), 0, {}};
  files_[path] = open.contents;
  changedDirectories_.insert(parentOf(path));
  file = OpenedFile{id, false, regularFiles_, true};
  log_.push_back("make " + path);
  return succeeded;
}

HostResult MemoryFileHost::openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) {
  const std::string& path = target.path;
  // As on the POSIX host: what stands under the prepared name (a directory's
  // ".." always does) refuses it before the target is looked at, and a
  // directory this user may not make files in refuses it for that.
  const bool mayMakeFiles = unwritable_.count(parentOf(prepared.path)) == 0;
  const bool stands = files_.count(prepared.path) != 0 || directories_.count(prepared.path) != 0 ||
                      prepared.path.ends_with("/..");
  const HostResult refused{HostError::accessDenied, mayMakeFiles ? 0 : mayNotMakeFilesCode};
  if (stands) return refused;
  if (directories_.count(path) != 0) return {HostError::isDirectory};
  if (!parentExists(path)) return {HostError::pathNotFound};
  if (readOnly_.count(path) != 0) return {HostError::accessDenied};
  // The file may be there under another spelling the listing would have
  // found: making a new one beside it would lose the old one's part.
  if (files_.count(path) == 0 && target.lookupFailure.failed()) return target.lookupFailure;
  const FileId id = nextId_++;
  const bool device = devices_.count(path) != 0;
  if (!device && !mayMakeFiles) return refused;
  Open& open = open_[id] = Open{path, true, device, {}, nullptr, 0, {}};
  if (device) {
    open.contents = files_.at(path);  // written straight through
  } else {
    open.prepared = prepared.path;
    open.contents = std::make_shared<Contents>();
    if (files_.count(path) != 0) open.contents->status = files_.at(path)->status;
    files_[open.prepared] = open.contents;
    changedDirectories_.insert(parentOf(open.prepared));
  }
  file = OpenedFile{id, device, regularFiles_ && !device, !device};
  log_.push_back("rewrite " + path);
  return succeeded;
}

HostResult MemoryFileHost::openDevice(Device device, bool forWriting, OpenedFile& file) {
  if (device != Device::keyboard && device != Device::screen && device != Device::console) {
    return {HostError::noDevice};
  }
  const FileId id = nextId_++;
  open_[id] = Open{device == Device::keyboard ? "KYBD:" : "SCRN:", forWriting, true, {}, nullptr, 0, {}};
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
  const std::string& bytes = open->path == "KYBD:" ? keyboard_ : open->contents->bytes;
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
  if (open->path == "SCRN:") {
    screenOutput_.append(bytes.begin(), bytes.end());
  } else {
    open->contents->bytes.append(bytes.begin(), bytes.end());
  }
  written = bytes.size();
  return succeeded;
}

HostResult MemoryFileHost::flush(FileId file) {
  Open* open = findOpen(file);
  if (open == nullptr) return {HostError::ioError};
  if (open->contents) open->contents->flushed = open->contents->bytes;
  return succeeded;
}

HostResult MemoryFileHost::close(FileId file) {
  const auto found = open_.find(file);
  if (found == open_.end()) return {HostError::ioError};
  const Open& open = found->second;
  if (!open.lockedDirectory.empty()) {
    const std::lock_guard<std::mutex> hold(doorLocks_->mutex);
    doorLocks_->holders.erase(open.lockedDirectory);
  } else if (!open.writing) {
    log_.push_back("close " + open.path);
  } else if (open.device && open.contents) {
    open.contents->flushed = open.contents->bytes;  // its bytes have gone out already
  }
  open_.erase(found);
  return succeeded;
}

HostResult MemoryFileHost::flushDirectory(const HostName& name) {
  const std::string directory = parentOf(name.path);
  if (directories_.count(directory) == 0) return {HostError::pathNotFound};
  if (changedDirectories_.erase(directory) != 0) {
    auto inIt = [&](const std::string& path) { return parentOf(path) == directory && path != directory; };
    std::erase_if(flushedNames_, [&](const auto& entry) { return inIt(entry.first); });
    for (const auto& [path, contents] : files_) {
      if (inIt(path)) flushedNames_[path] = contents;
    }
  }
  log_.push_back("flush");
  return succeeded;
}

HostResult MemoryFileHost::replace(const HostName& replacement, const HostName& target) {
  if (files_.count(replacement.path) == 0) return {HostError::notFound};
  if (directories_.count(target.path) != 0) return {HostError::isDirectory};
  rename(replacement.path, target.path);
  log_.push_back("replace " + target.path);
  return succeeded;
}

HostResult MemoryFileHost::remove(const HostName& name) {
  if (directories_.count(name.path) != 0) return {HostError::isDirectory};
  if (files_.count(name.path) == 0) return {HostError::notFound};
  removeEntry(name.path);
  log_.push_back("remove " + name.path);
  return succeeded;
}

}  // namespace vexaro::platform
