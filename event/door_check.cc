// SPDX-License-Identifier: MIT
#include "event/door_check.h"

#include <cassert>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "doorfiles/answer_tally.h"
#include "doorfiles/configuration.h"
#include "doorfiles/door_files.h"
#include "doorfiles/phrase_rotation.h"
#include "event/door_reading.h"
#include "event/escaped_text.h"
#include "event/failure_report.h"
#include "event/options.h"
#include "event/rotation_warnings.h"
#include "platform/file_host_wrapper.h"
#include "text/checksum.h"
#include "textfile/door_transaction.h"
#include "textfile/file_name.h"
#include "textfile/host_errors.h"
#include "textfile/own_files.h"
#include "textfile/whole_file.h"
#include "textfile/text_file.h"

namespace vexaro::event {

using platform::FileId;
using platform::HostError;
using platform::HostName;
using platform::HostResult;
using platform::OpenedFile;
using runerror::ErrorNumber;
using runerror::Phase;
using doorfiles::ConfigTable;
using runerror::RunError;

namespace {

// A name, or the host's words, as a line of the report shows them; a
// phrase, in the door's code page, as it shows it.
std::string shownName(std::string_view text) { return escapedText(text, DiagnosticText::hostText); }
std::string shownPhrase(std::string_view text) { return escapedText(text, DiagnosticText::doorText); }

// How many times the door is read before a file that changes every time is
// given up on: the door game rewrites a file in a moment, and the next
// reading finds it whole.
constexpr int readings = 3;

// The answer to anything that would change a file or take the lock. Nothing
// of the check asks for one; this is the guarantee that it never can. The
// one question put to a writing verb (whyNoFileBeside) goes past it, with
// a name no host makes.
constexpr HostResult refusedHere{HostError::accessDenied, 0};

// A file host through which nothing can change, and which remembers what
// was read of each file, so that a file that changed while it was read is
// told by reading it again.
class ReadingOnly final : public platform::FileHostWrapper {
 public:
  explicit ReadingOnly(FileHost& inner) : FileHostWrapper(inner) {}

  HostResult openForReading(const HostName& name, OpenedFile& file) override {
    const HostResult opened = inner().openForReading(name, file);
    if (!opened.failed()) remember(file, {name, false, std::nullopt});
    return opened;
  }
  HostResult openOwnForReading(const HostName& name, const HostName* model, OpenedFile& file) override {
    const HostResult opened = inner().openOwnForReading(name, model, file);
    if (!opened.failed()) remember(file, {name, true, model == nullptr ? std::nullopt : std::optional(*model)});
    return opened;
  }
  HostResult openDevice(platform::Device device, bool forWriting, OpenedFile& file) override {
    if (forWriting) return refuse();
    return inner().openDevice(device, false, file);
  }
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override {
    const HostResult result = inner().read(file, into, got);
    if (const auto reading = open_.find(file); reading != open_.end() && !result.failed()) {
      reading->second.checksum.add({reinterpret_cast<const char*>(into.data()), got});
      reading->second.reachedEnd = reading->second.reachedEnd || got == 0;
    }
    return result;
  }
  HostResult close(FileId file) override {
    if (const auto reading = open_.find(file); reading != open_.end()) {
      done_.push_back(std::move(reading->second));
      open_.erase(reading);
    }
    return inner().close(file);
  }

  HostResult openPrepared(const HostName&, const HostName&, OpenedFile&) override { return refuse(); }
  HostResult openOwnFile(const HostName&, OpenedFile&) override { return refuse(); }
  HostResult write(FileId, std::span<const std::uint8_t>, std::size_t& written) override {
    written = 0;
    return refuse();
  }
  HostResult flush(FileId) override { return refuse(); }
  HostResult replace(const HostName&, const HostName&) override { return refuse(); }
  HostResult remove(const HostName&) override { return refuse(); }
  HostResult flushDirectory(const HostName&) override { return refuse(); }
  HostResult tryLock(const HostName&, OpenedFile&) override { return refuse(); }
  HostResult putBackStranded(const HostName&) override { return refuse(); }

  // Why the event could not make a prepared file beside the file `file`
  // (its links followed) because this user may not make files in that
  // directory at all (mayNotMakeFilesCode); succeeded when it may, or when
  // the event's own open would fail first for another reason. Asked without
  // making anything: every host refuses a prepared file under a name that
  // stands already, before it looks at the target, and says so about the
  // directory; a directory's ".." always stands, and is no file to write.
  HostResult whyNoFileBeside(const HostName& file) {
    HostName standing;
    if (inner().locateBeside(file, "..", standing).failed()) return platform::succeeded;
    OpenedFile opened;
    const HostResult refused = inner().openPrepared(standing, standing, opened);
    if (!refused.failed()) {
      assert(false && "a name that stands is never made");
      (void)inner().close(opened.id);
      return platform::succeeded;
    }
    return refused.nativeCode == platform::mayNotMakeFilesCode ? refused : platform::succeeded;
  }

  // The first file read that holds other bytes now than were read of it
  // (over as many bytes as were read, and no more when the reading met its
  // end), as the host spells it; nothing when every one holds the same.
  std::optional<std::string> changedFile() {
    for (const Reading& reading : done_) {
      if (!holdsStill(reading)) return reading.name.path;
    }
    for (const auto& [file, reading] : open_) {
      if (!holdsStill(reading)) return reading.name.path;
    }
    return std::nullopt;
  }

 private:
  struct Reading {
    HostName name;
    bool own = false;  // opened as a file of the event's own, against `model`
    std::optional<HostName> model;
    text::Checksum checksum = {};
    bool reachedEnd = false;
  };

  static HostResult refuse() {
    assert(false && "a check never changes a file");
    return refusedHere;
  }

  void remember(const OpenedFile& file, Reading reading) {
    // A device or a pipe gives its bytes once: there is nothing to read again.
    if (file.isRegularFile && !file.isCharacterDevice) open_[file.id] = std::move(reading);
  }

  bool holdsStill(const Reading& reading) {
    OpenedFile file;
    const HostName* model = reading.model ? &*reading.model : nullptr;
    const HostResult opened =
        reading.own ? textfile::openTheEventsOwn(inner(), reading.name, model, file)
                    : inner().openForReading(reading.name, file);
    if (opened.failed()) return false;
    textfile::WholeFile again;
    const bool readFailed = textfile::readWholeFile(inner(), file.id, reading.checksum.size(), again).failed();
    // A file read to its end must not have grown since; one read in part
    // only has to hold the same bytes as far as they were read.
    return !readFailed && again.checksum.size() == reading.checksum.size() &&
           again.checksum.value() == reading.checksum.value() && !(again.longer && reading.reachedEnd);
  }

  std::map<FileId, Reading> open_;
  std::vector<Reading> done_;
};

// A failure a run would meet, as it would show it: the report line and the
// diagnostic line.
struct Failure {
  std::string reportLine;
  std::string diagnosticLine;
};

// The diagnostic line is the one EventRun::reportFailure writes, about
// `subject` (diagnosticSubject).
Failure shownFailure(const RunError& error, Phase phase, std::string_view subject, platform::FileHost& host) {
  const ReportLine line(error, phase);
  std::string diagnostic = "vexaro-event: ";
  if (!subject.empty()) diagnostic += shownName(subject) + ": ";
  diagnostic += shownName(DiagnosticReason(error, phase, host).text());
  return {std::string(line.text()), std::move(diagnostic)};
}

// The failure that ended `read`, or nothing: the check's one catcher. Each
// reading the report gives an account of goes through it once.
template <typename Read>
std::optional<RunError> failureIn(Read read) {
  try {
    read();
    return std::nullopt;
  } catch (const RunError& error) {
    return error;
  }
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string namesOf(const std::vector<HostName>& names) {
  std::string joined;
  for (const HostName& name : names) joined += (joined.empty() ? "" : ", ") + shownName(name.path);
  return joined;
}

// One line of the report: a label padded to the width of the longest.
void addLine(std::string& report, std::string_view label, std::string_view value) {
  constexpr std::size_t labelWidth = 15;  // "configuration: "
  report += label;
  report.append(labelWidth > label.size() ? labelWidth - label.size() : 1, ' ');
  report += value;
  report += '\n';
}

// The lines exactly as the run prints them, at the start of a line.
void addFailure(std::string& report, const Failure& failure) {
  report += failure.reportLine;
  report += '\n';
  report += failure.diagnosticLine;
  report += '\n';
}

// One look at the door: the event's reading of it (readDoor), with the
// texts kept as a run keeps them, so that a database fits the string space
// or not as it would in the run. Where the event would write, it writes
// nothing and takes note of what the writing would do.
class DoorCheck final : private DoorCourse {
 public:
  explicit DoorCheck(ReadingOnly& host) : host_(host), door_(host) {}

  void examine(std::string_view commandTail);
  std::string report() const;
  int status() const { return failure_ ? 255 : 0; }

 private:
  // The check's part of the reading (DoorCourse): no progress lines; what
  // finishing an interrupted commit would do is planned, never done; the
  // rotation to come is read whatever the tally says; nothing is written,
  // and the database's rewrite is foreseen.
  void enter(std::string_view) override {}
  // The lock is foreseen as well: a run that goes to it meets what is
  // wrong with a lock file before it reads anything.
  void takeTheDoor() override {
    settled_ = door_.looksSettled(doorfiles::rotatedFileNames);
    if (const std::optional<RunError> refused = failureIn([&] { door_.foreseeLock(doorfiles::rotatedFileNames); })) {
      lockRefusal_ = shownFailure(*refused, Phase::starting, door_.subject(), host_);
    }
    plan_ = door_.plan(doorfiles::rotatedFileNames, doorfiles::scoreFileName);
  }
  bool rotatesAfter(const doorfiles::Tally& tally) override {
    tally_ = tally;
    return true;
  }
  // The rewrite opens the question file, which the run never reads: what
  // that open would refuse of a file that is there (a directory, a FIFO, a
  // device, the lock file), a look at it refuses already. A missing one,
  // the rewrite makes.
  std::string writeQuestion(textfile::FileChannels& files, const doorfiles::PhraseTable&) override {
    const std::optional<RunError> refused = failureIn([&] {
      files.openTextFile("I", doorfiles::doorChannel, doorfiles::questionFileName, text::NameKind::doorFile);
      files.closeAllFiles();
    });
    if (refused && refused->number() != ErrorNumber::fileNotFound && refused->step() == runerror::Step::openFile) {
      runerror::raiseRunError(refused->number(), refused->step(), refused->reason(), refused->hostCode());
    }
    foreseeMakingBeside(files, doorfiles::questionFileName);
    return {};
  }
  doorfiles::DatabaseRewrite rewriteDatabase(textfile::FileChannels& files, doorfiles::PhraseTable& phrases) override {
    foreseeMakingBeside(files, doorfiles::phraseFileName);
    return doorfiles::plannedRewrite(phrases);
  }
  void resetScores(textfile::FileChannels& files, const doorfiles::ConfigTable&) override {
    foreseeMakingBeside(files, doorfiles::scoreFileName);
  }
  // Each rewrite makes its prepared file beside the door file, and the
  // event fails at that open where this user may not make files there (a
  // door directory without its write bit): raised here as it would raise
  // it, about the file as its open names it.
  void foreseeMakingBeside(textfile::FileChannels& files, std::string_view doorFile);

  bool movesOn() const { return tally_ && tally_->outcome == doorfiles::TallyOutcome::satisfied; }
  bool changesSomething() const {
    return movesOn() || !plan_.putBacks.empty() || !plan_.records.empty() || !plan_.removals.empty();
  }
  void readPuzzleNow(platform::FileHost& view);
  void addInterruptedCommit(std::string& report) const;
  void addAnswers(std::string& report) const;
  void addNextEvent(std::string& report) const;
  void addRotation(std::string& report) const;

  ReadingOnly& host_;
  textfile::InterruptedCommitPlan plan_;
  // It plans, and takes no lock; nothing is written through it.
  textfile::DoorTransaction door_;
  DoorReading reading_;
  // What the reading found, which the report shows.
  RotationFacts& rotation_ = reading_.rotation;
  const doorfiles::PhraseTable& phrases_ = reading_.phrases;

  std::optional<doorfiles::Tally> tally_;
  // The next event's failure; and, when it finds too few answers, the
  // failure of the rotation to come.
  std::optional<Failure> failure_;
  std::optional<Failure> rotationFailure_;
  // What the lock would refuse, and whether a run could read the door
  // without it (until it finds enough answers, or fails to read).
  std::optional<Failure> lockRefusal_;
  bool settled_ = false;
  // The first line of the question file; nothing, and why, when it cannot be read.
  std::optional<std::string> puzzleNow_;
  std::string puzzleNowMissing_;
};

void DoorCheck::examine(std::string_view commandTail) {
  // The door as finishing an interrupted commit would leave it, once the
  // reading has planned that.
  textfile::FinishedCommitView view(host_, plan_);
  textfile::FileChannels files(view, door_);
  if (const std::optional<RunError> error = failureIn([&] { readDoor(reading_, files, *this, commandTail); })) {
    // The first failure ends the reading, so there is one at most: the next
    // event's, unless a tally has found that the next event stops before the
    // rotation, which the reading then went on to as the one to come.
    const bool toCome = tally_ && !movesOn();
    (toCome ? rotationFailure_ : failure_) =
        shownFailure(*error, reading_.phase, diagnosticSubject(*error, reading_, door_, files), host_);
    if (tally_) {
      // Entry 7 is shown all the same when the reading failed before the
      // score reset converts it; when it is no number the reset can take,
      // the report leaves it out.
      std::optional<std::int16_t>& slots = rotation_.scoreSlots;
      if (failureIn([&] { slots = doorfiles::entryAsInteger(reading_.config, ConfigTable::scoreSlotsEntry); })) {
        slots.reset();
      }
    }
  }
  if (lockRefusal_) {
    // A door read without the lock meets it only once enough players have
    // answered, or where that reading fails and the run goes to the lock.
    (settled_ && !movesOn() && !failure_ ? rotationFailure_ : failure_) = lockRefusal_;
  }
  if (tally_) readPuzzleNow(view);
}

void DoorCheck::foreseeMakingBeside(textfile::FileChannels& files, std::string_view doorFile) {
  text::DosName dosName = textfile::normaliseFileName(host_, doorFile);
  dosName.kind = text::NameKind::doorFile;
  HostName found;
  if (host_.locate(dosName, found).failed()) return;  // the rewrite's open fails at that, as the reading does
  const HostResult refused = host_.whyNoFileBeside(found);
  if (!refused.failed()) return;
  // The open names the file the diagnostic line starts from.
  (void)failureIn([&] {
    files.openTextFile("I", doorfiles::doorChannel, doorFile, text::NameKind::doorFile);
    files.closeAllFiles();
  });
  runerror::raiseRunError(textfile::runErrorFor(textfile::FileOperation::openForWriting, refused.error, false),
                          runerror::Step::openFile, {}, refused.nativeCode);
}

// The run never reads the question file; the report shows its puzzle.
void DoorCheck::readPuzzleNow(platform::FileHost& view) {
  textfile::FileChannels question(view, door_);
  const std::optional<RunError> error = failureIn([&] {
    question.openTextFile("I", doorfiles::doorChannel, doorfiles::questionFileName, text::NameKind::doorFile);
    std::string line;
    if (!question.isAtEndOfFile(doorfiles::doorChannel)) {
      question.selectInputChannel(doorfiles::doorChannel);
      line = question.readLine();
    }
    question.closeAllFiles();
    puzzleNow_ = std::move(line);
  });
  rotation_.questionFile = question.nameOfLastOpen();
  if (error) {
    puzzleNowMissing_ = shownName(rotation_.questionFile) + ": " +
                        shownName(DiagnosticReason(*error, Phase::questionFile, host_).text());
  }
}

std::string DoorCheck::report() const {
  std::string report;
  addInterruptedCommit(report);
  if (!rotation_.configFile.empty()) addLine(report, "configuration:", shownName(rotation_.configFile));
  if (tally_) addAnswers(report);
  if (failure_) {
    addLine(report, "next event:", "fails, changing nothing:");
    addFailure(report, *failure_);
    return report;
  }
  addNextEvent(report);
  if (puzzleNow_) {
    addLine(report, "puzzle now:", puzzleNow_->empty() ? "(blank)" : shownPhrase(*puzzleNow_));
  } else {
    addLine(report, "puzzle now:", "(none: " + puzzleNowMissing_ + ")");
  }
  if (rotationFailure_) {
    report += "once enough players have answered, the event fails, changing nothing:\n";
    addFailure(report, *rotationFailure_);
  } else {
    addRotation(report);
  }
  if (changesSomething()) {
    report += "writing was not tried: a full disk, say, shows only when the event writes\n";
  }
  return report;
}

// A stranded backup, a commit record and leftovers: what the next event
// settles before it reads the door.
void DoorCheck::addInterruptedCommit(std::string& report) const {
  for (const textfile::InterruptedCommitPlan::Replacement& putBack : plan_.putBacks) {
    addLine(report, "stranded:",
            shownName(putBack.door.path) + " is missing, its old content under " + shownName(putBack.prepared.path) +
                " (a replace was cut off); the next event puts it back, and this report shows the door so");
  }
  if (!plan_.records.empty()) {
    addLine(report, "pending:",
            plan_.replacements.empty()
                ? namesOf(plan_.records) + " of a rotation that is in place already; the next event removes it"
                : "a rotation an interrupted event began (" + namesOf(plan_.records) +
                      "); the next event finishes it first, and this report shows the door as that leaves it");
  }
  if (!plan_.removals.empty()) {
    addLine(report, "leftovers:",
            namesOf(plan_.removals) + " (the next event removes " + (plan_.removals.size() == 1 ? "it" : "them") + ")");
  }
}

void DoorCheck::addAnswers(std::string& report) const {
  std::string answers =
      std::to_string(tally_->answered) + " of " + std::to_string(rotation_.requiredAnswers) + " required (entry 13)";
  if (rotation_.scoreSlots && *rotation_.scoreSlots > 0) {
    answers +=
        "; " + counted(static_cast<std::uint64_t>(*rotation_.scoreSlots), "score slot", "score slots") + " (entry 7)";
  } else if (rotation_.scoreSlots) {
    answers += "; no score slot (entry 7 is " + std::to_string(*rotation_.scoreSlots) + ")";
  }
  addLine(report, "answers:", answers);
}

void DoorCheck::addNextEvent(std::string& report) const {
  const std::string finishing = plan_.replacements.empty() ? "" : "finishes the interrupted rotation, then ";
  if (movesOn()) {
    addLine(report, "next event:", finishing + "moves the puzzle on");
    return;
  }
  addLine(report, "next event:",
          finishing + "changes nothing (" +
              (tally_->answered < rotation_.requiredAnswers
                   ? "too few answers)"
                   : "the count of answers passes entry 13 without equalling it)"));
}

// What the next rotation brings and loses.
void DoorCheck::addRotation(std::string& report) const {
  const std::string& next = phrases_.entry(1);
  addLine(report, "next puzzle:", next.find_first_not_of(' ') != std::string::npos ? shownPhrase(next) : "(blank)");
  addLine(report, "left after:", counted(static_cast<std::uint64_t>(rotation_.rewrite.kept), "phrase", "phrases"));
  if (!rotation_.rewrite.dropped.empty()) {
    report += "dropped by the next rewrite (kept out of " + shownName(rotation_.databaseFile) + " for good):\n";
    for (const doorfiles::DroppedPhrase& phrase : rotation_.rewrite.dropped) {
      report += "  line " + std::to_string(phrase.line) + " (" + std::string(droppedBecause(phrase.fate)) +
                "): " + shownPhrase(phrases_.entry(phrase.line)) + "\n";
    }
  }
  if (rotation_.rewrite.reCased != 0) {
    report += "re-cased by the next rewrite: " +
              counted(static_cast<std::uint64_t>(rotation_.rewrite.reCased), "phrase", "phrases") + "\n";
  }
  if (!rotation_.bytesAfterEndOfData) {
    report += "after the end-of-data mark: bytes that could not be counted, lost at the next rewrite\n";
  } else if (*rotation_.bytesAfterEndOfData != 0) {
    report += "after the end-of-data mark: " + counted(*rotation_.bytesAfterEndOfData, "byte", "bytes") +
              ", lost at the next rewrite\n";
  }
  const std::vector<Concern> concerns = doorConcerns(rotation_, &phrases_, true);
  if (!concerns.empty()) {
    report += "warnings:\n";
    for (const Concern& concern : concerns) report += "  " + concern.words + "\n";
  }
}

}  // namespace

int checkDoor(platform::FileHost& files, platform::TerminalHost& terminal, std::string_view commandTail) {
  try {
    std::string report;
    int status = 0;
    std::optional<std::string> changed;
    for (int reading = 1; reading <= readings; ++reading) {
      ReadingOnly host(files);
      DoorCheck check(host);
      check.examine(commandTail);
      changed = host.changedFile();
      report = check.report();
      status = check.status();
      if (!changed) break;
    }
    if (changed) {
      report += "changed while read: " + shownName(*changed) + ", at each of " + std::to_string(readings) +
                " readings; the door is in use: check again later\n";
      status = troubleStatus;
    }
    terminal.writeStandardOutput(report);
    return terminal.standardOutputWritten() ? status : troubleStatus;
  } catch (const std::bad_alloc&) {
    terminal.writeStandardError("vexaro-event: out of memory\n");
    return troubleStatus;
  }
}

}  // namespace vexaro::event
