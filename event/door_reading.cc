// SPDX-License-Identifier: MIT
#include "event/door_reading.h"

#include "event/failure_report.h"
#include "text/bytes.h"

namespace vexaro::event {

using doorfiles::ConfigTable;
using runerror::ErrorNumber;
using runerror::Phase;

// Walks a door through its phases in one fixed order, with the shared reading done here and the
// steps that differ left to the course. Each phase is stored in the reading before its work
// begins, so an error that leaves readDoor still finds there the phase it belongs to.
// diagnosticSubject relies on that afterwards to choose which file to name.
std::string configPathFromCommandTail(std::string_view commandTail) {
  std::size_t at = 0;
  while (at < commandTail.size() && commandTail[at] == ' ') ++at;
  std::string path;
  // Blanks after the first other character are kept, so " a b" followed by CR gives "A B"; an
  // empty or all-blank tail gives an empty path.
  for (; at < commandTail.size() && commandTail[at] != '\0' && commandTail[at] != '\r'; ++at) {
    path.push_back(text::upperCaseByte(commandTail[at]));
  }
  return path;
}

namespace {

// The phase is set before the course is told, so an error raised while showing the progress line
// already counts to the new phase.
void enter(DoorReading& reading, DoorCourse& course, Phase phase, std::string_view progressLine) {
  reading.phase = phase;
  course.enter(progressLine);
}

}  // namespace

bool readDoor(DoorReading& reading, textfile::FileChannels& files, DoorCourse& course, std::string_view commandTail) {
  RotationFacts& rotation = reading.rotation;
  reading.phase = Phase::starting;
  course.takeTheDoor();
  reading.configPath.assign(configPathFromCommandTail(commandTail));

  enter(reading, course, Phase::configuration, "Reading Configuration File");
  rotation.requiredAnswers =
      doorfiles::readConfiguration(files, reading.configPath.value(), reading.configLine, reading.config);
  // Taken before the next phase, as a later open changes what nameOfLastOpen gives.
  rotation.configFile = files.nameOfLastOpen();

  enter(reading, course, Phase::answerTally, "Check if Enough Players Have Answered ");
  // On this return only requiredAnswers and configFile have been set in the rotation facts by this
  // function.
  if (!course.rotatesAfter(doorfiles::countAnswers(files, rotation.requiredAnswers, reading.record))) return false;

  enter(reading, course, Phase::phraseLoad, "Loading Database");
  rotation.bytesAfterEndOfData = doorfiles::loadPhrases(files, reading.phrases);
  rotation.databaseFile = files.nameOfLastOpen();

  enter(reading, course, Phase::questionFile, "Retrieving New Phrase");
  rotation.questionFile = course.writeQuestion(files, reading.phrases);

  enter(reading, course, Phase::databaseRewrite, "Rewriting Database");
  rotation.rewrite = course.rewriteDatabase(files, reading.phrases);

  enter(reading, course, Phase::scoreReset, "Resetting Hi Score File");
  course.resetScores(files, reading.config);
  rotation.scoreSlots = doorfiles::entryAsInteger(reading.config, ConfigTable::scoreSlotsEntry);
  return true;
}

std::string_view diagnosticSubject(const runerror::RunError& error, const DoorReading& reading,
                                   const textfile::DoorTransaction& door, const textfile::FileChannels& files) {
  // Both the phase and the number must match: an overflow during Phase::configuration takes the
  // general path below.
  const bool aboutEntry7 = reading.phase == Phase::scoreReset &&
                           (error.number() == ErrorNumber::overflow || error.number() == ErrorNumber::typeMismatch);
  if (aboutEntry7) return reading.rotation.configFile;
  return diagnosticSubjectFor(
      error, door.subject().empty() ? std::string_view(files.nameOfLastOpen()) : std::string_view(door.subject()));
}

}  // namespace vexaro::event
