#include "event/event_run.h"

#include <memory>
#include <new>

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

EventRun::EventRun(platform::Platform& host)
    : host_(host),
      console_(host),
      files_(host, console_),
      configPath_(space_),
      configLine_(space_),
      config_(space_),
      record_(space_),
      phrases_(space_) {}

void EventRun::enter(Phase phase, std::string_view progressLine) {
  phase_ = phase;
  files_.writeTextLine(progressLine);
}

void EventRun::execute(std::string_view commandTail) {
  files_.writeTextLine("****** VEXAROGLYF EVENT ******");
  configPath_.assign(configPathFromCommandTail(commandTail));

  enter(Phase::configuration, "Reading Configuration File");
  const std::int16_t requiredAnswers = doorfiles::readConfiguration(files_, configPath_.value(), configLine_, config_);

  enter(Phase::answerTally, "Check if Enough Players Have Answered ");
  if (doorfiles::tallyAnswers(files_, requiredAnswers, record_) == doorfiles::TallyOutcome::tooFewAnswers) return;

  enter(Phase::phraseLoad, "Loading Database");
  doorfiles::loadPhrases(files_, phrases_);

  enter(Phase::questionFile, "Retrieving New Phrase");
  doorfiles::writeQuestion(files_, phrases_);

  enter(Phase::databaseRewrite, "Rewriting Database");
  doorfiles::rewriteDatabase(files_, phrases_);

  enter(Phase::scoreReset, "Resetting Hi Score File");
  doorfiles::resetScores(files_, config_);
}

void EventRun::start() { console_.start(); }

void EventRun::reportFailure(const RunError& error) {
  // The report is not the console writer's: it follows the last line as the
  // system's own output would.
  console_.finish();
  host_.writeStandardOutput("\r\n" + reportLine(error, phase_) + "\r\n");
  files_.closeAllFilesAfterFailure();
  if (!console_.inputRedirected() && !console_.outputRedirected()) {
    host_.writeStandardOutput("\r\nHit any key to return to system");
    host_.waitForKey();
    host_.writeStandardOutput("\r\n");
  }
}

void EventRun::finishNormally() {
  files_.closeAllFiles();
  console_.finish();
}

namespace {

int runOnce(platform::Platform& host, std::string_view commandTail) {
  std::unique_ptr<EventRun> run;
  try {
    run = std::make_unique<EventRun>(host);
  } catch (const std::bad_alloc&) {
    // Without its working storage the event cannot start; it says so with a
    // failing status.
    host.writeStandardOutput("Out of memory");
    return 255;
  }
  try {
    run->start();
    run->execute(commandTail);
    run->finishNormally();
  } catch (const RunError& error) {
    run->reportFailure(error);
    return 255;
  } catch (const std::bad_alloc&) {
    run->reportFailure(RunError(ErrorNumber::outOfMemory, Step::keepText));
    return 255;
  }
  return 0;
}

}  // namespace

int runEvent(platform::Platform& host, std::string_view commandTail) {
  // Answered before the run prepares anything: no banner, no file, no terminal set-up.
  if (const std::optional<std::string> answer = optionAnswer(commandTail)) {
    host.writeStandardOutput(*answer);
    return 0;
  }
  host.ignoreBreakSignals();
  host.silenceKeyboard();
  const int status = runOnce(host, commandTail);
  host.restoreTerminal();
  return status;
}

}  // namespace vexaro::event
