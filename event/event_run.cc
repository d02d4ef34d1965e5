// SPDX-License-Identifier: MIT
#include "event/event_run.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "doorfiles/score_reset.h"
#include "event/door_check.h"
#include "event/failure_report.h"
#include "event/options.h"
#include "text/bytes.h"

namespace vexaro::event {

using runerror::ErrorNumber;
using runerror::Phase;
using runerror::RunError;
using runerror::Step;

std::string configPathFromCommandTail(std::string_view commandTail) {
  std::size_t at = 0;
  while (at < commandTail.size() && commandTail[at] == ' ') ++at;
  std::string path;
  for (; at < commandTail.size() && commandTail[at] != '\0' && commandTail[at] != '\r'; ++at) {
    path.push_back(text::upperCaseByte(commandTail[at]));
  }
  return path;
}

EventRun::EventRun(platform::FileHost& files, platform::TerminalHost& terminal, textfile::LockClock& clock)
    : fileHost_(files),
      terminal_(terminal),
      console_(terminal),
      door_(files, clock),
      files_(files, door_),
      configPath_(space_),
      configLine_(space_),
      config_(space_),
      record_(space_),
      phrases_(space_) {}

void EventRun::enter(Phase phase, std::string_view progressLine) {
  phase_ = phase;
  console_.writeLine(progressLine);
}

void EventRun::execute(std::string_view commandTail) {
  console_.writeLine("****** VEXAROGLYF EVENT ******");
  takeTheDoor();
  configPath_.assign(configPathFromCommandTail(commandTail));

  enter(Phase::configuration, "Reading Configuration File");
  const std::int16_t requiredAnswers = doorfiles::readConfiguration(files_, configPath_.value(), configLine_, config_);
  configFile_ = files_.nameOfLastOpen();

  enter(Phase::answerTally, "Check if Enough Players Have Answered ");
  if (doorfiles::tallyAnswers(files_, requiredAnswers, record_) == doorfiles::TallyOutcome::tooFewAnswers) return;

  enter(Phase::phraseLoad, "Loading Database");
  rotation_.bytesAfterEndOfData = doorfiles::loadPhrases(files_, phrases_);
  rotation_.databaseFile = files_.nameOfLastOpen();

  enter(Phase::questionFile, "Retrieving New Phrase");
  doorfiles::writeQuestion(files_, phrases_);
  rotation_.questionFile = files_.nameOfLastOpen();

  enter(Phase::databaseRewrite, "Rewriting Database");
  rotation_.rewrite = doorfiles::rewriteDatabase(files_, phrases_);

  enter(Phase::scoreReset, "Resetting Hi Score File");
  doorfiles::resetScores(files_, config_);
  rotation_.configFile = configFile_;
  rotation_.requiredAnswers = requiredAnswers;
  rotation_.scoreSlots = doorfiles::entryAsInteger(config_, doorfiles::ConfigTable::scoreSlotsEntry);
  rotated_ = true;
}

// Every node of a multi-node board may fire the event at the same moment;
// the second one waits, and then finds a fresh score file. What a run that
// was cut off in the middle of its commit began is finished first, so that
// this run starts from a door in one piece.
void EventRun::takeTheDoor() {
  if (door_.take(doorfiles::rotatedFileNames, lockWaitSeconds)) {
    terminal_.writeStandardError("vexaro-event: finished the rotation an interrupted event had begun\n");
  }
}

void EventRun::start() { console_.start(); }

void EventRun::reportFailure(const RunError& error) {
  // Nothing here may allocate: the failure may be that memory ran out.
  // The report is not the console writer's: it follows the last line as the
  // system's own output would.
  console_.finish();
  const ReportLine line(error, phase_);
  terminal_.writeStandardOutput("\r\n");
  terminal_.writeStandardOutput(line.text());
  terminal_.writeStandardOutput("\r\n");
  // The report names the phase and the step; the diagnostic line names the
  // file and why, for the sysop who has to mend it.
  // Entry 7 is converted while the score file is open.
  const bool aboutEntry7 = phase_ == Phase::scoreReset &&
                           (error.number() == ErrorNumber::overflow || error.number() == ErrorNumber::typeMismatch);
  const std::string_view subject =
      aboutEntry7 ? std::string_view(configFile_)
                  : (door_.subject().empty() ? std::string_view(files_.nameOfLastOpen()) : door_.subject());
  // A name may hold bytes a terminal would obey: they are escaped.
  terminal_.writeStandardError("vexaro-event: ");
  if (!subject.empty()) {
    writeDiagnosticText(subject);
    terminal_.writeStandardError(": ");
  }
  writeDiagnosticText(DiagnosticReason(error, phase_, fileHost_).text());
  terminal_.writeStandardError("\n");
  files_.closeAllFilesAfterFailure();
  // Another node's event need not wait for a key nobody may press.
  door_.release();
  if (!console_.inputRedirected() && !console_.outputRedirected() && terminal_.canAnswerKeyWait()) {
    terminal_.writeStandardOutput("\r\nHit any key to return to system");
    terminal_.waitForKey();
    terminal_.writeStandardOutput("\r\n");
  }
}

void EventRun::writeDiagnosticText(std::string_view text) {
  EscapedPiece piece;
  while (!text.empty()) terminal_.writeStandardError(piece.next(text, DiagnosticText::hostText));
}

void EventRun::finishNormally() {
  files_.closeAllFiles();
  // Put in words before the commit: once the door has changed, running out
  // of memory must not turn the run into a failure.
  const std::string warnings = rotated_ ? rotationWarnings(rotation_, phrases_) : std::string();
  // The rotation's three files change together, or not at all.
  door_.commit(doorfiles::phraseFileName);
  console_.finish();
  terminal_.writeStandardError(warnings);
}

namespace {

int runOnce(platform::FileHost& files, platform::TerminalHost& terminal, std::string_view commandTail,
            textfile::LockClock& clock) {
  std::unique_ptr<EventRun> run;
  try {
    run = std::make_unique<EventRun>(files, terminal, clock);
  } catch (const std::bad_alloc&) {
    return outOfMemoryAtStart(terminal);
  }
  try {
    run->start();
    run->execute(commandTail);
    run->finishNormally();
  } catch (const RunError& error) {
    run->reportFailure(error);
    return 255;
  } catch (const std::bad_alloc&) {
    // A std::bad_alloc says nothing of where memory ran out, and nearly every
    // allocation of a run is a text being read or kept (a line, a field, a
    // phrase, a name), so every out-of-memory failure that reaches here is
    // reported at Step::keepText. A file's buffer, the one allocation with a
    // step of its own, is reported at Step::openFile where it is made.
    run->reportFailure(RunError(ErrorNumber::outOfMemory, Step::keepText));
    return 255;
  }
  return 0;
}

}  // namespace

int outOfMemoryAtStart(platform::TerminalHost& terminal) {
  // Without its working storage the event cannot start; it says so with a
  // failing status.
  terminal.writeStandardOutput("Out of memory");
  terminal.writeStandardError("vexaro-event: out of memory\n");
  return 255;
}

namespace {

// Memory set aside at the start and given back when the first allocation
// fails, so that the failure can still be raised, reported and its files
// closed: throwing std::bad_alloc needs memory of its own. It comes from
// malloc, which fails without throwing (even the nothrow new throws and
// catches inside, and cannot when there is no memory for the exception).
constexpr std::size_t reserveBytes = 64 * 1024;
void* memoryReserve = nullptr;

void releaseMemoryReserve() {
  std::free(memoryReserve);
  memoryReserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

int runEvent(platform::FileHost& files, platform::TerminalHost& terminal, std::string_view commandTail,
             textfile::LockClock& clock) {
  // Answered before the run prepares anything: no banner, no file, no terminal set-up.
  if (const std::optional<std::string> answer = optionAnswer(commandTail)) {
    terminal.writeStandardOutput(*answer);
    // The text is all that was asked for: lost (a full disk, say), the
    // command failed.
    return terminal.standardOutputWritten() ? 0 : troubleStatus;
  }
  if (const std::optional<std::string_view> tail = checkedTail(commandTail)) return checkDoor(files, terminal, *tail);
  terminal.ignoreBreakSignals();
  terminal.silenceKeyboard();
  memoryReserve = std::malloc(reserveBytes);
  int status = 0;
  if (memoryReserve == nullptr) {
    status = outOfMemoryAtStart(terminal);
  } else {
    const std::new_handler previous = std::set_new_handler(releaseMemoryReserve);
    status = runOnce(files, terminal, commandTail, clock);
    std::set_new_handler(previous);
    std::free(memoryReserve);
    memoryReserve = nullptr;
  }
  terminal.restoreTerminal();
  return status;
}

}  // namespace vexaro::event
