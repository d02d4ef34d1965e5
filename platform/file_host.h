// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/host_result.h"
#include "text/dos_name.h"

namespace vexaro::platform {

using FileId = int;

// A DOS name as the host found it, in the host's own spelling. The file layer
// compares it (two names of one file give the same one) and shows it in
// messages; only the host that made it takes it apart.
struct HostName {
  std::string path;
  // How the host tells one file from another where the spelling cannot (the
  // same directory reached from the current one and from the root); empty:
  // the spelling does.
  std::string identity = {};
  // What tells the directory that holds the entry from every other, for
  // comparing only; filled by locateBeside, which follows the links first.
  std::string directory = {};
  // Why a part of the name could not be looked for among its directory's
  // entries (a directory that cannot be listed); none when every part was.
  // A file that is not there by the name as given must then not be made.
  HostResult lookupFailure = {};
  // Where the file is missing because a replace that was cut off half way
  // left its old content under a backup name alone (a host whose replace
  // passes the old file through one): that name, as `path` spells it; empty
  // otherwise, and always on a host that keeps no backups. putBackStranded
  // puts it back; nothing else does.
  std::string strandedBackup = {};
  // What locate saw of the file as it looked for it: every part found by its
  // exact name, none a symbolic link, and the last an ordinary file (which
  // may still be one that an open refuses: another's, or a second name). False
  // where the host did not look, or saw anything else (missing, a directory,
  // a device, a link): then only opening the file tells whether it is there.
  // A fact of that moment, which the file may have changed since.
  bool seenAsPlainFile = false;
  bool operator==(const HostName& other) const {
    return identity.empty() && other.identity.empty() ? path == other.path : identity == other.identity;
  }
};

// What a host can tell of who made a file it opened as one of the event's
// own and who may change it: the facts by which the transaction decides
// whether this run may trust it. A host that keeps no owners and modes that
// tell (Windows, where the directory's access list decides who writes)
// tells none, and opens only what a writer of the directory could make.
struct OwnerFacts {
  bool told = false;  // the rest is filled in
  std::uint32_t links = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;  // the permission bits, 07777 of them
  // An access list entry gives a named user or group a right.
  bool listNamesOthers = false;
  // The directory that holds the entry.
  std::uint32_t directoryOwner = 0;
  std::uint32_t directoryGroup = 0;
  std::uint32_t directoryMode = 0;
  // The file's owner is a member of the directory's group (told where that
  // could decide: another user's file in a directory its group may write).
  bool ownerInDirectoryGroup = false;
  // This run, there: its user, whether its rewrite gives a file the old
  // file's owner (root's does), the group and the mode bits a new file gets.
  std::uint32_t runUser = 0;
  bool rewriteKeepsOwner = false;
  std::uint32_t newFileGroup = 0;
  std::uint32_t newFileMode = 0;
  // The file whose prepared file it would be, where one was given and is
  // there, and whether this run may give a file its group.
  bool hasModel = false;
  std::uint32_t modelOwner = 0;
  std::uint32_t modelGroup = 0;
  std::uint32_t modelMode = 0;
  bool modelListNamesOthers = false;
  bool runMayGiveModelGroup = false;
};

struct OpenedFile {
  FileId id = -1;
  bool isCharacterDevice = false;
  // An ordinary file on a disk, which holds the same bytes whatever the size
  // of the reads and writes; a pipe's reader or a device may see each one.
  bool isRegularFile = false;
  // A prepared file, whose content waits under its own name until it is
  // put in the place of its target; false for a device or a pipe, which a
  // rewrite writes straight through.
  bool isPrepared = false;
  // Filled by openOwnForReading and tryLock alone.
  OwnerFacts owners = {};
};

// The named devices a file name can stand for.
enum class Device : std::uint8_t { keyboard, screen, console, com1, com2, lpt1, lpt2, lpt3 };

// What the file layer needs of its host: what a directory offers, one
// operation a call. Which names to give the prepared files, the commit record
// and the locks, and what to replace in which order, is decided above it.
// Every call that can fail gives a HostResult; none raises, and what a call
// does depends on its arguments alone.
class FileHost {
 public:
  virtual ~FileHost() = default;

  // Whether the capital letter names a drive of this host. Asked before the
  // rest of a name is looked at, so a name on a drive the host lacks fails as
  // such whatever its other bytes.
  virtual bool hasDrive(char letter) = 0;
  // Finds a DOS name, starting at the current directory (or at the root of
  // its drive), each part by the shared rules of text::EntryChooser. A part
  // that matches nothing keeps its DOS spelling, so a file to be made gets
  // the capitals. noDevice when there is no current directory to start from,
  // badName for a name that climbs above the root.
  [[nodiscard]] virtual HostResult locate(const text::DosName& name, HostName& found) = 0;
  // The name of `entry` in the directory the file `name` really lies in, its
  // symbolic links followed (an empty entry: the file itself, there). It
  // need not exist; reaching its directory fails as opening the file would.
  [[nodiscard]] virtual HostResult locateBeside(const HostName& name, std::string_view entry, HostName& found) = 0;

  // Opens a file, a character device or a pipe for reading; never repairs
  // anything on the way.
  [[nodiscard]] virtual HostResult openForReading(const HostName& name, OpenedFile& file) = 0;
  // Opens for reading a regular file that may be one of the event's own (a
  // prepared file of `model`, or with no model one that openOwnFile made),
  // and tells in file.owners what the host knows of who made it and of
  // `model`, for the transaction to judge. The name itself is looked at,
  // never a link's target: a link, a device, a FIFO or a directory is never
  // opened (accessDenied), nor the lock file; notFound when there is none.
  [[nodiscard]] virtual HostResult openOwnForReading(const HostName& name, const HostName* model,
                                                     OpenedFile& file) = 0;
  // Makes the file `prepared` afresh for the new content of `target`, with
  // what the target has that a rewrite keeps (its mode, owner, group and
  // access list); where none may be made, because an entry stands under that
  // name, fails. Reasons the target could never be replaced (a directory, a
  // read-only file, a missing directory, another program holding it) are
  // reported here already. A target that is a character device or a pipe is
  // opened for writing instead, straight through (isPrepared false). A
  // termination signal removes a prepared file while it is open.
  [[nodiscard]] virtual HostResult openPrepared(const HostName& target, const HostName& prepared,
                                                OpenedFile& file) = 0;
  // Makes the file `name` afresh as one of the event's own (its commit
  // record): a regular file that nobody but its owner may write, whatever
  // the umask or an access list the directory passes on; fails where an
  // entry stands under that name. A termination signal removes it while it
  // is open.
  [[nodiscard]] virtual HostResult openOwnFile(const HostName& name, OpenedFile& file) = 0;
  [[nodiscard]] virtual HostResult openDevice(Device device, bool forWriting, OpenedFile& file) = 0;

  // Reads up to into.size() bytes; got == 0 means the end of the file. A
  // run of zero bytes that a sparse file holds as a hole may come as one
  // zero byte: the reading rules take a run of them as one.
  [[nodiscard]] virtual HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) = 0;
  // Writes all of `bytes`, or fails; `written` tells how many of them went
  // out before the failure (all of them when none came).
  [[nodiscard]] virtual HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) = 0;
  // Makes what was written to the file survive a power cut.
  [[nodiscard]] virtual HostResult flush(FileId file) = 0;
  // Closes a file of any kind; it is closed even when the close fails. What
  // was not flushed may be lost to a power cut.
  [[nodiscard]] virtual HostResult close(FileId file) = 0;

  // Puts the file `replacement` in the place of `target` (its links
  // followed), in one step: either stays as it was on failure.
  [[nodiscard]] virtual HostResult replace(const HostName& replacement, const HostName& target) = 0;
  // Removes the entry itself (a link, never what it leads to); notFound when
  // there is none.
  [[nodiscard]] virtual HostResult remove(const HostName& name) = 0;
  // Makes the names made, replaced and removed in the directory that holds
  // the entry `name` survive a power cut. A directory this host cannot flush
  // at all (a file system without directory flushes, one this user may not
  // open) is no failure: the result has no error and the host's code for why.
  [[nodiscard]] virtual HostResult flushDirectory(const HostName& name) = 0;

  // Tries the lock of the directory that holds the lock file `lockFile`, a
  // file of the event's own that it makes there the first time, without
  // waiting: lockConflict while another event holds it. The lock is held
  // until `lock.id` is closed; the file locked is the one the name leads to
  // once it is held, and `lock.owners` tells who made it and who may open
  // it, for the file layer to judge. A lock file that is no regular file is
  // never opened (accessDenied). Where this user may not write the
  // directory, nothing there can be replaced and no lock is needed: no
  // error, and `lock.id` is -1. Asked again for a lock this host holds,
  // gives that lock while the name still leads to its file, and
  // accessDenied where another file stands in its place.
  [[nodiscard]] virtual HostResult tryLock(const HostName& lockFile, OpenedFile& lock) = 0;
  // Puts the old content a cut-off replace left under the file's backup name
  // (HostName::strandedBackup) back under its own name; notFound when there
  // is none.
  [[nodiscard]] virtual HostResult putBackStranded(const HostName& name) = 0;

  // The host's own words for one of its codes ("No space left on device"),
  // written into `into` and cut to fit; gives their length, 0 when it has
  // none. Allocates nothing: it runs while a failure is reported, and the
  // failure may be that memory ran out.
  virtual std::size_t describe(std::int32_t nativeCode, std::span<char> into) = 0;
};

}  // namespace vexaro::platform
