// SPDX-License-Identifier: MIT
#include "event/event_run.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "doorfiles/score_reset.h"
#include "event/door_check.h"
#include "event/failure_report.h"
#include "event/options.h"

namespace vexaro::event {

using runerror::ErrorNumber;
using runerror::RunError;
using runerror::Step;

EventRun::EventRun(platform::FileHost& files, platform::TerminalHost& terminal, textfile::LockClock& clock)
    : fileHost_(files),
      terminal_(terminal),
      console_(terminal),
      door_(files, clock),
      files_(files, door_) {}

void EventRun::execute(std::string_view commandTail) {
  console_.writeLine("****** VEXAROGLYF EVENT ******");
  if (tooFewAnswersWithoutTheLock(commandTail)) return;
  rotated_ = readDoor(reading_, files_, *this, commandTail);
}

bool EventRun::tooFewAnswersWithoutTheLock(std::string_view commandTail) {
  if (!door_.looksSettled(doorfiles::rotatedFileNames)) return false;
  withoutTheLock_ = true;
  enoughAnswers_ = false;
  DoorReading look;
  textfile::FileChannels files(fileHost_, door_);
  bool failed = false;
  try {
    (void)readDoor(look, files, *this, commandTail);
  } catch (const RunError&) {
    // Read without the lock, a failure is no failure of the run: it reads
    // the door again under the lock, and fails there if it must.
    files.closeAllFilesAfterFailure();
    failed = true;
  }
  withoutTheLock_ = false;
  if (failed || enoughAnswers_) {
    heldLines_.clear();
    return false;
  }
  for (const std::string_view line : heldLines_) console_.writeLine(line);
  return true;
}

void EventRun::enter(std::string_view progressLine) {
  if (withoutTheLock_) {
    heldLines_.push_back(progressLine);
    return;
  }
  console_.writeLine(progressLine);
}

// Every node of a multi-node board may fire the event at the same moment;
// the second one waits, and then finds a fresh score file. What a run that
// was cut off in the middle of its commit began is finished first, so that
// this run starts from a door in one piece.
void EventRun::takeTheDoor() {
  if (withoutTheLock_) return;  // the door looked settled
  const bool finished = door_.take(doorfiles::rotatedFileNames, lockWaitSeconds, doorfiles::scoreFileName);
  if (finished) {
    writeStandardErrorLines(terminal_, JournalPriority::notice,
                            "vexaro-event: finished the rotation an interrupted event had begun\n");
  }
  writeStandardErrorLines(terminal_, JournalPriority::warning, door_.warnings());
}

bool EventRun::rotatesAfter(const doorfiles::Tally& tally) {
  const bool satisfied = tally.outcome == doorfiles::TallyOutcome::satisfied;
  // Without the lock, the reading stops here either way.
  if (withoutTheLock_) {
    enoughAnswers_ = satisfied;
    return false;
  }
  return satisfied;
}

std::string EventRun::writeQuestion(textfile::FileChannels& files, const doorfiles::PhraseTable& phrases) {
  doorfiles::writeQuestion(files, phrases);
  return files.nameOfLastOpen();
}

doorfiles::DatabaseRewrite EventRun::rewriteDatabase(textfile::FileChannels& files, doorfiles::PhraseTable& phrases) {
  return doorfiles::rewriteDatabase(files, phrases);
}

void EventRun::resetScores(textfile::FileChannels& files, const doorfiles::ConfigTable& config) {
  doorfiles::resetScores(files, config);
}

void EventRun::start() { console_.start(); }

void EventRun::reportFailure(const RunError& error) {
  // Nothing here may allocate: the failure may be that memory ran out.
  // The report is not the console writer's: it follows the last line as the
  // system's own output would.
  console_.finish();
  const ReportLine line(error, reading_.phase);
  writeEmptyLine(terminal_);
  terminal_.writeStandardOutput(line.text());
  terminal_.writeStandardOutput("\r\n");
  // The report names the phase and the step; the diagnostic line names the
  // file and why, for the sysop who has to mend it.
  const std::string_view subject = diagnosticSubject(error, reading_, door_, files_);
  // A name may hold bytes a terminal would obey: they are escaped.
  writeStandardErrorLines(terminal_, JournalPriority::error, "vexaro-event: ");
  if (!subject.empty()) {
    writeDiagnosticText(subject);
    terminal_.writeStandardError(": ");
  }
  writeDiagnosticText(DiagnosticReason(error, reading_.phase, fileHost_).text());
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
  const std::string warnings = rotated_ ? rotationWarnings(reading_.rotation, reading_.phrases) : std::string();
  // The rotation's three files change together, or not at all.
  door_.commit(doorfiles::phraseFileName);
  console_.finish();
  writeStandardErrorLines(terminal_, JournalPriority::warning, warnings);
  writeStandardErrorLines(terminal_, JournalPriority::warning, door_.warnings());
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
  writeStandardErrorLines(terminal, JournalPriority::error, "vexaro-event: out of memory\n");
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
