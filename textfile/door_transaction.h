// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_host.h"
#include "platform/file_host_wrapper.h"
#include "runerror/run_error.h"
#include "textfile/commit_record.h"
#include "textfile/rewrites.h"

namespace vexaro::textfile {

// The clock the wait for the door's lock runs on; a test puts in one it
// controls.
class LockClock {
 public:
  virtual ~LockClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void pause(std::chrono::milliseconds length) = 0;
};
// The real one.
LockClock& steadyClock();

// The event's own files beside the door files: the commit record, beside the
// phrase database, and the lock file, in each directory whose files a run
// replaces. Names no DOS program can give a file, as they start with a dot.
inline constexpr std::string_view commitRecordEntry = ".vexaro-event.commit";
inline constexpr std::string_view lockFileEntry = ".vexaro-event.lock";
// The entry in which a rewrite's new content waits beside the file it will
// replace, named after that file's DOS name: ".VEXARO.DAT.new".
std::string preparedEntryOf(std::string_view leaf);

// What finishing an interrupted commit would do, found out by reading alone:
// the stranded backups put back first, the commit records finished, the
// replacements made (in their order), and the prepared files removed, those
// the records make superfluous and the leftovers that are there.
struct InterruptedCommitPlan {
  struct Replacement {
    platform::HostName prepared;
    platform::HostName door;
  };
  std::vector<Replacement> putBacks;  // `prepared` is the backup
  std::vector<platform::HostName> records;
  std::vector<Replacement> replacements;
  std::vector<platform::HostName> removals;
};

// The door as finishing an interrupted commit would leave it, for reading:
// a door file that the plan replaces, or puts back, reads as the file that
// takes its place.
class FinishedCommitView final : public platform::FileHostWrapper {
 public:
  FinishedCommitView(platform::FileHost& inner, const InterruptedCommitPlan& plan)
      : FileHostWrapper(inner), plan_(plan) {}
  platform::HostResult openForReading(const platform::HostName& name, platform::OpenedFile& file) override;

 private:
  const InterruptedCommitPlan& plan_;
};

// The door's transaction: a rotation changes the door's files together or
// not at all, whatever stops it, and two events never work on one door at
// once.
//
// A run takes the door (its lock, waiting for another event to end, then
// what a run that was cut off left: a commit it had begun is finished, its
// leftovers removed). The file channels then get each rewrite's prepared
// file from it (Rewrites), and at the end of the run commit puts every
// prepared rewrite in its place: a commit record that lists them is made
// durable beside the phrase database first, then each replacement is made,
// the directories are flushed and the record is removed. A power cut or a
// kill at any instant leaves either none of them done or, once the next run
// has finished the commit, all of them. A run that fails abandons: nothing
// is committed, and the prepared files go unless the commit had begun.
//
// Every failure raises a RunError; subject() then names the file it
// concerns, when there is one.
class DoorTransaction final : public Rewrites {
 public:
  // How often a held lock is tried again.
  static constexpr std::chrono::milliseconds lockRetry{50};

  explicit DoorTransaction(platform::FileHost& host, LockClock& clock = steadyClock());
  DoorTransaction(const DoorTransaction&) = delete;
  DoorTransaction& operator=(const DoorTransaction&) = delete;
  // Never commits: abandons, and lets go of the lock.
  ~DoorTransaction() override;

  // Takes the door's lock for the door files `doorFiles` (DOS names, found
  // from the current directory): the lock of every directory they lie in
  // once their links are followed, in one fixed order, waiting up to
  // `waitSeconds` for another event. Then puts back the stranded backups of
  // the door files, finishes every commit a run that was cut off had begun,
  // and removes what such a run left. True when a commit was finished.
  //
  // A commit record notes what each file it replaces held before and what
  // takes its place. Finishing puts a prepared file in place where its door
  // file still holds the old content (or is still absent), and where the
  // door file is `answersFile` holding neither (the answers the door game
  // recorded since are reset with the rotation, which warnings() says); a
  // door file that holds the new content, or without its prepared file
  // neither, counts as replaced. Where every listed file still holds its old
  // content and a prepared file is missing, none of the commit took effect:
  // the record and its prepared files go, and the night runs as usual. A
  // record of version 1.0.0, which notes no old content, is finished only
  // where every door file lies in its directory, `answersFile` without its
  // prepared file counting as replaced.
  // Raises 70 at Step::lockDoor when the lock cannot be had; at
  // Step::finishCommit, having changed nothing, 70 when another program
  // holds a file and 75 when a record or a prepared file is not one this
  // run could have written, not whole, or cannot be finished (a prepared
  // file damaged or missing while its door file still holds the old one,
  // a door file other than `answersFile` changed since while its prepared
  // file waits); after the replacements, 57 or 61 when a directory cannot
  // be flushed.
  bool take(std::span<const std::string_view> doorFiles, int waitSeconds, std::string_view answersFile = {});
  // Whether a run may read the door without the lock, found out by reading
  // alone: every door file `doorFiles` names is there, none is stranded
  // under a backup name, and no commit record and no prepared file lies
  // beside them. A run that then finds too few answers ends without ever
  // taking the lock; any other looks again under it.
  bool looksSettled(std::span<const std::string_view> doorFiles);
  // The lock alone, for the door files `doors` as the host found them:
  // what take does first.
  void lock(std::span<const platform::HostName> doors, int waitSeconds);
  // What take would do after the lock, found out by reading alone; raises
  // what take would raise before it changed anything. What only the changes
  // themselves can meet (a refused rename or removal) it cannot foresee.
  InterruptedCommitPlan plan(std::span<const std::string_view> doorFiles, std::string_view answersFile = {});
  // What lock would raise of a lock file that stands but is not the event's
  // own, found out by looking at each alone, never locking and never making
  // one: 70 at Step::lockDoor, subject() naming it. A lock file that cannot
  // be opened to look at (no regular file, or one this user may not read)
  // it cannot tell.
  void foreseeLock(std::span<const std::string_view> doorFiles);
  // Lets go of the lock (and abandons), so that another event may start
  // while this one waits for a key after a failure.
  void release() noexcept;

  platform::HostResult openRewrite(const platform::HostName& target, std::string_view leaf,
                                   platform::OpenedFile& file, std::string& subject) override;
  platform::HostResult rewriteWritten(const platform::OpenedFile& file, std::uint64_t size,
                                      std::uint64_t checksum) override;
  void abandonRewrite(platform::FileId file) noexcept override;

  // At the end of a run: puts the new content of every rewrite written since
  // in its place, all or nothing, with the commit record beside the door
  // file named `recordBeside`. Raises the file layer's errors at
  // Step::closeFiles; once the record is durable, a failure leaves it and
  // the prepared files for the next run to finish.
  void commit(std::string_view recordBeside);
  // At the end of a failed run: nothing is committed; the prepared files go
  // unless the commit had begun. Raises nothing.
  void abandon() noexcept;

  // The file the last failure concerns; empty when there is none to name.
  const std::string& subject() const { return subject_; }
  // What the last take or commit has to say on standard error although it
  // did its work (a directory that cannot be flushed, a record that could
  // not be removed, answers reset with a finished rotation): whole lines,
  // each "vexaro-event: NAME: words" and LF; empty when there is nothing.
  const std::string& warnings() const { return warnings_; }

 private:
  struct Prepared {
    platform::FileId file = -1;  // open, flushed, until the commit closes it
    platform::HostName target;
    platform::HostName name;  // the prepared file itself
    std::string leaf;         // the target's DOS name, which the record lists
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    std::optional<FileContent> before;  // what the target held when the commit began
  };
  struct Open {
    platform::FileId file = -1;
    platform::HostName target;
    platform::HostName name;
    std::string leaf;
  };

  std::vector<platform::HostName> lockNamesOf(std::span<const platform::HostName> doors);
  void unlock() noexcept;
  void confirmLocks(const platform::HostName& preparedRecord);
  void noteChanged(const platform::HostName& name);
  // Flushes every directory noted as changed; a failure raises the file
  // layer's error for it at `step`, naming the entry whose directory failed.
  void flushChanged(runerror::Step step);
  void warn(std::string_view subject, std::string_view words);
  void removeRecord(const platform::HostName& record);
  void writeRecord(const platform::HostName& preparedRecord);
  void removePrepared() noexcept;

  platform::FileHost& host_;
  LockClock& clock_;
  struct HeldLock {
    platform::FileId file = -1;
    platform::HostName lockFile;
  };
  std::vector<HeldLock> locks_;
  std::vector<Open> open_;
  std::vector<Prepared> prepared_;
  // One entry in each directory whose names changed since it was last flushed.
  std::vector<platform::HostName> changed_;
  bool begun_ = false;
  std::string subject_;
  std::string warnings_;
  // The directories a warning said already could not be flushed.
  std::vector<std::string> unflushable_;
};

}  // namespace vexaro::textfile
