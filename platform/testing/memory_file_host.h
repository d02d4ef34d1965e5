// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_host.h"

namespace vexaro::platform {

// A file host held in memory, for tests: files are byte strings under
// absolute paths (which are also its host names), and every open and
// replacement is logged, so a test can tell exactly which files a run
// touched and in which order. It keeps the contract of the real hosts
// (platform/file_host_contract_test.cc runs the same suite over all of them).
//
// It also knows what a power cut would leave, as a disk does: a file's bytes
// survive once the file is flushed, and a name made, renamed or removed once
// its directory is. Its door locks are kept apart from its files: taking one
// makes no lock file.
class MemoryFileHost : public FileHost {
 public:
  explicit MemoryFileHost(std::string currentDirectory = "/door");
  // A copy is a host of another event on the same machine: files of its own
  // (the same to begin with), the door locks shared. No assignment: it would
  // leave a lock the host held behind.
  MemoryFileHost(const MemoryFileHost& other);
  MemoryFileHost(MemoryFileHost&&) = default;
  MemoryFileHost& operator=(const MemoryFileHost&) = delete;
  MemoryFileHost& operator=(MemoryFileHost&&) = delete;
  // Lets go of the door's locks this host holds.
  ~MemoryFileHost() override;

  // Adds a file (and the directories above it).
  void addFile(const std::string& path, std::string bytes);
  void addDirectory(const std::string& path);
  // A file that reads as a character device: 1Ah is data there.
  void addCharacterDevice(const std::string& path, std::string bytes);
  void makeReadOnly(const std::string& path) { readOnly_.insert(path); }
  // A directory this host's user may not make files in (a POSIX directory
  // without its write bit for this user): a prepared file is refused there
  // with mayNotMakeFilesCode, and a lock file that is not there is neither
  // needed nor made (no lock, as on the real hosts).
  void makeUnwritable(const std::string& path) { unwritable_.insert(path); }

  // Who a file belongs to and what its mode allows, as a POSIX host keeps
  // them. A file added or made new is this host user's, with newFileMode; a
  // rewrite gives the prepared file the old file's, all three (this host's
  // user may give a file any owner and group, as root may).
  struct Status {
    std::uint32_t owner = thisUser;
    std::uint32_t group = thisGroup;
    std::uint32_t mode = newFileMode;
  };
  static constexpr std::uint32_t thisUser = 1000;
  static constexpr std::uint32_t thisGroup = 1000;
  static constexpr std::uint32_t anotherUser = 65534;
  // 0666 less a umask of 022.
  static constexpr std::uint32_t newFileMode = 0644;
  void setStatus(const std::string& path, Status status) { files_.at(path)->status = status; }
  Status statusOf(const std::string& path) const { return files_.at(path)->status; }
  // A file that another user made: the event does not take it for its own
  // where the owner tells (OwnFiles::asARewriteMakesThem).
  void makeForeign(const std::string& path) { files_.at(path)->status.owner = anotherUser; }
  // Gives the file `path` a second name, `link`: two names of one file, its
  // bytes, owner and mode shared.
  void addLink(const std::string& path, const std::string& link);
  // How many names the file `path` has.
  std::size_t linkCount(const std::string& path) const;

  // Which files the event takes for ones this run could have made, besides
  // being a regular file of one name: those with the owner, group and mode
  // a rewrite gives, as openOwnForReading's facts tell (the POSIX host's
  // rule, and the default), or any that a writer of the directory made,
  // telling nothing (the Windows host's, where the
  // directory's access list decides who writes and the owner tells nothing).
  enum class OwnFiles : std::uint8_t { asARewriteMakesThem, byAnyWriterOfTheDirectory };
  void setOwnFiles(OwnFiles rule) { ownFiles_ = rule; }
  // A directory that may be searched but not listed: an entry there is found
  // by its exact name only, and locate notes (accessDenied) that a part
  // could not be looked for otherwise.
  void makeUnlistable(const std::string& path) { unlistable_.insert(path); }
  // Makes this host one of another event on the same machine as far as the
  // door's lock goes: while either holds the lock of a directory, the other
  // waits for it (and each host still has files of its own). Call it before
  // either takes a lock.
  void shareDoorLocksWith(const MemoryFileHost& other) { doorLocks_ = other.doorLocks_; }
  // Puts another lock file in the place of the one in `directory`, as a
  // user who may write the directory could while an event holds its lock:
  // the lock held stays on the old file, and the new one's is free.
  void replaceLockFile(const std::string& directory);
  // Whether the files that are not devices open as regular files, which the
  // file layer reads and writes in large blocks. Off unless asked for, so
  // that a test sees the 512-byte buffer.
  void setRegularFiles(bool regular) { regularFiles_ = regular; }
  // What the keyboard device (KYBD:) reads.
  void setKeyboardInput(std::string bytes) { keyboard_ = std::move(bytes); }

  bool hasFile(const std::string& path) const { return files_.count(path) != 0; }
  const std::string& file(const std::string& path) const { return files_.at(path)->bytes; }
  // Every file by its path.
  std::map<std::string, std::string> files() const;
  // The machine as it comes back after a power cut now: the same
  // directories, and the files as far as they survive it; with
  // `unflushedLost` false, as if everything had reached the disk (a crash of
  // the program alone). No file is open there and no lock held.
  MemoryFileHost afterPowerCut(bool unflushedLost) const;
  // What was written to the screen devices (SCRN:, CONS:).
  const std::string& screenOutput() const { return screenOutput_; }
  // "read PATH", "rewrite PATH" (a prepared file made for PATH), "make PATH"
  // (a file of the event's own), "replace
  // PATH", "close PATH" (a file read), "remove PATH", "flush" (a directory).
  const std::vector<std::string>& log() const { return log_; }
  std::size_t openFileCount() const { return open_.size(); }
  std::size_t readCalls() const { return readCalls_; }
  std::size_t writeCalls() const { return writeCalls_; }
  // How many times a lock was tried.
  int doorLocks() const { return doorLockCalls_; }

  // The entry names of a directory, "." and ".." left out, in byte order.
  HostError listDirectory(const std::string& path, std::vector<std::string>& names) const;

  // Drive C only; its root is "/".
  bool hasDrive(char letter) override { return letter == 'C'; }
  HostResult locate(const text::DosName& name, HostName& found) override;
  HostResult locateBeside(const HostName& name, std::string_view entry, HostName& found) override;
  HostResult openForReading(const HostName& name, OpenedFile& file) override;
  HostResult openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) override;
  HostResult openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) override;
  // A file of the event's own: this host user's, mode 0644.
  HostResult openOwnFile(const HostName& name, OpenedFile& file) override;
  HostResult openDevice(Device device, bool forWriting, OpenedFile& file) override;
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  HostResult flush(FileId file) override;
  HostResult close(FileId file) override;
  HostResult replace(const HostName& replacement, const HostName& target) override;
  HostResult remove(const HostName& name) override;
  HostResult flushDirectory(const HostName& name) override;
  // The lock of the lock file's directory; held by a host that shares the
  // door locks, it is a lockConflict. The lock file itself is not made, but
  // an entry that stands under its name must be one the real hosts take: a
  // regular file of one name that none but its owner may open (under
  // OwnFiles::byAnyWriterOfTheDirectory, whatever its mode).
  HostResult tryLock(const HostName& lockFile, OpenedFile& lock) override;
  // This host's replace is one rename: it leaves no backup.
  HostResult putBackStranded(const HostName&) override { return {HostError::notFound}; }
  // Whether this host holds a door's lock now.
  bool holdsDoorLock() const;
  // A host in memory has no words of its own.
  std::size_t describe(std::int32_t, std::span<char>) override { return 0; }

 private:
  // A file's bytes, and those of them a power cut leaves.
  struct Contents {
    std::string bytes;
    std::string flushed;
    Status status = {};
  };
  struct Open {
    std::string path;           // the file read, or the one a rewrite replaces
    bool writing = false;
    bool device = false;
    std::string prepared;       // a rewrite's prepared file
    std::shared_ptr<Contents> contents;
    std::size_t position = 0;   // reading
    std::string lockedDirectory;  // a door lock's: its lock file's key in DoorLocks
  };
  struct DoorLocks;
  Open* findOpen(FileId file);
  bool parentExists(const std::string& path) const;
  static std::vector<std::string> partsOf(const std::string& path);
  static std::string joinedPath(const std::vector<std::string>& parts);
  std::string chooseEntry(const std::string& directory, const std::string& part, text::NameKind kind,
                          HostResult& lookupFailure) const;
  // A name made, renamed or removed.
  void rename(const std::string& from, const std::string& to);
  void removeEntry(const std::string& path);
  void unlockAll();
  // Opens the file `path`, which is there, for reading.
  HostResult openFile(const std::string& path, OpenedFile& file);
  // Whether what stands under `path` may be taken for a file this run made
  // as a rewrite of `model` makes one.
  OwnerFacts ownerFactsOf(const std::string& path, const HostName* model) const;

  std::string currentDirectory_;
  std::map<std::string, std::shared_ptr<Contents>> files_;
  // The names a power cut leaves: those of files_ when their directories
  // were last flushed.
  std::map<std::string, std::shared_ptr<Contents>> flushedNames_;
  std::set<std::string> changedDirectories_;
  std::set<std::string> directories_;
  std::set<std::string> devices_;
  std::set<std::string> readOnly_;
  std::set<std::string> unwritable_;
  std::set<std::string> unlistable_;
  OwnFiles ownFiles_ = OwnFiles::asARewriteMakesThem;
  std::map<FileId, Open> open_;
  FileId nextId_ = 3;
  std::vector<std::string> log_;
  std::string keyboard_;
  std::string screenOutput_;
  bool regularFiles_ = false;
  std::shared_ptr<DoorLocks> doorLocks_;
  int doorLockCalls_ = 0;
  std::size_t readCalls_ = 0;
  std::size_t writeCalls_ = 0;
};

}  // namespace vexaro::platform
