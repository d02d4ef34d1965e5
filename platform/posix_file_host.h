// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/file_host.h"
#include "platform/posix_descriptor.h"

namespace vexaro::platform {

struct Place;

// The host layer on a POSIX system. Names are found from the current
// directory's descriptor (or the root's) and every file is reached relative
// to the descriptor of its directory, so the current directory may be as deep
// as the host allows and no absolute path is ever spelled out. Symbolic links
// are followed by hand, one at a time, so that the rules below hold for each.
//
// A prepared file is made exclusively under the name it is given (beside its
// target), with the target's mode, and gets its extended attributes (its ACL
// among them), its group and, where the process may set it, its owner.
// Replacing renames it over the target, so the target is always either
// wholly old or wholly new. SIGTERM, SIGHUP and the other signals that end
// the process remove the prepared files still open before it ends.
//
// The door's lock is a write lock (fcntl) on the event's own lock file,
// ".vexaro-event.lock", in each directory whose files the run replaces. It
// is made once, with read and write for those who may write the directory
// and nothing for anyone else, and never removed; one that is not a regular
// file of one link, or that others may open, is refused.
class PosixFileHost final : public FileHost {
 public:
  PosixFileHost();
  PosixFileHost(const PosixFileHost&) = delete;
  PosixFileHost& operator=(const PosixFileHost&) = delete;
  ~PosixFileHost() override;

  // Root in a current directory that another user owns takes that user's
  // groups, group and user (in that order, each checked), so that every open,
  // link and rename is checked with the door user's rights. False when they
  // could not be taken: the host then refuses every file (accessDenied, and
  // tryLock too), so the run fails before it has opened anything. Does
  // nothing for other users or a current directory root owns.
  bool takeDoorOwnersIdentity();

  // Drive C only: its root is the host's "/".
  bool hasDrive(char letter) override { return letter == 'C'; }
  HostResult locate(const text::DosName& name, HostName& found) override;
  HostResult locateBeside(const HostName& name, std::string_view entry, HostName& found) override;
  HostResult openForReading(const HostName& name, OpenedFile& file) override;
  HostResult openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) override;
  HostResult openPrepared(const HostName& target, const HostName& prepared, OpenedFile& file) override;
  HostResult openOwnFile(const HostName& name, OpenedFile& file) override;
  HostResult openDevice(Device device, bool forWriting, OpenedFile& file) override;
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  HostResult flush(FileId file) override;
  HostResult close(FileId file) override;
  HostResult replace(const HostName& replacement, const HostName& target) override;
  HostResult remove(const HostName& name) override;
  HostResult flushDirectory(const HostName& name) override;
  HostResult tryLock(const HostName& lockFile, OpenedFile& lock) override;
  // This host's replace is one rename: it leaves no backup.
  HostResult putBackStranded(const HostName&) override { return {HostError::notFound}; }
  std::size_t describe(std::int32_t nativeCode, std::span<char> into) override;

  // A regular file being read: where the next read starts, and where the
  // data there ends before a hole (as far as the host has looked).
  struct Reading {
    off_t position = 0;
    off_t dataEnd = 0;
  };

 private:
  // What a refused identity makes of every file.
  HostResult refused() const;
  // The C library's words for `error`, as describe gives them.
  static std::size_t describeErrno(int error, std::span<char> into);
  // Walks a host path to its place from the current directory (posix_internal.h's reach).
  HostResult reachPlace(const std::string& path, Place& place, bool followLastLink = true) const;
  // Why the file at `place`, as `info` shows it (by its name, or through
  // the descriptor that opened it), is no file a run may open: 0 when it
  // may be, EISDIR for a directory, EACCES for one refused (a block device,
  // a FIFO, a socket, the held lock file, a character device other than the
  // system's own, a second name of a file where others may make names).
  int refusalOf(const Place& place, const struct stat& info) const;
  // Opens the file at `place`, which exists, with `access` (O_RDONLY or
  // O_WRONLY), never waiting and never following a link, refusing what
  // refusalOf refuses before the open and after it; `place.info` then tells
  // what was opened.
  HostResult openPlace(Place& place, int access, Descriptor& fd) const;
  // Takes a file just made (rewrite's NewTemporary) into the files open for writing.
  template <typename Made>
  void keepWritten(Made& made, OpenedFile& file);
  // Whether `info` is of a lock file this host holds the door's lock on: no
  // door file may lead there, as closing it would let go of the lock.
  bool isHeldLockFile(const struct stat& info) const;

  // A file open for writing: a prepared file, with its directory held open
  // while it is, or a device or pipe written straight through (no directory).
  struct Written {
    Descriptor directory;
    std::string preparedName;
    int pendingSlot = -1;  // where the signal handler finds the prepared file
  };
  std::map<FileId, Written> written_;
  std::map<FileId, Reading> reading_;
  Descriptor currentDirectory_;  // where relative names start; none when it could not be opened
  int currentDirectoryError_ = 0;
  // The current directory as locateBeside last looked at it: its device and
  // inode stay what they are while its descriptor is open, so it is looked
  // at once.
  bool currentDirectorySeen_ = false;
  struct stat currentDirectoryInfo_ {};
  // The door's owner whose identity could not be taken, for the words of
  // the refusal, which are made when it is reported and may not allocate.
  struct Owner {
    uid_t uid = 0;
    bool hasName = false;
    char name[32] = {};
    std::size_t nameLength = 0;
  };
  Owner owner_;
  // The door's locks: each lock file, open, and what tells it from other
  // files; closing it lets go of the lock.
  struct HeldLock {
    Descriptor file;
    dev_t device;
    ino_t inode;
    // Where its name lies: the directory's numbers and the entry.
    dev_t directoryDevice;
    ino_t directoryInode;
    std::string entry;
  };
  std::vector<HeldLock> doorLocks_;
  int refusal_ = 0;  // why the door owner's identity could not be taken
};

}  // namespace vexaro::platform
