// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorfiles/answer_tally.h"
#include "doorfiles/configuration.h"
#include "doorfiles/phrase_rotation.h"
#include "event/console.h"
#include "event/rotation_warnings.h"
#include "runerror/run_error.h"
#include "platform/file_host.h"
#include "platform/terminal_host.h"
#include "text/string_space.h"
#include "textfile/door_transaction.h"
#include "textfile/text_file.h"

namespace vexaro::event {

// The path of the configuration file from the command tail: leading blanks
// skipped, small letters made capitals, ended by NUL or CR, nothing else
// removed:
//   "  c:\door\door.cfg" -> "C:\DOOR\DOOR.CFG",  "\tx" -> "\tX",  "a.cfg  " -> "A.CFG  "
std::string configPathFromCommandTail(std::string_view commandTail);

// One run of the event: the banner, the configuration, the answer tally and,
// when enough players have answered, the phrase rotation and the score reset.
class EventRun {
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
  void enter(runerror::Phase phase, std::string_view progressLine);
  void takeTheDoor();
  // Writes a name or words of the diagnostic line, escaped (EscapedPiece).
  void writeDiagnosticText(std::string_view text);

  platform::FileHost& fileHost_;
  platform::TerminalHost& terminal_;
  Console console_;
  text::StringSpace space_;
  textfile::DoorTransaction door_;
  textfile::FileChannels files_;
  // configPath_, configLine_ and record_ belong to the run, not to the
  // phases that fill them: their texts (the path, the last configuration
  // line read, the last score record's three fields) still count in the
  // 64 KB string space while the phrases load. As locals they would be freed
  // before Loading Database and change which databases fit.
  text::KeptText configPath_;
  text::KeptText configLine_;
  doorfiles::ConfigTable config_;
  doorfiles::ScoreRecord record_;
  doorfiles::PhraseTable phrases_;
  std::string configFile_;  // the configuration file as the host found it, for diagnostics
  runerror::Phase phase_ = runerror::Phase::starting;
  // What the rotation did, once it is done, for the warnings of its end.
  bool rotated_ = false;
  RotationFacts rotation_;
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
