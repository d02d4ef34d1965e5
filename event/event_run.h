// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "event/console.h"
#include "event/door_reading.h"
#include "runerror/run_error.h"
#include "platform/file_host.h"
#include "platform/terminal_host.h"
#include "textfile/door_transaction.h"
#include "textfile/text_file.h"

namespace vexaro::event {

// One run of the event: the banner, the configuration, the answer tally and,
// when enough players have answered, the phrase rotation and the score reset.
class EventRun final : private DoorCourse {
 public:
  // How long a run waits for another event on the same door to end.
  static constexpr int lockWaitSeconds = 60;

  EventRun(platform::FileHost& files, platform::TerminalHost& terminal,
           textfile::LockClock& clock = textfile::steadyClock());

  // Prepares the console before the first line.
  void start();
  // Runs the phases in order; returns early, normally, when too few players
  // have answered. Raises the RunError that ends a failed run.
  void execute(std::string_view commandTail);
  // The end of a failed run: the report, every file closed, and on a
  // terminal the wait for a key.
  void reportFailure(const runerror::RunError& error);
  // The end of a normal run: every file closed, the rotation committed, the
  // console given back, and after a rotation its warnings on standard error.
  void finishNormally();

 private:
  // The run's part of the reading (DoorCourse): its progress lines, the
  // door taken, and the rotation written.
  void enter(std::string_view progressLine) override;
  void takeTheDoor() override;
  bool rotatesAfter(const doorfiles::Tally& tally) override;
  std::string writeQuestion(textfile::FileChannels& files, const doorfiles::PhraseTable& phrases) override;
  doorfiles::DatabaseRewrite rewriteDatabase(textfile::FileChannels& files, doorfiles::PhraseTable& phrases) override;
  void resetScores(textfile::FileChannels& files, const doorfiles::ConfigTable& config) override;
  // Writes a name or words of the diagnostic line, escaped (EscapedPiece).
  void writeDiagnosticText(std::string_view text);
  // A night with too few answers changes nothing and needs no lock: where
  // nothing of an earlier run waits in the door, the configuration and the
  // score file are read without it, silently. True when that found too few
  // answers (the progress lines then shown); false when the run must take
  // the lock and read the door again under it, deciding from that alone.
  bool tooFewAnswersWithoutTheLock(std::string_view commandTail);

  platform::FileHost& fileHost_;
  platform::TerminalHost& terminal_;
  Console console_;
  textfile::DoorTransaction door_;
  textfile::FileChannels files_;
  // The texts the run keeps and what it found, which belong to the run,
  // not to the phases that fill them (DoorReading).
  DoorReading reading_;
  // Whether the rotation is done, for the warnings of its end.
  bool rotated_ = false;
  // While the door is read without the lock: the progress lines held back,
  // and whether the tally found enough answers.
  bool withoutTheLock_ = false;
  bool enoughAnswers_ = false;
  std::vector<std::string_view> heldLines_;
};

// Runs the event on a host, its files and its terminal, with the given command tail; gives the exit
// status: 0 after both normal ends, 255 after a failure. A tail of exactly
// `--help` or `--version` prints its text instead (optionAnswer) and gives 0,
// or troubleStatus when the text could not be written; a check's tail
// (checkedTail) checks the door instead (checkDoor).
// The wait for another event's lock runs on `clock`.
int runEvent(platform::FileHost& files, platform::TerminalHost& terminal, std::string_view commandTail,
             textfile::LockClock& clock = textfile::steadyClock());

// The end of a run that could not get the memory to start: "Out of memory"
// and status 255.
int outOfMemoryAtStart(platform::TerminalHost& terminal);

}  // namespace vexaro::event
