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
  // Why a part of the name could not be looked for among its directory's
  // entries (a directory that cannot be listed); none when every part was.
  // A file that is not there by the name as given must then not be made.
  HostResult lookupFailure = {};
  // The name's last part as the file layer knows it, its DOS form for a door
  // file ("VEXARO.DAT" for a file found as vexaro.dat): a rewrite's prepared
  // file is named after it, so that two door names that lead to one file
  // never share one. Empty: the host's own entry name serves.
  std::string leaf = {};
  bool operator==(const HostName& other) const {
    return identity.empty() && other.identity.empty() ? path == other.path : identity == other.identity;
  }
};

struct OpenedFile {
  FileId id = -1;
  bool isCharacterDevice = false;
  // An ordinary file on a disk, which holds the same bytes whatever the size
  // of the reads and writes; a pipe's reader or a device may see each one.
  bool isRegularFile = false;
  // A rewrite whose new content waits in its prepared file until
  // replacePrepared puts it in place; false for a device or a pipe, which a
  // rewrite writes straight through.
  bool isPrepared = false;
};

// The entry in which a rewrite's new content waits, beside the file it will
// replace: "." + its leaf + ".new" (".VEXARO.DAT.new"). A name no DOS
// program can give a file, as it starts with a dot.
inline std::string preparedEntryOf(std::string_view leaf) {
  std::string entry(1, '.');
  entry.append(leaf).append(".new");
  return entry;
}

// The named devices a file name can stand for.
enum class Device : std::uint8_t { keyboard, screen, console, com1, com2, lpt1, lpt2, lpt3 };

// What the file layer needs of its host: names, files and the door's lock.
// A rewrite keeps the old bytes in place until replacePrepared puts the new
// ones there in one step; what the rewrites did survives a power cut once
// flushReplacements has been called. Every call that can fail gives a
// HostResult; none raises.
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
  // symbolic links followed: where its prepared file and a commit record lie
  // (an empty entry: the file itself). Reaching it fails as opening the file
  // would; it need not exist.
  [[nodiscard]] virtual HostResult locateBeside(const HostName& name, std::string_view entry, HostName& found) = 0;

  [[nodiscard]] virtual HostResult openForReading(const HostName& name, OpenedFile& file) = 0;
  // Opens for reading only a file that this run could have written itself:
  // a regular file with one link, with the owner, group and mode a rewrite
  // gives the file `model` (a new file's when it is missing or null), so
  // that a file someone else planted is never taken for one. accessDenied
  // for any other file, notFound when there is none.
  [[nodiscard]] virtual HostResult openOwnForReading(const HostName& name, const HostName* model,
                                                     OpenedFile& file) = 0;
  // Opens a file to be written anew: the new content goes to its prepared
  // file (preparedEntryOf its leaf, beside the file after its links), which
  // is made afresh. The old content stays until replacePrepared; reasons the
  // file could never be written (a directory, a read-only file, a missing
  // directory) are reported here already.
  [[nodiscard]] virtual HostResult openForRewrite(const HostName& name, OpenedFile& file) = 0;
  [[nodiscard]] virtual HostResult openDevice(Device device, bool forWriting, OpenedFile& file) = 0;

  // Reads up to into.size() bytes; got == 0 means the end of the file. A
  // run of zero bytes that a sparse file holds as a hole may come as one
  // zero byte: the reading rules take a run of them as one.
  [[nodiscard]] virtual HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) = 0;
  // Writes all of `bytes`, or fails; `written` tells how many of them went
  // out before the failure (all of them when none came).
  [[nodiscard]] virtual HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) = 0;

  // Closes a file opened for reading (or a device).
  [[nodiscard]] virtual HostResult closeReading(FileId file) = 0;
  // Flushes a rewrite's new content to the disk. A prepared file then waits
  // for replacePrepared or abandonRewrite; a device or pipe is closed, which
  // is all its rewrite needs. On failure the rewrite is abandoned.
  [[nodiscard]] virtual HostResult finishRewrite(FileId file) = 0;
  // Puts a finished rewrite's prepared file in the place of the file it
  // replaces, in one step, and is done with the rewrite either way: on
  // failure both files stay as they were.
  [[nodiscard]] virtual HostResult replacePrepared(FileId file) = 0;
  // Is done with a rewrite, finished or not: its new content is thrown away
  // (but see keepPreparedFiles) and the old content stays.
  virtual void abandonRewrite(FileId file) = 0;
  // Makes what the rewrites did to their directories so far survive a power
  // cut: the prepared files made, the replacements and removals done.
  [[nodiscard]] virtual HostResult flushReplacements() = 0;
  // From now on no prepared file is removed (as one is on a termination
  // signal, when its rewrite is abandoned, or when the host goes with it
  // still held): a commit record lists them, and the next run puts them in
  // place.
  virtual void keepPreparedFiles() = 0;
  // Puts the file `replacement` in the place of `target` in one step: how
  // the next run finishes a commit another run began.
  [[nodiscard]] virtual HostResult replaceFile(const HostName& replacement, const HostName& target) = 0;
  // Removes the entry itself (a link, never what it leads to); notFound when
  // there is none.
  [[nodiscard]] virtual HostResult removeFile(const HostName& name) = 0;

  // A host whose replace passes the old file through a backup name can be
  // cut off half way with the old content under that name alone, the file
  // itself missing: a stranded backup. Opening, rewriting or replacing the
  // file puts it back first. The stranded backup of the file `name`;
  // notFound when there is none (always, on a host that has no backups).
  [[nodiscard]] virtual HostResult strandedBackupOf(const HostName& name, HostName& backup) = 0;
  // From now on nothing is put back on the way: a stranded backup stays
  // where it is, and the file it stands for opens as missing. For a look at
  // the door that must change nothing.
  virtual void lookWithoutRepairs() = 0;

  // Takes the door's lock for the rest of the run (or until unlockDoor), so
  // that two events never work on one door at once: the lock of every
  // directory that the door files `doorFiles` lie in once their links are
  // followed, which is where the run replaces them and its commit record
  // lies. Two events that share a directory so wait for each other, however
  // their own directories lead there. Waits up to `waitSeconds` for another
  // event to end; lockConflict when it still holds a lock then. A failure
  // that concerns a file the host keeps the lock in (one it refuses, not one
  // another event holds) names it in `lockFile`, as a HostName's path spells
  // it; it is left empty otherwise.
  [[nodiscard]] virtual HostResult lockDoor(std::span<const HostName> doorFiles, int waitSeconds,
                                            std::string& lockFile) = 0;
  // Lets go of the door's lock, so that another event may start while this
  // one waits for a key after a failure. Nothing of the door is touched
  // after it.
  virtual void unlockDoor() = 0;

  // The host's own words for one of its codes ("No space left on device"),
  // written into `into` and cut to fit; gives their length, 0 when it has
  // none. Allocates nothing: it runs while a failure is reported, and the
  // failure may be that memory ran out.
  virtual std::size_t describe(std::int32_t nativeCode, std::span<char> into) = 0;
};

}  // namespace vexaro::platform
