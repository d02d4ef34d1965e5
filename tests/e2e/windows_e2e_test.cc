// SPDX-License-Identifier: MIT
// What only the Windows host meets, run through the built Windows program
// (under Wine here): a command line Windows gives as UTF-16, and the old
// file of a replace that was cut off half way (ReplaceFileW passes it
// through a backup name, ".NAME.old"; the POSIX host's one rename leaves
// none).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"
#include "text/checksum.h"

namespace vexaro::e2e {
namespace {

using testing_support::allLines;
using testing_support::copySampleDoor;
using testing_support::failureOutput;
using testing_support::fileExists;
using testing_support::firstLines;
using testing_support::readFileBytes;
using testing_support::sampleDoor;
using testing_support::ScratchDirectory;
using testing_support::snapshotOf;
using testing_support::writeFileBytes;

constexpr const char* onlyWindows = "the Windows host's own: ";

ProgramRun runIn(const ScratchDirectory& door, std::vector<std::string> arguments = {"DOOR.CFG"}) {
  RunOptions options;
  options.workingDirectory = door.path();
  options.arguments = std::move(arguments);
  // Wine reads the arguments in the locale's encoding.
  options.prepare = [] { ::setenv("LC_ALL", "C.UTF-8", 1); };
  return runEventProgram(options);
}

TEST(WindowsCommandLine, ACharacterTheOemCodePageCannotHoldIsABadFileNameNotAnotherFile) {
  if (eventHost() != EventHost::windows) GTEST_SKIP() << onlyWindows << "the POSIX host takes the argument's bytes";
  ScratchDirectory door;
  copySampleDoor(door.path());
  std::filesystem::create_directory(door / "SUB");
  writeFileBytes(door / "SUB/CAFE.CFG", readFileBytes(door / "DOOR.CFG"));
  const std::string database = readFileBytes(door / "VEXARO.DAT");
  // A fullwidth backslash (U+FF3C) and E with a dot above (U+0116), which a
  // best-fit conversion would make "SUB\CAFE.CFG".
  const ProgramRun result = runIn(door, {"SUB\xEF\xBC\xBC"
                                         "CAF\xC4\x96.CFG"});
  EXPECT_EQ(255, result.exitStatus);
  EXPECT_EQ(failureOutput(2, "Bad file name in module VXROMAIN at address 0001:0010"), result.standardOutput);
  EXPECT_NE(std::string::npos, result.standardError.find("not a name DOS can hold")) << result.standardError;
  EXPECT_EQ(database, readFileBytes(door / "VEXARO.DAT"));
}

// The hex digits of a commit record's checksum.
std::string checksumText(const std::string& bytes) {
  char digits[17];
  char* end = std::to_chars(digits, digits + sizeof digits, text::checksumOf(bytes), 16).ptr;
  return std::string(digits, static_cast<std::size_t>(end - digits));
}

TEST(StrandedBackup, WithoutACommitRecordTheOldFileIsPutBackBeforeItIsRead) {
  if (eventHost() != EventHost::windows) GTEST_SKIP() << onlyWindows << "the POSIX host's replace leaves no backup";
  struct Case {
    const char* name;
    const char* file;
    std::string requiredAnswers;  // entry 13 of the configuration
    std::string console;
    std::string question;  // VEXARO.QUE after the run
  };
  const std::string puzzle = readFileBytes(sampleDoor() + "/VEXARO.QUE");
  const Case cases[] = {
      {"the database, in a full run", "VEXARO.DAT", "2", std::string(allLines), "A Penny Saved Is A Penny Earned\r\n"},
      {"the score file, with too few answers", "VEXARO.SCO", "99", firstLines(3), puzzle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory door;
    copySampleDoor(door.path());
    std::string configuration = readFileBytes(door / "DOOR.CFG");
    std::size_t at = 0;
    for (int line = 1; line < 13; ++line) at = configuration.find("\r\n", at) + 2;
    configuration.replace(at, configuration.find("\r\n", at) - at, c.requiredAnswers);
    writeFileBytes(door / "DOOR.CFG", configuration);
    // A replace cut off between its two renames, by an event that kept no
    // commit record.
    // The name built by appending: GCC 12 at -O3 warns (-Wrestrict) of an
    // overlap that cannot happen in "." + std::string(c.file) + ".old".
    std::filesystem::rename(door / c.file, door / std::string(".").append(c.file).append(".old"));
    const ProgramRun result = runIn(door);
    EXPECT_EQ(0, result.exitStatus) << result.standardError;
    EXPECT_EQ(c.console, result.standardOutput);
    EXPECT_EQ(c.question, readFileBytes(door / "VEXARO.QUE")) << "the old file was read";
    EXPECT_EQ(4u, snapshotOf(door.path()).size()) << "no backup, prepared file or lock file is left";
    EXPECT_TRUE(fileExists(door / c.file));
  }
}

TEST(StrandedBackup, FinishingACommitRecordPutsTheOldFileBackAndNeverLosesIt) {
  if (eventHost() != EventHost::windows) GTEST_SKIP() << onlyWindows << "the POSIX host's replace leaves no backup";
  const std::string phrase = "A NEW PHRASE\r\n";
  const std::string record = "vexaro-event commit 1\nreplace VEXARO.DAT " + std::to_string(phrase.size()) + " " +
                             checksumText(phrase) + "\nend\n";
  // A commit cut off inside ReplaceFileW: the record, the old database under
  // the backup name only, and its prepared file.
  const auto cutOff = [&](const ScratchDirectory& door, const std::string& prepared) {
    copySampleDoor(door.path());
    writeFileBytes(door / ".vexaro-event.commit", record);
    std::filesystem::rename(door / "VEXARO.DAT", door / ".VEXARO.DAT.old");
    writeFileBytes(door / ".VEXARO.DAT.new", prepared);
  };

  // The prepared file is damaged: the commit cannot be finished, and the old
  // database is back under its own name.
  ScratchDirectory damaged;
  cutOff(damaged, "A NEW PHR");
  const ProgramRun refused = runIn(damaged);
  EXPECT_EQ(255, refused.exitStatus);
  EXPECT_EQ(failureOutput(1, "Path/File access error in module VXROMAIN at address 0000:0050"), refused.standardOutput);
  EXPECT_NE(std::string::npos, refused.standardError.find("cannot be finished")) << refused.standardError;
  EXPECT_EQ(readFileBytes(sampleDoor() + "/VEXARO.DAT"), readFileBytes(damaged / "VEXARO.DAT"));
  EXPECT_FALSE(fileExists(damaged / ".VEXARO.DAT.old"));
  EXPECT_TRUE(fileExists(damaged / ".vexaro-event.commit")) << "kept for the sysop";

  // Whole: the commit is finished, and the run goes on from there (the
  // finished database's one phrase becomes the puzzle).
  ScratchDirectory whole;
  cutOff(whole, phrase);
  const ProgramRun finished = runIn(whole);
  EXPECT_EQ(0, finished.exitStatus) << finished.standardError;
  EXPECT_EQ(
      "vexaro-event: finished the rotation an interrupted event had begun\n"
      "vexaro-event: VEXARO.DAT: no phrase is left for the next puzzle\n",
      finished.standardError);
  EXPECT_EQ(phrase, readFileBytes(whole / "VEXARO.QUE"));
  EXPECT_EQ("", readFileBytes(whole / "VEXARO.DAT"));
  EXPECT_EQ(4u, snapshotOf(whole.path()).size()) << "no record, backup, prepared file or lock file is left";
}

// A look at the door changes nothing: a stranded backup is reported, not
// put back, and the report shows the door as putting it back leaves it.
TEST(StrandedBackup, TheCheckReportsItAndMovesNothing) {
  if (eventHost() != EventHost::windows) GTEST_SKIP() << onlyWindows << "the POSIX host's replace leaves no backup";
  ScratchDirectory door;
  copySampleDoor(door.path());
  std::filesystem::rename(door / "VEXARO.DAT", door / ".VEXARO.DAT.old");
  const auto before = snapshotOf(door.path());
  const ProgramRun check = runIn(door, {"--check", "DOOR.CFG"});
  EXPECT_EQ(0, check.exitStatus) << check.standardOutput << check.standardError;
  EXPECT_NE(std::string::npos, check.standardOutput.find("stranded:")) << check.standardOutput;
  EXPECT_NE(std::string::npos, check.standardOutput.find("next puzzle:   A Penny Saved Is A Penny Earned"))
      << check.standardOutput;
  EXPECT_EQ(before, snapshotOf(door.path())) << "the check put nothing back";

  const ProgramRun run = runIn(door);
  EXPECT_EQ(0, run.exitStatus) << run.standardError;
  EXPECT_EQ("A Penny Saved Is A Penny Earned\r\n", readFileBytes(door / "VEXARO.QUE"));
  EXPECT_FALSE(fileExists(door / ".VEXARO.DAT.old"));
}

// A node door whose files are symbolic links into a shared directory: the
// Windows host never replaces a file through a link (ReplaceFileW and
// MoveFileExW would rename the link itself, and under Wine the backup's
// removal removes the shared file), so it refuses the first rewrite before
// anything changes, and says why. Wine shows a POSIX symbolic link as the
// file it leads to; the host tells it by its final path.
TEST(LinkedDoor, ADoorOfLinksIsRefusedBeforeAnythingChangesAndKeepsEverySharedFile) {
  if (eventHost() != EventHost::windows) GTEST_SKIP() << onlyWindows << "the POSIX host replaces what a link leads to";
  ScratchDirectory scratch;
  const std::string shared = scratch / "shared";
  const std::string node = scratch / "node";
  std::filesystem::create_directory(shared);
  std::filesystem::create_directory(node);
  copySampleDoor(shared);
  std::filesystem::copy_file(shared + "/DOOR.CFG", node + "/DOOR.CFG");
  for (const char* name : {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"}) {
    std::filesystem::create_symlink("../shared/" + std::string(name), node + "/" + name);
  }
  const std::map<std::string, std::string> before = snapshotOf(shared);
  RunOptions options;
  options.workingDirectory = node;
  options.arguments = {"DOOR.CFG"};
  const ProgramRun result = runEventProgram(options);
  EXPECT_EQ(255, result.exitStatus);
  EXPECT_NE(std::string::npos, result.standardError.find("a link: this Windows host never replaces a door file"))
      << result.standardError;
  EXPECT_EQ(before, snapshotOf(shared)) << "no shared file removed or changed";
  for (const char* name : {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::is_symlink(node + "/" + name)) << "the link stays a link";
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(node)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ((std::vector<std::string>{".vexaro-event.lock", "DOOR.CFG", "VEXARO.DAT", "VEXARO.QUE", "VEXARO.SCO"}),
            left)
      << "no prepared file or backup left";
}

}  // namespace
}  // namespace vexaro::e2e
