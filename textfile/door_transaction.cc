// SPDX-License-Identifier: MIT
#include "textfile/door_transaction.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "runerror/run_error.h"
#include "text/checksum.h"
#include "textfile/commit_record.h"
#include "textfile/file_name.h"
#include "textfile/host_errors.h"
#include "textfile/own_files.h"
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

// The host's words for a code, " (in brackets)" behind what a warning says;
// nothing where the host has none.
std::string inBrackets(FileHost& host, std::int32_t code) {
  std::array<char, 160> words{};
  const std::size_t length = host.describe(code, words);
  return length == 0 ? std::string() : " (" + std::string(words.data(), length) + ")";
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
  for (const HeldLock& lock : locks_) (void)host_.close(lock.file);
  locks_.clear();
}

void DoorTransaction::noteChanged(const HostName& name) {
  const bool known = std::any_of(changed_.begin(), changed_.end(),
                                 [&](const HostName& other) { return directoryKey(other) == directoryKey(name); });
  if (!known) changed_.push_back(name);
}

void DoorTransaction::flushChanged(Step step) {
  std::vector<HostName> changed = std::move(changed_);
  changed_.clear();
  for (const HostName& name : changed) {
    const HostResult flushed = host_.flushDirectory(name);
    if (flushed.failed()) {
      subject_ = name.path;
      raiseHostFailure(FileOperation::close, flushed, false, step);
    }
    // A directory this host cannot flush at all: the rotation is made, as
    // durable as the file system makes it. Said once a directory.
    const bool saidAlready = std::find(unflushable_.begin(), unflushable_.end(), directoryKey(name)) !=
                             unflushable_.end();
    if (flushed.nativeCode != 0 && !saidAlready) {
      unflushable_.push_back(directoryKey(name));
      warn(name.path, "its directory cannot be flushed" + inBrackets(host_, flushed.nativeCode) +
                          ": a power cut soon after may lose what this run did");
    }
  }
}

void DoorTransaction::warn(std::string_view subject, std::string_view words) {
  warnings_ += "vexaro-event: ";
  warnings_ += subject;
  warnings_ += ": ";
  warnings_ += words;
  warnings_ += '\n';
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
    // Judged so by what the host told of it, or refused by a host that has
    // no words of its own for it.
    if (result.error == HostError::accessDenied && result.nativeCode == 0) {
      runerror::raiseRunError(ErrorNumber::permissionDenied, Step::lockDoor, platform::notTheEventsLockFileWords);
    }
    runerror::raiseRunError(ErrorNumber::permissionDenied, Step::lockDoor, {}, result.nativeCode);
  };
  for (;;) {
    const std::vector<HostName> names = lockNamesOf(doors);
    for (const HostName& name : names) {
      for (;;) {
        OpenedFile lock;
        const HostResult tried = takeTheEventsLock(host_, name, lock);
        if (!tried.failed()) {
          if (lock.id >= 0) locks_.push_back({lock.id, name});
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
                       checksum, std::nullopt});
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

namespace {

// What the file `name` holds now: nothing when it is not there.
HostResult contentOf(FileHost& host, const HostName& name, std::optional<FileContent>& content) {
  OpenedFile file;
  const HostResult opened = host.openForReading(name, file);
  if (opened.error == HostError::notFound) {
    content.reset();
    return platform::succeeded;
  }
  if (opened.failed()) return opened;
  WholeFile read;
  const HostResult result = readWholeFile(host, file.id, UINT64_MAX, read);
  content = FileContent{read.checksum.size(), read.checksum.value()};
  return result;
}

}  // namespace

// Just before the record takes its name: each lock still held on the file
// its lock file's name leads to. Where a user who may write the directory
// put another file there, another event may hold that one's lock and work
// on the door too, so this one abandons its rotation, nothing changed.
void DoorTransaction::confirmLocks(const HostName& preparedRecord) {
  for (const HeldLock& held : locks_) {
    OpenedFile again;
    const HostResult asked = host_.tryLock(held.lockFile, again);
    if (!asked.failed() && again.id == held.file) continue;
    (void)host_.remove(preparedRecord);
    removePrepared();
    subject_ = held.lockFile.path;
    if (asked.failed() && asked.error != HostError::accessDenied) {
      runerror::raiseRunError(ErrorNumber::permissionDenied, Step::closeFiles, {}, asked.nativeCode);
    }
    runerror::raiseRunError(ErrorNumber::permissionDenied, Step::closeFiles,
                            "the lock file was replaced while this event held its lock, so another event may "
                            "work in the door; nothing was changed");
  }
}

// Writes the record under its prepared name, as a file of the event's own
// (writable by nobody but its owner), flushed and closed but not yet in place.
void DoorTransaction::writeRecord(const HostName& preparedRecord) {
  std::vector<CommitEntry> entries;
  for (const Prepared& rewrite : prepared_) {
    entries.push_back({rewrite.leaf, {rewrite.size, rewrite.checksum}, rewrite.before});
  }
  const std::string bytes = composeCommitRecord(entries);
  if (const HostResult removed = host_.remove(preparedRecord); removed.failed() && removed.error != HostError::notFound) {
    raiseHostFailure(FileOperation::openForWriting, removed, false, Step::closeFiles);
  }
  OpenedFile file;
  if (const HostResult opened = host_.openOwnFile(preparedRecord, file); opened.failed()) {
    raiseHostFailure(FileOperation::openForWriting, opened, false, Step::closeFiles);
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
    raiseHostFailure(operation, result, false, Step::closeFiles);
  }
}

void DoorTransaction::commit(std::string_view recordBeside) {
  warnings_.clear();
  if (prepared_.empty()) return;
  subject_.clear();
  HostName recordHome;
  text::DosName dosName = normaliseFileName(host_, recordBeside);
  dosName.kind = text::NameKind::doorFile;
  if (const HostResult located = host_.locate(dosName, recordHome); located.failed()) {
    raiseHostFailure(FileOperation::openForWriting, located, false, Step::closeFiles);
  }
  HostName record;
  HostName preparedRecord;
  if (HostResult located = host_.locateBeside(recordHome, commitRecordEntry, record);
      located.failed() || (located = host_.locateBeside(recordHome, preparedEntryOf(recordLeaf()), preparedRecord))
                              .failed()) {
    raiseHostFailure(FileOperation::openForWriting, located, false, Step::closeFiles);
  }
  // Closed before the record lists them: from here on a termination signal
  // leaves them for the next run, which removes them unless the record is
  // in place. What each door file holds now goes into the record, so that
  // the next run can tell a file this commit replaced from one it never
  // reached, whatever the door game writes meanwhile.
  for (Prepared& rewrite : prepared_) {
    subject_ = rewrite.target.path;
    if (const HostResult closed = host_.close(std::exchange(rewrite.file, -1)); closed.failed()) {
      raiseHostFailure(FileOperation::close, closed, false, Step::closeFiles);
    }
    if (const HostResult read = contentOf(host_, rewrite.target, rewrite.before); read.failed()) {
      raiseHostFailure(FileOperation::read, read, false, Step::closeFiles);
    }
  }
  subject_ = record.path;
  writeRecord(preparedRecord);
  // The names of the prepared files and of the record's own survive a power
  // cut before the record takes its name, and the record's name before the
  // first replacement: a record that outlives a cut finds what it lists.
  try {
    flushChanged(Step::closeFiles);
  } catch (const runerror::RunError&) {
    (void)host_.remove(preparedRecord);
    throw;
  }
  confirmLocks(preparedRecord);
  subject_ = record.path;
  if (const HostResult placed = host_.replace(preparedRecord, record); placed.failed()) {
    (void)host_.remove(preparedRecord);
    raiseHostFailure(FileOperation::close, placed, false, Step::closeFiles);
  }
  noteChanged(record);
  try {
    flushChanged(Step::closeFiles);
  } catch (const runerror::RunError&) {
    // Not durable: as if it had never taken its name.
    (void)host_.remove(record);
    throw;
  }
  begun_ = true;
  while (!prepared_.empty()) {
    const Prepared rewrite = std::move(prepared_.front());
    prepared_.erase(prepared_.begin());
    subject_ = rewrite.target.path;
    if (const HostResult replaced = host_.replace(rewrite.name, rewrite.target); replaced.failed()) {
      raiseHostFailure(FileOperation::close, replaced, false, Step::closeFiles);
    }
    HostName placed;
    if (!host_.locateBeside(rewrite.target, {}, placed).failed()) noteChanged(placed);
  }
  // A failure here keeps the record: the next run confirms the rotation.
  flushChanged(Step::closeFiles);
  removeRecord(record);
  subject_.clear();
}

// A record that outlives a power cut now lists what is done already: the
// next run finds every file as listed and only removes it. One that cannot
// be removed is left for it.
void DoorTransaction::removeRecord(const HostName& record) {
  if (const HostResult removed = host_.remove(record); removed.failed() && removed.error != HostError::notFound) {
    warn(record.path, "the rotation is made, but its commit record could not be removed" +
                          inBrackets(host_, removed.nativeCode) + "; the next event confirms it and removes it");
  }
}

// ---- Finishing an interrupted commit --------------------------------------

namespace {

constexpr std::string_view recordRefused =
    "not a commit record this event could have written (a link, a second name, writable by others, or made by a "
    "user who could not replace the door files); nothing was changed: look at the door files, then remove it";
constexpr std::string_view recordCutShort = "not a whole commit record; nothing was changed";
constexpr std::string_view preparedFileLost =
    "the interrupted rotation cannot be finished, as this file it needs is missing or damaged; nothing was changed";
constexpr std::string_view changedSince =
    "changed since an interrupted rotation began to replace it, and the rotation's new content waits beside it; "
    "nothing was changed";
constexpr std::string_view olderRecordUntrusted =
    "an older event's commit record, which others than its owner may write; nothing was changed: if the door "
    "files are as that event left them, let its owner alone write it to have the rotation finished, or remove it "
    "to leave the rotation as it stands";
constexpr std::string_view olderRecordElsewhere =
    "an older event's commit record, which cannot be finished where the door files lie in another directory; "
    "nothing was changed";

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

// Whether the file holds exactly the bytes `content` notes.
// A prepared file that is missing, a directory, or no file this run could
// have written does not hold it; one that cannot be opened or read for any
// other reason (an I/O error) is refused as such, naming it: it may hold it.
bool holds(FileHost& host, const HostName& name, const FileContent& content, bool ownFile, const HostName* model,
           std::string& subject) {
  OpenedFile file;
  const HostResult opened = ownFile ? openTheEventsOwn(host, name, model, file) : host.openForReading(name, file);
  if (opened.failed()) {
    const HostError error = opened.error;
    if (error == HostError::notFound || error == HostError::accessDenied || error == HostError::isDirectory) {
      return false;
    }
    subject = name.path;
    refuse(opened);
  }
  WholeFile read;
  if (const HostResult result = readWholeFile(host, file.id, content.size, read); result.failed()) {
    subject = name.path;
    refuse(result);
  }
  return !read.longer && read.checksum.size() == content.size && read.checksum.value() == content.checksum;
}

// What a door file holds, against what a record lists for it.
enum class Holding : std::uint8_t { before, replacement, other };

// A door file that cannot be read is refused as such, naming it, but for a
// directory: nothing a rotation wrote.
Holding holdingOf(FileHost& host, const HostName& door, const CommitEntry& entry, bool notesBefore,
                  std::string& subject) {
  std::optional<FileContent> content;
  if (const HostResult read = contentOf(host, door, content); read.failed()) {
    if (read.error == HostError::isDirectory) return Holding::other;
    subject = door.path;
    refuse(read);
  }
  if (content == entry.replacement) return Holding::replacement;
  if (notesBefore && content == entry.before) return Holding::before;
  return Holding::other;
}

// Whether a record this run does not trust reads as one of version 1.0.0,
// which made its records as the umask said, so that its group may write
// them: only the words of the refusal depend on it.
bool isOlderRecord(FileHost& host, const HostName& record) {
  OpenedFile file;
  if (host.openForReading(record, file).failed()) return false;
  WholeFile read;
  std::string bytes;
  if (readWholeFile(host, file.id, maxCommitRecordBytes, read, &bytes).failed() || read.longer) return false;
  const std::optional<CommitRecord> parsed = parseCommitRecord(bytes);
  return parsed && !parsed->notesBefore;
}

// The record, when it is one this run may trust.
CommitRecord readRecord(FileHost& host, const HostName& record, bool& found) {
  OpenedFile file;
  const HostResult opened = openTheEventsOwn(host, record, nullptr, file);
  found = opened.error != HostError::notFound;
  if (!found) return {};
  if (opened.error == HostError::accessDenied) refuse(isOlderRecord(host, record) ? olderRecordUntrusted : recordRefused);
  if (opened.failed()) refuse(opened);
  WholeFile read;
  std::string bytes;
  if (const HostResult result = readWholeFile(host, file.id, maxCommitRecordBytes, read, &bytes); result.failed()) {
    refuse(result);
  }
  std::optional<CommitRecord> parsed = read.longer ? std::nullopt : parseCommitRecord(bytes);
  if (!parsed) refuse(recordCutShort);
  return std::move(*parsed);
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
  HostResult located;  // why the host could not find it, if it could not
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
    if (door->located.failed()) {
      subject = door->leaf;
      refuse(door->located);
    }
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
// the replacements still to be made, the prepared files of the earlier
// entries for a file, which are removed, and the answers files whose answers
// the rotation resets. Or, when none of the commit took effect (every door
// file still holds what it held before, and a prepared file is missing), that
// it never began: the record and its prepared files then go.
struct RecordPlan {
  std::vector<InterruptedCommitPlan::Replacement> steps;
  std::vector<HostName> superseded;
  std::vector<HostName> resets;
  bool neverBegun = false;
  std::vector<HostName> listed;  // every prepared file the record lists
};

RecordPlan planRecord(FileHost& host, const HostName& recordName, const CommitRecord& record,
                      std::span<const DoorFile> doorFiles, std::string_view answersFile, std::string& subject) {
  RecordPlan plan;
  bool everyBefore = true;
  std::optional<HostName> lost;  // a prepared file missing where its door file still needs it
  bool answersLost = false;      // the answers file's, where it holds its old content
  for (const Replacement& replacement : replacementsOf(host, record.entries, doorFiles, subject)) {
    for (const CommitEntry* earlier : replacement.replacedEarlier) {
      plan.superseded.push_back(preparedFileOf(host, *replacement.door, earlier->dosName, subject));
    }
    const CommitEntry& entry = *replacement.entry;
    if (!record.notesBefore) {
      // An older event's record says nothing of what the files held before;
      // it is finished only where it lies with every door file.
      HostName target;
      subject = replacement.door->path;
      if (const HostResult located = host.locateBeside(*replacement.door, {}, target); located.failed()) refuse(located);
      if (target.directory != recordName.directory) refuse(olderRecordElsewhere);
    }
    const Holding held = holdingOf(host, *replacement.door, entry, record.notesBefore, subject);
    everyBefore = everyBefore && held == Holding::before;
    HostName prepared = preparedFileOf(host, *replacement.door, entry.dosName, subject);
    plan.listed.push_back(prepared);
    const bool answers = replacement.doorLeaf == answersFile;
    if (holds(host, prepared, entry.replacement, true, replacement.door, subject)) {
      if (held == Holding::replacement) {
        plan.superseded.push_back(std::move(prepared));  // made already
        continue;
      }
      if (held == Holding::other && record.notesBefore) {
        // Changed since the commit began: only the answers the door game
        // records go with the rotation, which resets them anyway.
        subject = replacement.door->path;
        if (!answers) refuse(changedSince);
        plan.resets.push_back(*replacement.door);
      }
      plan.steps.push_back({std::move(prepared), *replacement.door});
      continue;
    }
    // No prepared file: what holds the new content, or neither, was replaced
    // (and changed since, perhaps); what holds the old one still needs it.
    // But for the answers file: the door game may have written its old bytes
    // again since (the same players answering the same puzzle once more), and
    // as the record takes its name only once every prepared file's name is
    // durable, a prepared file it lists that is gone was put in place.
    const bool needed = held == Holding::before || (!record.notesBefore && held == Holding::other);
    if (!needed) continue;
    if (answers) {
      answersLost = true;
    } else if (!lost) {
      lost = prepared;
    }
  }
  if (!lost && !answersLost) return plan;
  if (record.notesBefore && everyBefore) {
    RecordPlan never;
    never.neverBegun = true;
    never.listed = std::move(plan.listed);
    for (HostName& earlier : plan.superseded) never.listed.push_back(std::move(earlier));
    return never;
  }
  if (!lost) return plan;  // the answers file counts as replaced
  subject = lost->path;
  refuse(preparedFileLost);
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
    if (door.located.failed() || host.locateBeside(door.name, commitRecordEntry, record).failed()) continue;
    addOnce(records, std::move(record));
  }
  return records;
}

// The names of what a run stopped before its commit may leave: each door
// file's prepared file and that of a commit record beside it, each once.
std::vector<HostName> leftoverNames(FileHost& host, std::span<const DoorFile> doorFiles) {
  std::vector<HostName> names;
  for (const DoorFile& door : doorFiles) {
    if (door.located.failed()) continue;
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

// Whether a commit record, or a prepared file of a door file or of a record,
// lies beside the door files: the looks of leftoverNames and recordsBeside,
// each name once. Door files that share a directory share its record and
// the record's prepared file, which are looked for once a directory.
bool anythingLeftBeside(FileHost& host, std::span<const DoorFile> doorFiles) {
  const std::string recordPrepared = preparedEntryOf(recordLeaf());
  std::vector<std::string> directories;  // those whose record was looked for
  for (const DoorFile& door : doorFiles) {
    HostName prepared;
    if (door.located.failed() || host.locateBeside(door.name, preparedEntryOf(door.leaf), prepared).failed()) continue;
    if (isThere(host, prepared)) return true;
    const std::string& directory = directoryKey(prepared);
    if (std::find(directories.begin(), directories.end(), directory) != directories.end()) continue;
    directories.push_back(directory);
    for (const std::string_view entry : {commitRecordEntry, std::string_view(recordPrepared)}) {
      HostName beside;
      if (!host.locateBeside(door.name, entry, beside).failed() && isThere(host, beside)) return true;
    }
  }
  return false;
}

// The door files as the host finds them, with their DOS names; one it
// cannot find carries why (`located`), and only a record that lists it has
// to mind: the phase that opens it reports it otherwise.
std::vector<DoorFile> findDoorFiles(FileHost& host, std::span<const std::string_view> names) {
  std::vector<DoorFile> doors;
  for (const std::string_view name : names) {
    HostName hostName;
    text::DosName dosName = normaliseFileName(host, name);
    dosName.kind = text::NameKind::doorFile;
    const HostResult located = host.locate(dosName, hostName);
    doors.push_back({std::move(hostName), name, located});
  }
  return doors;
}

}  // namespace

bool DoorTransaction::take(std::span<const std::string_view> doorFiles, int waitSeconds,
                           std::string_view answersFile) {
  subject_.clear();
  warnings_.clear();
  const std::vector<DoorFile> doors = findDoorFiles(host_, doorFiles);
  std::vector<HostName> found;
  for (const DoorFile& door : doors) {
    // A door file the host will not even look for cannot be locked (root
    // that could not take the door owner's identity, say).
    if (door.located.error == HostError::accessDenied) {
      runerror::raiseRunError(ErrorNumber::permissionDenied, Step::lockDoor, {}, door.located.nativeCode);
    }
    if (!door.located.failed()) found.push_back(door.name);
  }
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
    const CommitRecord listed = readRecord(host_, record, there);
    if (!there) continue;
    const RecordPlan plan = planRecord(host_, record, listed, doors, answersFile, subject_);
    if (plan.neverBegun) {
      // None of it took effect: the night runs as if it had never begun.
      subject_ = record.path;
      if (const HostResult removed = host_.remove(record); removed.failed()) refuse(removed);
      noteChanged(record);
      for (const HostName& prepared : plan.listed) (void)host_.remove(prepared);
      continue;
    }
    for (const InterruptedCommitPlan::Replacement& step : plan.steps) {
      subject_ = step.door.path;
      if (const HostResult replaced = host_.replace(step.prepared, step.door); replaced.failed()) refuse(replaced);
      HostName placed;
      if (!host_.locateBeside(step.door, {}, placed).failed()) noteChanged(placed);
    }
    flushChanged(Step::finishCommit);
    for (const HostName& prepared : plan.superseded) (void)host_.remove(prepared);
    for (const HostName& reset : plan.resets) {
      warn(reset.path, "the answers recorded after an interrupted rotation began were reset with it");
    }
    removeRecord(record);
    noteChanged(record);
    finished = true;
  }
  // Nothing to be done about a leftover that cannot be removed: the rewrite
  // that needs its name reports that.
  for (const HostName& leftover : leftoverNames(host_, doors)) {
    if (!host_.remove(leftover).failed()) noteChanged(leftover);
  }
  // What went is gone for good before this run makes prepared files of its
  // own: a record whose removal a power cut lost must never meet them.
  flushChanged(Step::finishCommit);
  subject_.clear();
  return finished;
}

bool DoorTransaction::looksSettled(std::span<const std::string_view> doorFiles) {
  const std::vector<DoorFile> doors = findDoorFiles(host_, doorFiles);
  for (const DoorFile& door : doors) {
    if (door.located.failed() || !door.name.strandedBackup.empty()) return false;
    // An ordinary file that locate saw on its way is there; whatever else
    // the name leads to is opened to tell.
    if (door.name.seenAsPlainFile) continue;
    OpenedFile file;
    if (host_.openForReading(door.name, file).failed()) return false;
    (void)host_.close(file.id);
  }
  return !anythingLeftBeside(host_, doors);
}

void DoorTransaction::foreseeLock(std::span<const std::string_view> doorFiles) {
  std::vector<HostName> found;
  for (const DoorFile& door : findDoorFiles(host_, doorFiles)) {
    if (!door.located.failed()) found.push_back(door.name);
  }
  for (const HostName& lockFile : lockNamesOf(found)) {
    OpenedFile file;
    if (host_.openOwnForReading(lockFile, nullptr, file).failed()) continue;
    (void)host_.close(file.id);
    if (isTheEventsLockFile(file.owners)) continue;
    subject_ = lockFile.path;
    runerror::raiseRunError(ErrorNumber::permissionDenied, Step::lockDoor, platform::notTheEventsLockFileWords);
  }
}

InterruptedCommitPlan DoorTransaction::plan(std::span<const std::string_view> doorFiles,
                                            std::string_view answersFile) {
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
    const CommitRecord listed = readRecord(host, record, there);
    if (!there) continue;
    RecordPlan recordPlan = planRecord(host, record, listed, doors, answersFile, subject_);
    if (recordPlan.neverBegun) {
      plan.removals.push_back(record);
      for (HostName& prepared : recordPlan.listed) {
        if (isThere(host, prepared)) plan.removals.push_back(std::move(prepared));
      }
      continue;
    }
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
