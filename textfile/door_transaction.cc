// SPDX-License-Identifier: MIT
#include "textfile/door_transaction.h"

#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "runerror/run_error.h"
#include "text/checksum.h"
#include "textfile/commit_record.h"
#include "textfile/file_name.h"
#include "textfile/host_errors.h"
#include "textfile/whole_file.h"

namespace vexaro::textfile {

using platform::FileHost;
using platform::FileId;
using platform::HostError;
using platform::HostName;
using platform::HostResult;
using platform::OpenedFile;
using runerror::ErrorNumber;
using runerror::Step;

namespace {

class SteadyClock final : public LockClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void pause(std::chrono::milliseconds length) override { std::this_thread::sleep_for(length); }
};

// The name a commit record's own prepared file is named after.
std::string_view recordLeaf() { return commitRecordEntry.substr(1); }

[[noreturn]] void raiseHostFailure(FileOperation operation, HostResult result, Step step) {
  runerror::raiseRunError(runErrorFor(operation, result.error, false), step, {}, result.nativeCode);
}

// What tells a name's directory from the others, for names locateBeside made.
const std::string& directoryKey(const HostName& name) { return name.directory.empty() ? name.path : name.directory; }

}  // namespace

LockClock& steadyClock() {
  static SteadyClock clock;
  return clock;
}

std::string preparedEntryOf(std::string_view leaf) {
  std::string entry(1, '.');
  entry.append(leaf).append(".new");
  return entry;
}

HostResult FinishedCommitView::openForReading(const HostName& name, OpenedFile& file) {
  for (const InterruptedCommitPlan::Replacement& step : plan_.replacements) {
    if (step.door == name) return inner().openForReading(step.prepared, file);
  }
  for (const InterruptedCommitPlan::Replacement& putBack : plan_.putBacks) {
    if (putBack.door == name) return inner().openForReading(putBack.prepared, file);
  }
  return inner().openForReading(name, file);
}

DoorTransaction::DoorTransaction(FileHost& host, LockClock& clock) : host_(host), clock_(clock) {}

DoorTransaction::~DoorTransaction() { release(); }

void DoorTransaction::release() noexcept {
  abandon();
  unlock();
}

void DoorTransaction::unlock() noexcept {
  for (const FileId lock : locks_) (void)host_.close(lock);
  locks_.clear();
}

void DoorTransaction::noteChanged(const HostName& name) {
  const bool known = std::any_of(changed_.begin(), changed_.end(),
                                 [&](const HostName& other) { return directoryKey(other) == directoryKey(name); });
  if (!known) changed_.push_back(name);
}

HostResult DoorTransaction::flushChanged() {
  HostResult first;
  for (const HostName& name : changed_) {
    const HostResult flushed = host_.flushDirectory(name);
    if (!first.failed()) first = flushed;
  }
  changed_.clear();
  return first;
}

// ---- The lock ---------------------------------------------------------------

// The lock file of each directory the door files lie in once their links are
// followed, each once, in the order of what tells their directories apart:
// the one order every event takes their locks in, so that no two ever hold
// one each while they wait for the other's. A file whose directory cannot be
// reached is left out: the phase that opens it reports why.
std::vector<HostName> DoorTransaction::lockNamesOf(std::span<const HostName> doors) {
  std::vector<HostName> names;
  for (const HostName& door : doors) {
    HostName lock;
    if (host_.locateBeside(door, lockFileEntry, lock).failed()) continue;
    const bool known = std::any_of(names.begin(), names.end(),
                                   [&](const HostName& other) { return directoryKey(other) == directoryKey(lock); });
    if (!known) names.push_back(std::move(lock));
  }
  std::sort(names.begin(), names.end(),
            [](const HostName& one, const HostName& other) { return directoryKey(one) < directoryKey(other); });
  return names;
}

void DoorTransaction::lock(std::span<const HostName> doors, int waitSeconds) {
  unlock();
  const auto deadline = clock_.now() + std::chrono::seconds(std::max(waitSeconds, 0));
  auto fail = [&](HostResult result, std::string_view lockFile) {
    unlock();
    subject_.assign(lockFile);
    if (result.error == HostError::lockConflict) {
      runerror::raiseRunError(ErrorNumber::permissionDenied, Step::lockDoor,
                              "another event still works in this door directory");
    }
    runerror::raiseRunError(ErrorNumber::permissionDenied, Step::lockDoor, {}, result.nativeCode);
  };
  for (;;) {
    const std::vector<HostName> names = lockNamesOf(doors);
    for (const HostName& name : names) {
      for (;;) {
        FileId lock = -1;
        const HostResult tried = host_.tryLock(name, lock);
        if (!tried.failed()) {
          if (lock >= 0) locks_.push_back(lock);
          break;
        }
        if (tried.error != HostError::lockConflict) fail(tried, name.path);
        if (clock_.now() >= deadline) fail(tried, {});
        clock_.pause(lockRetry);
      }
    }
    // A link may have been changed while the locks were waited for: the
    // files must still lie where they were locked.
    const std::vector<HostName> now = lockNamesOf(doors);
    const bool same = std::equal(names.begin(), names.end(), now.begin(), now.end(),
                                 [](const HostName& one, const HostName& other) {
                                   return directoryKey(one) == directoryKey(other);
                                 });
    if (same) return;
    unlock();
    if (clock_.now() >= deadline) fail({HostError::lockConflict}, {});
  }
}

// ---- Rewrites ---------------------------------------------------------------

HostResult DoorTransaction::openRewrite(const HostName& target, std::string_view leaf, OpenedFile& file,
                                        std::string& subject) {
  HostName prepared;
  if (const HostResult located = host_.locateBeside(target, preparedEntryOf(leaf), prepared); located.failed()) {
    return located;
  }
  // Only one event works on a door at a time (the lock), so a file of this
  // name was left by one that was stopped.
  if (const HostResult removed = host_.remove(prepared); removed.failed() && removed.error != HostError::notFound) {
    subject = prepared.path;
    return removed;
  }
  open_.reserve(open_.size() + 1);
  changed_.reserve(changed_.size() + 1);
  if (const HostResult opened = host_.openPrepared(target, prepared, file); opened.failed()) return opened;
  if (file.isPrepared) {
    noteChanged(prepared);
    open_.push_back({file.id, target, std::move(prepared), std::string(leaf)});
  }
  return platform::succeeded;
}

HostResult DoorTransaction::rewriteWritten(const OpenedFile& file, std::uint64_t size, std::uint64_t checksum) {
  const auto found = std::find_if(open_.begin(), open_.end(), [&](const Open& open) { return open.file == file.id; });
  if (found == open_.end()) return host_.close(file.id);  // a device or a pipe: its bytes have gone out
  if (const HostResult flushed = host_.flush(file.id); flushed.failed()) {
    abandonRewrite(file.id);
    return flushed;
  }
  prepared_.push_back({found->file, std::move(found->target), std::move(found->name), std::move(found->leaf), size,
                       checksum});
  open_.erase(found);
  return platform::succeeded;
}

void DoorTransaction::abandonRewrite(FileId file) noexcept {
  (void)host_.close(file);
  const auto found = std::find_if(open_.begin(), open_.end(), [&](const Open& open) { return open.file == file; });
  if (found == open_.end()) return;
  (void)host_.remove(found->name);
  open_.erase(found);
}

void DoorTransaction::removePrepared() noexcept {
  for (const Prepared& rewrite : prepared_) {
    if (rewrite.file >= 0) (void)host_.close(rewrite.file);
    (void)host_.remove(rewrite.name);
  }
  prepared_.clear();
}

void DoorTransaction::abandon() noexcept {
  while (!open_.empty()) abandonRewrite(open_.back().file);
  if (begun_) {
    // The record lists them: the next run puts them in place.
    for (const Prepared& rewrite : prepared_) {
      if (rewrite.file >= 0) (void)host_.close(rewrite.file);
    }
    prepared_.clear();
    return;
  }
  removePrepared();
}

// ---- Making a commit ----------------------------------------------------------

// Writes the record as a prepared file of its own, flushed and closed but
// not yet in place.
void DoorTransaction::writeRecord(const HostName& record, const HostName& preparedRecord) {
  std::vector<CommitEntry> entries;
  for (const Prepared& rewrite : prepared_) entries.push_back({rewrite.leaf, rewrite.size, rewrite.checksum});
  const std::string bytes = composeCommitRecord(entries);
  if (const HostResult removed = host_.remove(preparedRecord); removed.failed() && removed.error != HostError::notFound) {
    raiseHostFailure(FileOperation::openForWriting, removed, Step::closeFiles);
  }
  OpenedFile file;
  if (const HostResult opened = host_.openPrepared(record, preparedRecord, file); opened.failed()) {
    raiseHostFailure(FileOperation::openForWriting, opened, Step::closeFiles);
  }
  noteChanged(preparedRecord);
  std::size_t written = 0;
  HostResult result =
      host_.write(file.id, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, written);
  FileOperation operation = FileOperation::write;
  if (!result.failed()) {
    result = host_.flush(file.id);
    operation = FileOperation::close;
  }
  const HostResult closed = host_.close(file.id);
  if (!result.failed()) result = closed;
  if (result.failed()) {
    (void)host_.remove(preparedRecord);
    raiseHostFailure(operation, result, Step::closeFiles);
  }
}

void DoorTransaction::commit(std::string_view recordBeside) {
  if (prepared_.empty()) return;
  subject_.clear();
  HostName recordHome;
  text::DosName dosName = normaliseFileName(host_, recordBeside);
  dosName.kind = text::NameKind::doorFile;
  if (const HostResult located = host_.locate(dosName, recordHome); located.failed()) {
    raiseHostFailure(FileOperation::openForWriting, located, Step::closeFiles);
  }
  HostName record;
  HostName preparedRecord;
  if (HostResult located = host_.locateBeside(recordHome, commitRecordEntry, record);
      located.failed() || (located = host_.locateBeside(recordHome, preparedEntryOf(recordLeaf()), preparedRecord))
                              .failed()) {
    raiseHostFailure(FileOperation::openForWriting, located, Step::closeFiles);
  }
  subject_ = record.path;
  // Closed before the record lists them: from here on a termination signal
  // leaves them for the next run, which removes them unless the record is
  // in place.
  for (Prepared& rewrite : prepared_) {
    const HostResult closed = host_.close(std::exchange(rewrite.file, -1));
    if (closed.failed()) {
      subject_ = rewrite.target.path;
      raiseHostFailure(FileOperation::close, closed, Step::closeFiles);
    }
  }
  writeRecord(record, preparedRecord);
  if (const HostResult placed = host_.replace(preparedRecord, record); placed.failed()) {
    (void)host_.remove(preparedRecord);
    raiseHostFailure(FileOperation::close, placed, Step::closeFiles);
  }
  noteChanged(record);
  // The record, and the prepared files it lists, survive a power cut now.
  (void)flushChanged();
  begun_ = true;
  while (!prepared_.empty()) {
    const Prepared rewrite = std::move(prepared_.front());
    prepared_.erase(prepared_.begin());
    subject_ = rewrite.target.path;
    if (const HostResult replaced = host_.replace(rewrite.name, rewrite.target); replaced.failed()) {
      raiseHostFailure(FileOperation::close, replaced, Step::closeFiles);
    }
    HostName placed;
    if (!host_.locateBeside(rewrite.target, {}, placed).failed()) noteChanged(placed);
  }
  (void)flushChanged();
  // A record that outlives a power cut now lists what is done already: the
  // next run finds every file as listed and only removes it.
  (void)host_.remove(record);
  subject_.clear();
}

// ---- Finishing an interrupted commit --------------------------------------

namespace {

constexpr std::string_view recordRefused = "not a commit record this event wrote; nothing was changed";
constexpr std::string_view recordCutShort = "not a whole commit record; nothing was changed";
constexpr std::string_view preparedFileLost =
    "the interrupted rotation cannot be finished, as this file it needs is missing or damaged; nothing was changed";

[[noreturn]] void refuse(std::string_view reason) {
  runerror::raiseRunError(ErrorNumber::pathFileAccessError, Step::finishCommit, reason);
}

// A host failure while a commit is finished: 70 when another program holds
// the file, 75 for anything else.
[[noreturn]] void refuse(HostResult result) {
  const ErrorNumber number =
      result.error == HostError::lockConflict ? ErrorNumber::permissionDenied : ErrorNumber::pathFileAccessError;
  runerror::raiseRunError(number, Step::finishCommit, {}, result.nativeCode);
}

// Whether the file holds exactly the bytes a record lists.
bool holds(FileHost& host, const HostName& name, const CommitEntry& entry, bool ownFile, const HostName* model) {
  OpenedFile file;
  const HostResult opened = ownFile ? host.openOwnForReading(name, model, file) : host.openForReading(name, file);
  if (opened.failed()) {
    if (opened.error == HostError::lockConflict) refuse(opened);
    return false;
  }
  WholeFile read;
  if (const HostResult result = readWholeFile(host, file.id, entry.size, read); result.failed()) refuse(result);
  return !read.longer && read.checksum.size() == entry.size && read.checksum.value() == entry.checksum;
}

// The entries of a record, when it is one this run may trust.
std::vector<CommitEntry> readRecord(FileHost& host, const HostName& record, bool& found) {
  OpenedFile file;
  const HostResult opened = host.openOwnForReading(record, nullptr, file);
  found = opened.error != HostError::notFound;
  if (!found) return {};
  if (opened.error == HostError::accessDenied) refuse(recordRefused);
  if (opened.failed()) refuse(opened);
  WholeFile read;
  std::string bytes;
  if (const HostResult result = readWholeFile(host, file.id, maxCommitRecordBytes, read, &bytes); result.failed()) {
    refuse(result);
  }
  std::optional<std::vector<CommitEntry>> entries = read.longer ? std::nullopt : parseCommitRecord(bytes);
  if (!entries) refuse(recordCutShort);
  return std::move(*entries);
}

// One file a record replaces: the door file, and the last entry that lists
// it (earlier ones for the same file, through another door name, are what
// that entry replaced).
struct Replacement {
  const HostName* door = nullptr;
  std::string_view doorLeaf;
  const CommitEntry* entry = nullptr;
  std::vector<const CommitEntry*> replacedEarlier;
};

// A door file and its DOS name.
struct DoorFile {
  HostName name;
  std::string_view leaf;
};

// The replacements a record lists, one per file, in the order of their last entries.
std::vector<Replacement> replacementsOf(FileHost& host, const std::vector<CommitEntry>& entries,
                                        std::span<const DoorFile> doorFiles, std::string& subject) {
  std::map<std::string, std::size_t> byTarget;  // a file's identity or path -> its replacement
  std::vector<Replacement> replacements;
  for (const CommitEntry& entry : entries) {
    const DoorFile* door = nullptr;
    for (const DoorFile& candidate : doorFiles) {
      if (candidate.leaf == entry.dosName) door = &candidate;
    }
    if (door == nullptr) refuse(recordCutShort);  // it lists a file that is no door file
    HostName target;
    if (const HostResult located = host.locateBeside(door->name, {}, target); located.failed()) {
      subject = door->name.path;
      refuse(located);
    }
    const std::string key = target.identity.empty() ? target.path : target.identity;
    const auto [at, first] = byTarget.emplace(key, replacements.size());
    if (first) {
      replacements.push_back({&door->name, door->leaf, &entry, {}});
      continue;
    }
    Replacement& earlier = replacements[at->second];
    earlier.replacedEarlier.push_back(earlier.entry);
    earlier.door = &door->name;
    earlier.doorLeaf = door->leaf;
    earlier.entry = &entry;
  }
  return replacements;
}

HostName preparedFileOf(FileHost& host, const HostName& door, std::string_view leaf, std::string& subject) {
  HostName prepared;
  if (const HostResult located = host.locateBeside(door, preparedEntryOf(leaf), prepared); located.failed()) {
    subject = door.path;
    refuse(located);
  }
  return prepared;
}

// What finishing one record does, all of it checked before anything changes:
// the replacements still to be made, and the prepared files of the earlier
// entries for a file, which are removed.
struct RecordPlan {
  std::vector<InterruptedCommitPlan::Replacement> steps;
  std::vector<HostName> superseded;
};

RecordPlan planRecord(FileHost& host, const std::vector<CommitEntry>& entries, std::span<const DoorFile> doorFiles,
                      std::string& subject) {
  RecordPlan plan;
  for (const Replacement& replacement : replacementsOf(host, entries, doorFiles, subject)) {
    for (const CommitEntry* earlier : replacement.replacedEarlier) {
      plan.superseded.push_back(preparedFileOf(host, *replacement.door, earlier->dosName, subject));
    }
    if (holds(host, *replacement.door, *replacement.entry, false, nullptr)) continue;  // made already
    HostName prepared = preparedFileOf(host, *replacement.door, replacement.entry->dosName, subject);
    subject = prepared.path;
    if (!holds(host, prepared, *replacement.entry, true, replacement.door)) refuse(preparedFileLost);
    plan.steps.push_back({std::move(prepared), *replacement.door});
  }
  return plan;
}

// Door files that share a directory share what lies beside them: each name once.
void addOnce(std::vector<HostName>& names, HostName name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

// The commit records beside the door files, each once.
std::vector<HostName> recordsBeside(FileHost& host, std::span<const DoorFile> doorFiles) {
  std::vector<HostName> records;
  for (const DoorFile& door : doorFiles) {
    HostName record;
    if (host.locateBeside(door.name, commitRecordEntry, record).failed()) continue;  // its directory is not there
    addOnce(records, std::move(record));
  }
  return records;
}

// The names of what a run stopped before its commit may leave: each door
// file's prepared file and that of a commit record beside it, each once.
std::vector<HostName> leftoverNames(FileHost& host, std::span<const DoorFile> doorFiles) {
  std::vector<HostName> names;
  for (const DoorFile& door : doorFiles) {
    for (const std::string_view leaf : {door.leaf, recordLeaf()}) {
      HostName leftover;
      if (!host.locateBeside(door.name, preparedEntryOf(leaf), leftover).failed()) addOnce(names, std::move(leftover));
    }
  }
  return names;
}

// Whether there is an entry of that name, which is never opened as anything
// but a file of this run's own (a device or a FIFO is not opened at all).
bool isThere(FileHost& host, const HostName& name) {
  OpenedFile file;
  const HostResult opened = host.openOwnForReading(name, nullptr, file);
  if (!opened.failed()) (void)host.close(file.id);
  return !opened.failed() || opened.error == HostError::accessDenied;
}

// The door files the host finds, with their DOS names; one it cannot find is
// left out, for the phase that opens it to report. One the host refuses to
// look for at all is noted in `refused`, when given.
std::vector<DoorFile> findDoorFiles(FileHost& host, std::span<const std::string_view> names,
                                    HostResult* refused = nullptr) {
  std::vector<DoorFile> doors;
  for (const std::string_view name : names) {
    HostName hostName;
    text::DosName dosName = normaliseFileName(host, name);
    dosName.kind = text::NameKind::doorFile;
    const HostResult located = host.locate(dosName, hostName);
    if (!located.failed()) {
      doors.push_back({std::move(hostName), name});
    } else if (refused != nullptr && located.error == HostError::accessDenied && !refused->failed()) {
      *refused = located;
    }
  }
  return doors;
}

}  // namespace

bool DoorTransaction::take(std::span<const std::string_view> doorFiles, int waitSeconds) {
  subject_.clear();
  HostResult refused;
  const std::vector<DoorFile> doors = findDoorFiles(host_, doorFiles, &refused);
  // A door file the host will not even look for cannot be locked (root
  // that could not take the door owner's identity, say).
  if (refused.failed()) runerror::raiseRunError(ErrorNumber::permissionDenied, Step::lockDoor, {}, refused.nativeCode);
  std::vector<HostName> found;
  for (const DoorFile& door : doors) found.push_back(door.name);
  lock(found, waitSeconds);
  for (const DoorFile& door : doors) {
    if (door.name.strandedBackup.empty()) continue;
    subject_ = door.name.path;
    if (const HostResult put = host_.putBackStranded(door.name); put.failed() && put.error != HostError::notFound) {
      refuse(put);
    }
  }
  bool finished = false;
  for (const HostName& record : recordsBeside(host_, doors)) {
    subject_ = record.path;
    bool there = false;
    const std::vector<CommitEntry> entries = readRecord(host_, record, there);
    if (!there) continue;
    const RecordPlan plan = planRecord(host_, entries, doors, subject_);
    for (const InterruptedCommitPlan::Replacement& step : plan.steps) {
      subject_ = step.door.path;
      if (const HostResult replaced = host_.replace(step.prepared, step.door); replaced.failed()) refuse(replaced);
      HostName placed;
      if (!host_.locateBeside(step.door, {}, placed).failed()) noteChanged(placed);
    }
    (void)flushChanged();
    for (const HostName& prepared : plan.superseded) (void)host_.remove(prepared);
    subject_ = record.path;
    if (const HostResult removed = host_.remove(record); removed.failed()) refuse(removed);
    finished = true;
  }
  // Nothing to be done about a leftover that cannot be removed: the rewrite
  // that needs its name reports that.
  for (const HostName& leftover : leftoverNames(host_, doors)) (void)host_.remove(leftover);
  subject_.clear();
  return finished;
}

InterruptedCommitPlan DoorTransaction::plan(std::span<const std::string_view> doorFiles) {
  subject_.clear();
  const std::vector<DoorFile> doors = findDoorFiles(host_, doorFiles);
  InterruptedCommitPlan plan;
  for (const DoorFile& door : doors) {
    if (door.name.strandedBackup.empty()) continue;
    HostName backup = door.name;
    backup.path = door.name.strandedBackup;
    backup.identity.clear();
    backup.strandedBackup.clear();
    plan.putBacks.push_back({std::move(backup), door.name});
  }
  // The door read as putting its stranded backups back leaves it.
  InterruptedCommitPlan backups;
  backups.putBacks = plan.putBacks;
  FinishedCommitView host(host_, backups);
  for (const HostName& record : recordsBeside(host, doors)) {
    subject_ = record.path;
    bool there = false;
    const std::vector<CommitEntry> entries = readRecord(host, record, there);
    if (!there) continue;
    RecordPlan recordPlan = planRecord(host, entries, doors, subject_);
    plan.records.push_back(record);
    for (InterruptedCommitPlan::Replacement& step : recordPlan.steps) plan.replacements.push_back(std::move(step));
    for (HostName& prepared : recordPlan.superseded) plan.removals.push_back(std::move(prepared));
  }
  for (HostName& leftover : leftoverNames(host, doors)) {
    bool planned = false;
    for (const InterruptedCommitPlan::Replacement& step : plan.replacements) {
      planned = planned || step.prepared == leftover;
    }
    for (const HostName& removal : plan.removals) planned = planned || removal == leftover;
    if (!planned && isThere(host, leftover)) plan.removals.push_back(std::move(leftover));
  }
  subject_.clear();
  return plan;
}

}  // namespace vexaro::textfile
