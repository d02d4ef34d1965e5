// SPDX-License-Identifier: MIT
#include "textfile/rewrite_commit.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "platform/file_host_wrapper.h"
#include "runerror/run_error.h"
#include "text/checksum.h"
#include "textfile/commit_record.h"
#include "textfile/host_errors.h"

namespace vexaro::textfile {

using platform::FileHost;
using platform::HostError;
using platform::HostName;
using platform::HostResult;
using platform::OpenedFile;
using runerror::ErrorNumber;
using runerror::Step;

namespace {

// The name a commit record's own prepared file is named after.
std::string_view recordLeaf() { return commitRecordEntry.substr(1); }

[[noreturn]] void raiseHostFailure(FileOperation operation, HostResult result, Step step) {
  runerror::raiseRunError(runErrorFor(operation, result.error, false), step, {}, result.nativeCode);
}

// ---- Making a commit ------------------------------------------------------

// Writes the record as a rewrite of its own, finished but not yet in place.
platform::FileId prepareRecord(FileHost& host, std::span<const PreparedRewrite> prepared, const HostName& record) {
  std::vector<CommitEntry> entries;
  for (const PreparedRewrite& rewrite : prepared) entries.push_back({rewrite.name.leaf, rewrite.size, rewrite.checksum});
  const std::string bytes = composeCommitRecord(entries);
  OpenedFile file;
  if (const HostResult opened = host.openForRewrite(record, file); opened.failed()) {
    raiseHostFailure(FileOperation::openForWriting, opened, Step::closeFiles);
  }
  std::size_t written = 0;
  const HostResult wrote = host.write(file.id, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                                      written);
  if (wrote.failed()) {
    host.abandonRewrite(file.id);
    raiseHostFailure(FileOperation::write, wrote, Step::closeFiles);
  }
  if (const HostResult finished = host.finishRewrite(file.id); finished.failed()) {
    raiseHostFailure(FileOperation::close, finished, Step::closeFiles);
  }
  return file.id;
}

// Once the prepared files are kept, a record that could not be put in place
// leaves them, and its own, without a record that lists them: they go now,
// as the next run would remove them anyway.
void removePreparedFiles(FileHost& host, std::vector<PreparedRewrite>& prepared, const HostName& record) {
  HostName preparedRecord;
  if (!host.locateBeside(record, platform::preparedEntryOf(record.leaf), preparedRecord).failed()) {
    (void)host.removeFile(preparedRecord);
  }
  for (const PreparedRewrite& rewrite : prepared) {
    host.abandonRewrite(rewrite.file);
    HostName preparedFile;
    if (!host.locateBeside(rewrite.name, platform::preparedEntryOf(rewrite.name.leaf), preparedFile).failed()) {
      (void)host.removeFile(preparedFile);
    }
  }
  prepared.clear();
}

}  // namespace

void commitRewrites(FileHost& host, std::vector<PreparedRewrite>& prepared, const HostName& recordHome,
                    bool& begun, std::string& subject) {
  if (prepared.empty()) return;
  HostName record;
  if (const HostResult located = host.locateBeside(recordHome, commitRecordEntry, record); located.failed()) {
    raiseHostFailure(FileOperation::openForWriting, located, Step::closeFiles);
  }
  record.leaf = recordLeaf();
  subject = record.path;
  const platform::FileId recordFile = prepareRecord(host, prepared, record);
  // Kept from here on: a termination signal now leaves them for the next
  // run, which removes them unless the record is in place and lists them.
  host.keepPreparedFiles();
  if (const HostResult placed = host.replacePrepared(recordFile); placed.failed()) {
    removePreparedFiles(host, prepared, record);
    raiseHostFailure(FileOperation::close, placed, Step::closeFiles);
  }
  // The record, and the prepared files it lists, survive a power cut now.
  (void)host.flushReplacements();
  begun = true;
  while (!prepared.empty()) {
    const PreparedRewrite rewrite = std::move(prepared.front());
    prepared.erase(prepared.begin());
    subject = rewrite.name.path;
    if (const HostResult replaced = host.replacePrepared(rewrite.file); replaced.failed()) {
      raiseHostFailure(FileOperation::close, replaced, Step::closeFiles);
    }
  }
  (void)host.flushReplacements();
  // A record that outlives a power cut now lists what is done already: the
  // next run finds every file as listed and only removes it.
  (void)host.removeFile(record);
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

// Reads a whole file, `limit` bytes at the most (more: `bytes` is cut there
// and one byte longer), into a checksum and, when asked, its bytes.
HostResult readWhole(FileHost& host, const OpenedFile& file, std::uint64_t limit, text::Checksum& checksum,
                     std::string* bytes) {
  std::array<std::uint8_t, 65536> block;
  HostResult result;
  while (checksum.size() <= limit) {
    std::size_t got = 0;
    result = host.read(file.id, block, got);
    if (result.failed() || got == 0) break;
    const std::string_view piece(reinterpret_cast<const char*>(block.data()), got);
    checksum.add(piece);
    if (bytes != nullptr) bytes->append(piece);
  }
  const HostResult closed = host.closeReading(file.id);
  return result.failed() ? result : closed;
}

// Whether the file holds exactly the bytes a record lists.
bool holds(FileHost& host, const HostName& name, const CommitEntry& entry, bool ownFile, const HostName* model) {
  OpenedFile file;
  const HostResult opened = ownFile ? host.openOwnForReading(name, model, file) : host.openForReading(name, file);
  if (opened.failed()) {
    if (opened.error == HostError::lockConflict) refuse(opened);
    return false;
  }
  text::Checksum checksum;
  if (const HostResult read = readWhole(host, file, entry.size, checksum, nullptr); read.failed()) refuse(read);
  return checksum.size() == entry.size && checksum.value() == entry.checksum;
}

// The entries of a record, when it is one this run may trust.
std::vector<CommitEntry> readRecord(FileHost& host, const HostName& record, bool& found) {
  OpenedFile file;
  const HostResult opened = host.openOwnForReading(record, nullptr, file);
  found = opened.error != HostError::notFound;
  if (!found) return {};
  if (opened.error == HostError::accessDenied) refuse(recordRefused);
  if (opened.failed()) refuse(opened);
  text::Checksum ignored;
  std::string bytes;
  if (const HostResult read = readWhole(host, file, maxCommitRecordBytes, ignored, &bytes); read.failed()) {
    refuse(read);
  }
  std::optional<std::vector<CommitEntry>> entries = parseCommitRecord(bytes);
  if (!entries) refuse(recordCutShort);
  return std::move(*entries);
}

// One file a record replaces: the door file, and the last entry that lists
// it (earlier ones for the same file, through another door name, are what
// that entry replaced).
struct Replacement {
  const HostName* door = nullptr;
  const CommitEntry* entry = nullptr;
  std::vector<const CommitEntry*> replacedEarlier;
};

// The replacements a record lists, one per file, in the order of their last entries.
std::vector<Replacement> replacementsOf(FileHost& host, const std::vector<CommitEntry>& entries,
                                        std::span<const HostName> doorFiles, std::string& subject) {
  std::map<std::string, std::size_t> byTarget;  // a file's identity or path -> its replacement
  std::vector<Replacement> replacements;
  for (const CommitEntry& entry : entries) {
    const HostName* door = nullptr;
    for (const HostName& candidate : doorFiles) {
      if (candidate.leaf == entry.dosName) door = &candidate;
    }
    if (door == nullptr) refuse(recordCutShort);  // it lists a file that is no door file
    HostName target;
    if (const HostResult located = host.locateBeside(*door, {}, target); located.failed()) {
      subject = door->path;
      refuse(located);
    }
    const std::string key = target.identity.empty() ? target.path : target.identity;
    const auto [at, first] = byTarget.emplace(key, replacements.size());
    if (first) {
      replacements.push_back({door, &entry, {}});
      continue;
    }
    Replacement& earlier = replacements[at->second];
    earlier.replacedEarlier.push_back(earlier.entry);
    earlier.door = door;
    earlier.entry = &entry;
  }
  return replacements;
}

HostName preparedFileOf(FileHost& host, const HostName& door, std::string_view leaf, std::string& subject) {
  HostName prepared;
  if (const HostResult located = host.locateBeside(door, platform::preparedEntryOf(leaf), prepared); located.failed()) {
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

RecordPlan planRecord(FileHost& host, const std::vector<CommitEntry>& entries, std::span<const HostName> doorFiles,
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

// Finishes one record: first every replacement is checked, so that one that
// cannot be made changes nothing, then they are made.
void finishRecord(FileHost& host, const HostName& record, const std::vector<CommitEntry>& entries,
                  std::span<const HostName> doorFiles, std::string& subject) {
  const RecordPlan plan = planRecord(host, entries, doorFiles, subject);
  for (const InterruptedCommitPlan::Replacement& step : plan.steps) {
    subject = step.door.path;
    if (const HostResult replaced = host.replaceFile(step.prepared, step.door); replaced.failed()) refuse(replaced);
  }
  (void)host.flushReplacements();
  for (const HostName& prepared : plan.superseded) (void)host.removeFile(prepared);
  subject = record.path;
  if (const HostResult removed = host.removeFile(record); removed.failed()) refuse(removed);
}

// Door files that share a directory share what lies beside them: each name once.
void addOnce(std::vector<HostName>& names, HostName name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

// The commit records beside the door files, each once.
std::vector<HostName> recordsBeside(FileHost& host, std::span<const HostName> doorFiles) {
  std::vector<HostName> records;
  for (const HostName& door : doorFiles) {
    HostName record;
    if (host.locateBeside(door, commitRecordEntry, record).failed()) continue;  // its directory is not there
    addOnce(records, std::move(record));
  }
  return records;
}

// The names of what a run stopped before its commit may leave: each door
// file's prepared file and that of a commit record beside it, each once.
std::vector<HostName> leftoverNames(FileHost& host, std::span<const HostName> doorFiles) {
  std::vector<HostName> names;
  for (const HostName& door : doorFiles) {
    for (const std::string_view leaf : {std::string_view(door.leaf), recordLeaf()}) {
      HostName leftover;
      if (!host.locateBeside(door, platform::preparedEntryOf(leaf), leftover).failed()) {
        addOnce(names, std::move(leftover));
      }
    }
  }
  return names;
}

// Removes what a run stopped before its commit leaves: prepared files that
// no record lists. Nothing to be done about one that cannot be removed: the
// rewrite that needs its name reports that.
void removeLeftovers(FileHost& host, std::span<const HostName> doorFiles) {
  for (const HostName& leftover : leftoverNames(host, doorFiles)) (void)host.removeFile(leftover);
}

// Whether there is an entry of that name, which is never opened as anything
// but a file of this run's own (a device or a FIFO is not opened at all).
bool isThere(FileHost& host, const HostName& name) {
  OpenedFile file;
  const HostResult opened = host.openOwnForReading(name, nullptr, file);
  if (!opened.failed()) (void)host.closeReading(file.id);
  return !opened.failed() || opened.error == HostError::accessDenied;
}

}  // namespace

InterruptedCommit finishInterruptedCommit(FileHost& host, std::span<const HostName> doorFiles, std::string& subject) {
  InterruptedCommit outcome = InterruptedCommit::none;
  for (const HostName& record : recordsBeside(host, doorFiles)) {
    subject = record.path;
    bool found = false;
    const std::vector<CommitEntry> entries = readRecord(host, record, found);
    if (!found) continue;
    finishRecord(host, record, entries, doorFiles, subject);
    outcome = InterruptedCommit::finished;
  }
  removeLeftovers(host, doorFiles);
  return outcome;
}

namespace {

// The door as putting its stranded backups back leaves it: a door file
// whose old content a cut-off replace left under its backup name alone reads
// as that backup.
class BackupsPutBack final : public platform::FileHostWrapper {
 public:
  BackupsPutBack(FileHost& inner, const std::vector<InterruptedCommitPlan::Replacement>& putBacks)
      : FileHostWrapper(inner), putBacks_(putBacks) {}
  HostResult openForReading(const HostName& name, OpenedFile& file) override {
    for (const InterruptedCommitPlan::Replacement& putBack : putBacks_) {
      if (putBack.door == name) return inner().openForReading(putBack.prepared, file);
    }
    return inner().openForReading(name, file);
  }

 private:
  const std::vector<InterruptedCommitPlan::Replacement>& putBacks_;
};

}  // namespace

InterruptedCommitPlan planInterruptedCommit(FileHost& on, std::span<const HostName> doorFiles, std::string& subject) {
  InterruptedCommitPlan plan;
  for (const HostName& door : doorFiles) {
    HostName backup;
    if (!on.strandedBackupOf(door, backup).failed()) plan.putBacks.push_back({std::move(backup), door});
  }
  BackupsPutBack host(on, plan.putBacks);
  for (const HostName& record : recordsBeside(host, doorFiles)) {
    subject = record.path;
    bool found = false;
    const std::vector<CommitEntry> entries = readRecord(host, record, found);
    if (!found) continue;
    RecordPlan recordPlan = planRecord(host, entries, doorFiles, subject);
    plan.records.push_back(record);
    for (InterruptedCommitPlan::Replacement& step : recordPlan.steps) plan.replacements.push_back(std::move(step));
    for (HostName& prepared : recordPlan.superseded) plan.removals.push_back(std::move(prepared));
  }
  for (HostName& leftover : leftoverNames(host, doorFiles)) {
    bool planned = false;
    for (const InterruptedCommitPlan::Replacement& step : plan.replacements) {
      planned = planned || step.prepared == leftover;
    }
    for (const HostName& removal : plan.removals) planned = planned || removal == leftover;
    if (!planned && isThere(host, leftover)) plan.removals.push_back(std::move(leftover));
  }
  return plan;
}

}  // namespace vexaro::textfile
