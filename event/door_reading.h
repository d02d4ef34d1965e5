// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "doorfiles/answer_tally.h"
#include "doorfiles/configuration.h"
#include "doorfiles/phrase_rotation.h"
#include "event/rotation_warnings.h"
#include "runerror/run_error.h"
#include "text/string_space.h"
#include "textfile/door_transaction.h"
#include "textfile/text_file.h"

namespace vexaro::event {

// The path of the configuration file from the command tail: leading blanks
// skipped, small letters made capitals, ended by NUL or CR, nothing else
// removed:
//   "  c:\door\door.cfg" -> "C:\DOOR\DOOR.CFG",  "\tx" -> "\tX",  "a.cfg  " -> "A.CFG  "
std::string configPathFromCommandTail(std::string_view commandTail);

// What one reading of the door keeps and finds, the event's and the check's
// alike, so that a database fits the 64 KB string space in both or in
// neither. The texts belong to the reading, not to the phases that fill
// them: the configuration path, the last configuration line read and the
// last score record's three fields still count in the space while the
// phrases load. As locals of their phases they would be freed before
// Loading Database and change which databases fit.
struct DoorReading {
  text::StringSpace space;
  text::KeptText configPath{space};
  text::KeptText configLine{space};
  doorfiles::ConfigTable config{space};
  doorfiles::ScoreRecord record{space};
  doorfiles::PhraseTable phrases{space};
  // The phase the reading is in, or failed in.
  runerror::Phase phase = runerror::Phase::starting;
  // The files as the host found them, entry 13, and what the rotation does.
  RotationFacts rotation;
};

// Where the event and the check part on their way through the door's
// phases: the event shows its progress and changes the door, the check
// writes nothing and takes note of what it finds.
class DoorCourse {
 public:
  virtual ~DoorCourse() = default;
  // A phase begins; `progressLine` is the event's line for it.
  virtual void enter(std::string_view progressLine) = 0;
  // Before anything is read: the door as a run that was cut off left it,
  // settled (the event) or foreseen (the check). Raises at Phase::starting.
  virtual void takeTheDoor() = 0;
  // The answers are counted: true to go on to the rotation.
  virtual bool rotatesAfter(const doorfiles::Tally& tally) = 0;
  // The rotation's writes, each in its phase. writeQuestion gives the
  // question file as the host found it, when it opened it.
  virtual std::string writeQuestion(textfile::FileChannels& files, const doorfiles::PhraseTable& phrases) = 0;
  virtual doorfiles::DatabaseRewrite rewriteDatabase(textfile::FileChannels& files,
                                                     doorfiles::PhraseTable& phrases) = 0;
  virtual void resetScores(textfile::FileChannels& files, const doorfiles::ConfigTable& config) = 0;
};

// Reads the door on `files` phase by phase, in the event's order: the door
// taken, the configuration that `commandTail` names, the answer tally, and
// then the rotation: the phrases loaded, the question file, the database's
// rewrite, the score reset with entry 7. `reading` keeps the texts and what
// was found; `course` does what is its own at each step. True when the
// reading went through the rotation, false when the tally ended it. Raises
// the RunError that ends the reading; `reading.phase` names its phase.
bool readDoor(DoorReading& reading, textfile::FileChannels& files, DoorCourse& course, std::string_view commandTail);

// The file a failure's diagnostic line names, for the sysop who has to mend
// it: the configuration file for entry 7 (converted while the score file is
// open, by the score reset); otherwise the file the door's transaction
// names, else the file the channels opened last; its directory where that
// refused to have the file made (diagnosticSubjectFor); empty when there is
// none.
std::string_view diagnosticSubject(const runerror::RunError& error, const DoorReading& reading,
                                   const textfile::DoorTransaction& door, const textfile::FileChannels& files);

}  // namespace vexaro::event
