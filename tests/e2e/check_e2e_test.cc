// SPDX-License-Identifier: MIT
// `vexaro-event --check` on doors the other tables do not make, each then
// run: the check agrees with the event (tests/e2e/check_agreement.h).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "tests/e2e/check_agreement.h"
#include "tests/e2e/run_program.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"
#include "text/checksum.h"

namespace vexaro::e2e {
namespace {

using testing_support::readFileBytes;
using testing_support::ScratchDirectory;
using testing_support::writeFileBytes;

// The largest door the event takes: 900 phrases of 66 bytes, each its own,
// and 32,767 score slots whose only answer is the last, so that the tally
// reads the whole score file.
void makeDoorAtTheCaps(const ScratchDirectory& door) {
  std::string config;
  for (int line = 1; line <= 13; ++line) {
    config += (line == 7 ? "32767" : line == 13 ? "1" : "setting") + std::string("\r\n");
  }
  writeFileBytes(door / "DOOR.CFG", config);
  std::string scores;
  for (int slot = 1; slot < 32767; ++slot) scores += ".............................., 0 ,N\r\n";
  writeFileBytes(door / "VEXARO.SCO", scores + "Last Player, 10 ,Y\r\n");
  std::string phrases;
  for (int phrase = 0; phrase < 900; ++phrase) {
    std::string text;
    for (int place = phrase, digit = 0; digit < 3; ++digit, place /= 26) {
      text.push_back(static_cast<char>('A' + place % 26));
    }
    phrases += text + std::string(" PHRASE OF THE DOOR AT ITS CAPS ").append(34, 'Z').substr(0, 63) + "\r\n";
  }
  writeFileBytes(door / "VEXARO.DAT", phrases);
  writeFileBytes(door / "VEXARO.QUE", "OLD\r\n");
}

TEST(CheckedDoor, TheDoorAtTheCaps) {
  ScratchDirectory door;
  makeDoorAtTheCaps(door);
  const ProgramRun run = runCheckedEvent({door.path(), {"DOOR.CFG"}});
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ(testing_support::allLines, run.standardOutput);
  EXPECT_EQ("", run.standardError) << "nothing is lost";
}

TEST(CheckedDoor, TheSampleDoorThroughTwoNights) {
  ScratchDirectory door;
  testing_support::copySampleDoor(door.path());
  EXPECT_EQ(0, runCheckedEvent({door.path(), {"DOOR.CFG"}}).exitStatus);
  const ProgramRun second = runCheckedEvent({door.path(), {"DOOR.CFG"}});
  EXPECT_EQ(0, second.exitStatus);
  EXPECT_EQ(testing_support::firstLines(3), second.standardOutput) << "nobody has answered yet";
}

// The event's own commit record and prepared file, as an event cut off in
// the middle of its commit leaves them: the check shows the door as
// finishing it leaves it, and the event finishes it and goes on from there.
TEST(CheckedDoor, AnInterruptedCommitIsShownAsFinishingItLeavesTheDoor) {
  ScratchDirectory door;
  testing_support::copySampleDoor(door.path());
  const std::string phrases = "THE FINISHED ROTATION\r\nit's the next one\r\n";
  char checksum[17];
  char* checksumEnd = std::to_chars(checksum, checksum + sizeof checksum, text::checksumOf(phrases), 16).ptr;
  writeFileBytes(door / ".VEXARO.DAT.new", phrases);
  writeFileBytes(door / ".vexaro-event.commit",
                 "vexaro-event commit 1\nreplace VEXARO.DAT " + std::to_string(phrases.size()) + " " +
                     std::string(checksum, static_cast<std::size_t>(checksumEnd - checksum)) + "\nend\n");

  RunOptions checking{door.path(), {"--check", "DOOR.CFG"}};
  const ProgramRun check = runEventProgram(checking);
  EXPECT_EQ(0, check.exitStatus);
  EXPECT_EQ(0u,
            check.standardOutput.find("pending:       a rotation an interrupted event began (.vexaro-event.commit)"))
      << check.standardOutput;
  const ProgramRun run = runCheckedEvent({door.path(), {"DOOR.CFG"}});
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ("THE FINISHED ROTATION\r\n", readFileBytes(door / "VEXARO.QUE"));
  EXPECT_EQ("vexaro-event: finished the rotation an interrupted event had begun\n"
            "vexaro-event: VEXARO.DAT: line 2 dropped (not only letters and blanks): it's the next one\n"
            "vexaro-event: VEXARO.DAT: no phrase is left for the next puzzle\n",
            run.standardError);
}

// The question file, which the run never reads, as something the rewrite
// refuses to open: a FIFO, which could keep a reader waiting for ever. The
// check foresees the refusal and agrees with the event's failure.
TEST(CheckedDoor, AQuestionFileTheRewriteRefusesIsForeseen) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "a FIFO is the POSIX host's";
  ScratchDirectory door;
  testing_support::copySampleDoor(door.path());
  std::remove((door / "VEXARO.QUE").c_str());
  ASSERT_EQ(0, ::mkfifo((door / "VEXARO.QUE").c_str(), 0600));
  const ProgramRun run = runCheckedEvent({door.path(), {"DOOR.CFG"}});
  EXPECT_EQ(255, run.exitStatus);
  EXPECT_NE(std::string::npos, run.standardOutput.find("at address 0004:0010")) << run.standardOutput;
}

}  // namespace
}  // namespace vexaro::e2e
