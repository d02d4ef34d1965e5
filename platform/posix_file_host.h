// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/file_host.h"

namespace vexaro::platform {

// The host layer on a POSIX system. Names are found from the current
// directory's descriptor (or the root's) and every file is reached relative
// to the descriptor of its directory, so the current directory may be as deep
// as the host allows and no absolute path is ever spelled out. Symbolic links
// are followed by hand, one at a time, so that the rules below hold for each.
//
// A rewrite goes to a temporary file made exclusively in the target's
// directory, named "." + the target's name + ".new" (a leftover of that name
// from an event that was killed is removed first). It is made with the old
// file's mode and gets its extended attributes (its ACL among them), its
// group and, where the process may set it, its owner. Committing flushes it
// and renames it over the target, so the target is always either wholly old
// or wholly new. SIGTERM and SIGHUP remove the temporary files of the
// rewrites in progress before the process ends.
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
  // lockDoor too), so the run fails before it has opened anything. Does
  // nothing for other users or a current directory root owns.
  bool takeDoorOwnersIdentity();

  // Drive C only: its root is the host's "/".
  bool hasDrive(char letter) override { return letter == 'C'; }
  HostResult locate(const text::DosName& name, HostName& found) override;
  HostResult openForReading(const HostName& name, OpenedFile& file) override;
  HostResult openForRewrite(const HostName& name, OpenedFile& file) override;
  HostResult openDevice(Device device, bool forWriting, OpenedFile& file) override;
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override;
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  HostResult closeReading(FileId file) override;
  HostResult commitRewrite(FileId file) override;
  void abandonRewrite(FileId file) override;
  HostResult lockDoor(int waitSeconds) override;
  std::size_t describe(std::int32_t nativeCode, std::span<char> into) override;

 private:
  // A descriptor closed when it goes.
  class Descriptor {
   public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

   private:
    int fd_ = -1;
  };

  // Where a host name leads once its links are followed: the directory that
  // holds the last entry, that entry, and what it is.
  struct Place {
    Descriptor directory;
    int borrowedDirectory = -1;  // the current directory's, when `directory` is not open
    std::string entry;
    bool exists = false;
    struct stat info {};
    int directoryFd() const { return directory ? directory.get() : borrowedDirectory; }
  };

  // What a refused identity makes of every file.
  HostResult refused() const;
  HostResult reach(const std::string& path, Place& place);
  bool mayFollowLink(int directory, const struct stat& link) const;
  // The entry of `directory` that a DOS name part stands for; notes in
  // `lookupFailure` (when still none) why the directory could not be listed.
  std::string entryFor(int directory, const std::string& part, HostResult& lookupFailure);

  // A file open for writing: a rewrite of a disk file, or a device or pipe
  // written straight through (no directory, no temporary file).
  struct Written {
    Descriptor directory;
    std::string temporaryName;
    std::string targetName;
    int pendingSlot = -1;  // where the signal handler finds the temporary file
  };
  std::map<FileId, Written> written_;
  Descriptor currentDirectory_;
  int currentDirectoryError_ = 0;
  Descriptor doorLock_;
  int refusal_ = 0;  // why the door owner's identity could not be taken
};

// errno as a HostError; the one place where the host's codes get a meaning.
HostError hostErrorFromErrno(int error);

// Writes all of `bytes` to `fd`, retrying after signals; gives up quietly
// when the descriptor refuses them (a closed pipe, say).
void writeAllTo(int fd, std::string_view bytes);

// Makes SIGTERM and SIGHUP (where they are not ignored) remove the temporary
// files of the rewrites in progress and put the terminal back before the
// process ends by the signal. Safe to call more than once.
void catchTerminationSignals();
// Removes the temporary files of the rewrites in progress; async-signal-safe.
void removePendingTemporaries() noexcept;

}  // namespace vexaro::platform
