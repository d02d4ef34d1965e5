// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>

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
  // What a refused identity makes of every file.
  HostResult refused() const;

  // The host holds its descriptors as plain numbers and closes them itself
  // (here, at commitRewrite and at abandonRewrite), so that this header
  // needs none of the POSIX files' own helpers.

  // A file open for writing: a rewrite of a disk file, with its directory
  // held open until the commit, or a device or pipe written straight through
  // (no directory, -1, and no temporary file).
  struct Written {
    int directory = -1;
    std::string temporaryName;
    std::string targetName;
    int pendingSlot = -1;  // where the signal handler finds the temporary file
  };
  std::map<FileId, Written> written_;
  int currentDirectory_ = -1;  // where relative names start; -1 when it could not be opened
  int currentDirectoryError_ = 0;
  int doorLock_ = -1;
  int refusal_ = 0;  // why the door owner's identity could not be taken
};

}  // namespace vexaro::platform
