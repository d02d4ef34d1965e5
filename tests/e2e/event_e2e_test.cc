// SPDX-License-Identifier: MIT
// Runs the built vexaro-event in scratch directories and compares exact bytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "tests/e2e/check_agreement.h"
#include "tests/e2e/run_program.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"
#include "vexaro_version.h"

namespace vexaro::e2e {
namespace {

using testing_support::allLines;
using testing_support::copySampleDoor;
using testing_support::failureOutput;
using testing_support::fileExists;
using testing_support::firstLines;
using testing_support::readFileBytes;
using testing_support::sampleDoor;
using testing_support::sampleDoorWarnings;
using testing_support::ScratchDirectory;
using testing_support::snapshotOf;
using testing_support::writeFileBytes;

// The score file a reset is expected to leave. The sample door's entry 7 is 10, hence records(10)
// in the tests that use it.
std::string records(int count) { return testing_support::emptyRecords(count); }

// The diagnostic line this host writes where the POSIX build writes
// `posixLine`: the Windows build spells a path with "\" and gives Windows'
// words for a host failure (here Wine's, which it runs under), and tells a
// missing directory from a missing file.
std::string diagnosticOnThisHost(const std::string& posixLine) {
  // The tables in this file hold the POSIX wording, and only the Windows host goes through the
  // map.
  if (eventHost() != EventHost::windows) return posixLine;
  static const std::map<std::string, std::string> windowsLines = {
      {"vexaro-event: NONE.CFG: No such file or directory", "vexaro-event: NONE.CFG: File not found"},
      {"vexaro-event: NODIR/DOOR.CFG: No such file or directory", "vexaro-event: NODIR\\DOOR.CFG: Path not found"},
      {"vexaro-event: .: Is a directory", "vexaro-event: .: Path/File access error"},
      {"vexaro-event: VEXARO.SCO: No such file or directory", "vexaro-event: VEXARO.SCO: File not found"},
      {"vexaro-event: VEXARO.DAT: No such file or directory", "vexaro-event: VEXARO.DAT: File not found"},
  };
  const auto found = windowsLines.find(posixLine);
  // A line without an entry is expected to read the same on both hosts. A new failure case whose
  // line carries the host's own words or a path separator needs an entry above, or it fails on
  // Windows.
  return found == windowsLines.end() ? posixLine : found->second;
}

// A scratch copy of the sample door.
class SampleDoor : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a test may rename, damage or rotate these
  // files without affecting the next one.
  void SetUp() override { copySampleDoor(scratch_.path()); }
  std::map<std::string, std::string> snapshot() const { return snapshotOf(scratch_.path()); }
  // Runs the event alone, without the --check comparison that runCheckedEvent adds. The directory
  // and arguments in `options` are overwritten here, so callers set only the other fields, such as
  // the size limit.
  ProgramRun run(std::vector<std::string> arguments, RunOptions options = {}) {
    options.workingDirectory = scratch_.path();
    options.arguments = std::move(arguments);
    return runEventProgram(options);
  }
  std::string file(const std::string& name) const { return readFileBytes(scratch_ / name); }
  void setFile(const std::string& name, const std::string& bytes) { writeFileBytes(scratch_ / name, bytes); }

  ScratchDirectory scratch_;
};

TEST_F(SampleDoor, AFullRunRotatesThePuzzleAndResetsTheScores) {
  const std::string database = file("VEXARO.DAT");
  // The name is given in lower case while the file is DOOR.CFG, so this run also covers the lookup
  // that ignores case.
  const ProgramRun result = runCheckedEvent({scratch_.path(), {"door.cfg"}});
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(allLines, result.standardOutput);
  EXPECT_EQ(sampleDoorWarnings(), result.standardError) << "the phrases the rewrite dropped, and nothing else";
  // The first phrase becomes the puzzle with its letters as they stood in the database, while the
  // phrases that stay behind are expected in capitals below.
  EXPECT_EQ("A Penny Saved Is A Penny Earned\r\n", file("VEXARO.QUE"));
  // The remaining phrases in their order, without the one that became the puzzle and without those
  // the rewrite dropped.
  EXPECT_EQ(
      "BETTER LATE THAN NEVER\r\n"
      "ACTIONS SPEAK LOUDER THAN WORDS\r\n"
      "THE EARLY BIRD CATCHES THE WORM\r\n"
      "ALL THAT GLITTERS IS NOT GOLD\r\n"
      "A STITCH IN TIME SAVES NINE\r\n"
      "WHERE THERE IS SMOKE THERE IS FIRE\r\n"
      "TWO HEADS ARE BETTER THAN ONE\r\n"
      "ROME WAS NOT BUILT IN A DAY\r\n"
      "WHEN IN ROME DO AS THE ROMANS DO\r\n"
      "THE PEN IS MIGHTIER THAN THE SWORD\r\n"
      "BIRDS OF A FEATHER FLOCK TOGETHER\r\n"
      "KNOWLEDGE IS POWER\r\n"
      "LOOK BEFORE YOU LEAP\r\n"
      "TIME FLIES WHEN YOU ARE HAVING FUN\r\n"
      "FORTUNE FAVORS THE BOLD\r\n"
      "PRACTICE MAKES PERFECT\r\n"
      "NO NEWS IS GOOD NEWS\r\n"
      "EVERY CLOUD HAS A SILVER LINING\r\n"
      "EASY COME EASY GO\r\n"
      "HASTE MAKES WASTE\r\n"
      "THE BEST THINGS IN LIFE ARE FREE\r\n"
      "CURIOSITY KILLED THE CAT\r\n"
      "IGNORANCE IS BLISS\r\n"
      "MONEY DOES NOT GROW ON TREES\r\n"
      "OUT OF SIGHT OUT OF MIND\r\n"
      "BEAUTY IS IN THE EYE OF THE BEHOLDER\r\n"
      "HOME SWEET HOME\r\n"
      "SLOW AND STEADY WINS THE RACE\r\n"
      "STILL WATERS RUN DEEP\r\n"
      "THE GRASS IS ALWAYS GREENER\r\n"
      "WELL BEGUN IS HALF DONE\r\n",
      file("VEXARO.DAT"));
  EXPECT_EQ(records(10), file("VEXARO.SCO"));
  EXPECT_EQ(readFileBytes(sampleDoor() + "/DOOR.CFG"), file("DOOR.CFG"));
  // The four are DOOR.CFG, VEXARO.SCO, VEXARO.DAT and VEXARO.QUE; a forgotten prepared file or
  // commit record would make five.
  EXPECT_EQ(4u, snapshot().size()) << "no temporary file is left behind";

  // The next night nobody has answered yet: nothing moves.
  const auto before = snapshot();
  // The first run emptied the score records, so the tally finds no "Y" and the run ends after its
  // third console line, before it loads the phrases.
  const ProgramRun again = run({"DOOR.CFG"});
  EXPECT_EQ(0, again.exitStatus);
  EXPECT_EQ(firstLines(3), again.standardOutput);
  EXPECT_EQ("", again.standardError) << "too few answers: nothing to say";
  EXPECT_EQ(before, snapshot());
}

// One failing run and what it must print. The address in the report line is the Phase, a colon and
// the Step, both in hexadecimal: 0002:0014 is answerTally and readField.
struct FailureCase {
  std::string name;
  std::vector<std::string> arguments;
  // Since empty bytes stand for removal, this table cannot ask for an empty file; DoorCase below
  // can.
  std::map<std::string, std::string> files;  // changed before the run; "" removes
  // Follows from the phase in which the run stops: phase 1 fails after 2 lines, phase 2 after 3,
  // phase 3 after 4, so it is the first half of the address plus one.
  int linesBefore;
  std::string reportLine;
  std::string diagnostic;  // the line on standard error: the file as the host spells it from the door
};

TEST_F(SampleDoor, FailuresBeforeAnyWriteChangeNoFile) {
  // Several cases sit right at a limit. 32767.5 is a readable number that rounds to 32768, one too
  // many, so it fails in roundNumber (0021), while "1.5%" already fails in convertNumber (0020).
  // The line of 32,767 bytes is one longer than the 32,766 allowed.
  const FailureCase cases[] = {
      {"no argument", {}, {}, 2, "Bad file name or number in module VXROMAIN at address 0001:0010",
       "vexaro-event: no file name given"},
      {"missing configuration", {"none.cfg"}, {}, 2, "File not found in module VXROMAIN at address 0001:0010",
       "vexaro-event: NONE.CFG: No such file or directory"},
      {"missing directory", {"nodir/door.cfg"}, {}, 2, "Path not found in module VXROMAIN at address 0001:0010",
       "vexaro-event: NODIR/DOOR.CFG: No such file or directory"},
      {"bad name", {"door;cfg"}, {}, 2, "Bad file name in module VXROMAIN at address 0001:0010",
       "vexaro-event: DOOR;CFG: not a name DOS can hold"},
      {"a device that cannot be read", {"scrn:"}, {}, 2, "Bad file mode in module VXROMAIN at address 0001:0010",
       "vexaro-event: SCRN: this device cannot be read"},
      {"the pipe device", {"PIPE:"}, {}, 2, "Feature removed in module VXROMAIN at address 0001:0010",
       "vexaro-event: PIPE: pipes are not supported"},
      {"another drive", {"d:door.cfg"}, {}, 2, "Device unavailable in module VXROMAIN at address 0001:0010",
       "vexaro-event: D:DOOR.CFG: no such drive"},
      {"directory as configuration", {"."}, {}, 2,
       "Path/File access error in module VXROMAIN at address 0001:0010",
       "vexaro-event: .: Is a directory"},
      {"entry 13 overflows",
       {"DOOR.CFG"},
       {{"DOOR.CFG", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n32767.5\r\n"}},
       2,
       "Overflow in module VXROMAIN at address 0001:0021",
       "vexaro-event: DOOR.CFG: entry 13 is not a number from -32768 to 32767"},
      {"entry 13 type mismatch",
       {"DOOR.CFG"},
       {{"DOOR.CFG", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n1.5%\r\n"}},
       2,
       "Type mismatch in module VXROMAIN at address 0001:0020",
       "vexaro-event: DOOR.CFG: entry 13 is not a number from -32768 to 32767"},
      {"configuration line too long",
       {"DOOR.CFG"},
       {{"DOOR.CFG", "1\r\n" + std::string(32767, 'x') + "\r\n"}},
       2,
       "Illegal function call in module VXROMAIN at address 0001:0013",
       "vexaro-event: DOOR.CFG: a line or a field is longer than 32,766 bytes"},
      {"missing score file", {"DOOR.CFG"}, {{"VEXARO.SCO", ""}}, 3,
       "File not found in module VXROMAIN at address 0002:0010",
       "vexaro-event: VEXARO.SCO: No such file or directory"},
      {"record cut short", {"DOOR.CFG"}, {{"VEXARO.SCO", "A,1,Y\r\nB,2"}}, 3,
       "Input past end of file in module VXROMAIN at address 0002:0014",
       "vexaro-event: VEXARO.SCO: the last record is cut short"},
      {"missing database", {"DOOR.CFG"}, {{"VEXARO.DAT", ""}}, 4,
       "File not found in module VXROMAIN at address 0003:0010",
       "vexaro-event: VEXARO.DAT: No such file or directory"},
      {"configuration saved with Unix line ends",
       {"DOOR.CFG"},
       {{"DOOR.CFG", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n1\n"}},
       2,
       "Bad file mode in module VXROMAIN at address 0001:0013",
       "vexaro-event: DOOR.CFG: lines end with LF alone; save it with CR LF line ends"},
      {"database saved with Unix line ends",
       {"DOOR.CFG"},
       {{"VEXARO.DAT", "NEW PUZZLE\nNEXT ONE\n"}},
       4,
       "Bad file mode in module VXROMAIN at address 0003:0013",
       "vexaro-event: VEXARO.DAT: lines end with LF alone; save it with CR LF line ends"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a door of its own, so a removed or replaced file does not carry over to the
    // next case. The fixture's own copy is left alone.
    ScratchDirectory scratch;
    copySampleDoor(scratch.path());
    for (const auto& [name, bytes] : c.files) {
      if (bytes.empty()) {
        std::filesystem::remove(scratch / name);
      } else {
        writeFileBytes(scratch / name, bytes);
      }
    }
    // Taken after the case's changes, so the comparison at the end is with the damaged door and
    // not with the sample.
    const auto before = snapshotOf(scratch.path());
    // The checked run also requires --check to predict the same exit status, report line and
    // diagnostic line, so each row tests both programs.
    const ProgramRun result = runCheckedEvent({scratch.path(), c.arguments});
    EXPECT_EQ(255, result.exitStatus);
    EXPECT_EQ(failureOutput(c.linesBefore, c.reportLine), result.standardOutput);
    EXPECT_EQ(diagnosticOnThisHost(c.diagnostic) + "\n", result.standardError);
    EXPECT_EQ(before, snapshotOf(scratch.path()));
  }
}

// A directory planted where the database's prepared file goes: the message
// names it, not the database, which is fine.
TEST_F(SampleDoor, APreparedFileInTheWayIsTheOneNamed) {
  if (eventHost() == EventHost::windows) {
    GTEST_SKIP() << "the Windows host reports a directory where its prepared file goes as a device error of the door "
                    "file";
  }
  std::filesystem::create_directory(scratch_ / ".VEXARO.DAT.new");
  // The planted directory belongs to the state that must survive: the event may neither remove it
  // nor leave anything beside it.
  const auto before = snapshot();
  const ProgramRun result = run({"DOOR.CFG"});
  EXPECT_EQ(255, result.exitStatus);
  // The run has passed the question file (phase 4) and fails on opening the database's new file
  // (phase 5, step 0010). The snapshot below still expects the old puzzle, because nothing is put
  // in place until the whole rotation is ready.
  EXPECT_EQ(failureOutput(6, "Path/File access error in module VXROMAIN at address 0005:0010"), result.standardOutput);
  EXPECT_EQ("vexaro-event: .VEXARO.DAT.new: Is a directory\n", result.standardError);
  EXPECT_EQ(before, snapshot());
}

// A name may hold bytes that a terminal obeys (CSI 2 J clears the screen):
// the diagnostic line shows them escaped, and real UTF-8 as it is.
TEST_F(SampleDoor, TheDiagnosticLineShowsNoByteATerminalWouldObey) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "the Windows host's arguments and its line are in a code page";
  // The literal is split because a hex escape takes every hex digit that follows: "\x9b2J" in one
  // piece would read 9b2 as a single character. A lone 0x9b is the one-byte CSI and is not valid
  // UTF-8, so it has to come out as the four characters \x9b.
  const ProgramRun control = run({"DOOR\x9b" "2J.CFG"});
  EXPECT_EQ(failureOutput(2, "File not found in module VXROMAIN at address 0001:0010"), control.standardOutput);
  EXPECT_EQ("vexaro-event: DOOR\\x9b2J.CFG: No such file or directory\n", control.standardError);
  // The bytes c3 a9 form one valid UTF-8 letter and must pass through unescaped. No split is
  // needed here, as "." is not a hex digit.
  const ProgramRun utf8 = run({"CAF\xc3\xa9.CFG"});
  EXPECT_EQ("vexaro-event: CAF\xc3\xa9.CFG: No such file or directory\n", utf8.standardError);
}

TEST_F(SampleDoor, ArgumentsAreJoinedAndTheConfigurationFoundWhateverItsCase) {
  std::filesystem::rename(scratch_ / "DOOR.CFG", scratch_ / "My Door.cfg");
  std::filesystem::rename(scratch_ / "VEXARO.SCO", scratch_ / "vexaro.sco");
  // The two arguments become one name with a blank between them, "my door.cfg", which must match
  // "My Door.cfg" on a file system that tells case apart.
  const ProgramRun result = run({"my", "door.cfg"});
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(allLines, result.standardOutput);
  EXPECT_EQ(records(10), file("vexaro.sco")) << "the existing lower-case file is the one rewritten";
  EXPECT_FALSE(fileExists(scratch_ / "VEXARO.SCO"));
}

// A sysop's own file whose longer name cuts to a door file's DOS name is
// never taken for the door file: no DOS host could hold it under that name.
TEST_F(SampleDoor, AFileWhoseLongNameCutsToADoorFilesIsNotTheDoorFile) {
  // Cut to eight and three characters this name would be VEXARO.QUE, the door file that is now
  // absent. The run must make a new file and leave this one's bytes as they were.
  std::filesystem::rename(scratch_ / "VEXARO.QUE", scratch_ / "vexaro.questions");
  const ProgramRun made = run({"DOOR.CFG"});
  EXPECT_EQ(0, made.exitStatus) << made.standardError;
  EXPECT_EQ("A Penny Saved Is A Penny Earned\r\n", file("VEXARO.QUE")) << "made with its DOS name";
  EXPECT_EQ(readFileBytes(sampleDoor() + "/VEXARO.QUE"), file("vexaro.questions"));

  // Brings back the answers that the first run reset. Without them the second run would stop at
  // the tally after three lines and never look for the database.
  copySampleDoor(scratch_.path());
  // The same trap for a file that is read: the four-letter extension cuts to DAT. Here the event
  // cannot make the file itself, so the run has to fail.
  std::filesystem::rename(scratch_ / "VEXARO.DAT", scratch_ / "VEXARO.DATA");
  const auto before = snapshot();
  const ProgramRun missing = run({"DOOR.CFG"});
  EXPECT_EQ(255, missing.exitStatus);
  EXPECT_EQ(failureOutput(4, "File not found in module VXROMAIN at address 0003:0010"), missing.standardOutput);
  EXPECT_EQ(diagnosticOnThisHost("vexaro-event: VEXARO.DAT: No such file or directory") + "\n", missing.standardError);
  EXPECT_EQ(before, snapshot());
}

TEST_F(SampleDoor, AnAbsolutePathWithALongDirectoryName) {
  ScratchDirectory other;
  // Thirteen characters, more than the eight a DOS name holds, so the path works only if the
  // directory is found by its full name.
  const std::string directory = other / "tmpk3j2abcxyz";
  std::filesystem::create_directory(directory);
  // Only the configuration moves. The score, phrase and question files stay in the working
  // directory, and the run must find them there and not beside the configuration.
  std::filesystem::rename(scratch_ / "DOOR.CFG", directory + "/door.cfg");
  const ProgramRun result = run({directory + "/door.cfg"});
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(allLines, result.standardOutput);
}

TEST_F(SampleDoor, ADiskFullWhileRewritingTheDatabaseLosesNoPhrase) {
  // The full disk of the Windows build is a real one (full_disk_e2e_test.cc).
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "a file-size limit ends a Wine process (SIGXFSZ)";
  // The question file fits under the limit; the rewritten database does not.
  const auto before = snapshot();
  RunOptions options;
  // The rewritten database comes to 870 bytes. At 512 bytes a write, the first block just fits and
  // the remaining 358 bytes are written at the close, which is why the address below ends in 0016
  // (closeFiles) and not 0015 (writeItem).
  options.fileSizeLimit = 512;
  const ProgramRun result = run({"DOOR.CFG"}, options);
  EXPECT_EQ(255, result.exitStatus);
  EXPECT_EQ(failureOutput(6, "Disk full in module VXROMAIN at address 0005:0016"), result.standardOutput);
  EXPECT_EQ("vexaro-event: VEXARO.DAT: File too large\n", result.standardError);
  EXPECT_EQ(before, snapshot()) << "the puzzle has not moved on, and no new content is left behind";
}

TEST_F(SampleDoor, ADiskFullPartWayThroughTheDatabaseStopsInAnItem) {
  if (eventHost() == EventHost::windows) GTEST_SKIP() << "a file-size limit ends a Wine process (SIGXFSZ)";
  // Written 512 bytes at a time, the third block crosses the limit while the
  // phrases are still being written, not at the close.
  std::string database;
  // Each line is 30 characters and CR LF, 32 bytes, so 16 phrases fill a block. The limit of 1024
  // takes two blocks, and the third fills with the 48th of the 99 phrases left to write, so the
  // failure falls in writeItem (0015).
  for (int phrase = 0; phrase < 100; ++phrase) database += "ABCDEFGHIJKLMNOPQRSTUVWXYZ ABC\r\n";
  setFile("VEXARO.DAT", database);
  RunOptions options;
  options.fileSizeLimit = 1024;
  const ProgramRun result = run({"DOOR.CFG"}, options);
  EXPECT_EQ(255, result.exitStatus);
  EXPECT_EQ(failureOutput(6, "Disk full in module VXROMAIN at address 0005:0015"), result.standardOutput);
  EXPECT_EQ(database, file("VEXARO.DAT"));
}

TEST_F(SampleDoor, Entry7OverflowChangesNoFile) {
  std::string config = file("DOOR.CFG");
  // Matching the line ends on both sides finds a line that is exactly "10" and not a longer number
  // containing it. Entry 7 is the number of score slots.
  config.replace(config.find("\r\n10\r\n"), 6, "\r\n40000\r\n");
  setFile("DOOR.CFG", config);
  const auto before = snapshot();
  const ProgramRun result = run({"DOOR.CFG"});
  EXPECT_EQ(255, result.exitStatus);
  // Entry 7 is converted only in the score reset (phase 6), after the question file and the
  // database have been prepared. That makes this the latest point at which a bad configuration can
  // stop a rotation.
  EXPECT_EQ(failureOutput(7, "Overflow in module VXROMAIN at address 0006:0021"), result.standardOutput);
  EXPECT_EQ("vexaro-event: DOOR.CFG: entry 7 is not a number from -32768 to 32767\n",
            result.standardError);
  EXPECT_EQ(before, snapshot()) << "the puzzle has not moved on, and the answers are still there";
}

TEST_F(SampleDoor, FilesKeepTheirModeAndLinksStayLinks) {
  if (eventHost() == EventHost::windows) {
    GTEST_SKIP() << "POSIX modes and symbolic links: the Windows host keeps Windows attributes, which Wine "
                    "does not map to them";
  }
  std::filesystem::create_directory(scratch_ / "data");
  std::filesystem::rename(scratch_ / "VEXARO.DAT", scratch_ / "data/phrases.txt");
  // The link's target is relative to the link's directory. Renaming a new file onto VEXARO.DAT
  // would replace the link itself, so the event has to put the new content where the link points.
  std::filesystem::create_symlink("data/phrases.txt", scratch_ / "VEXARO.DAT");
  ::chmod((scratch_ / "VEXARO.SCO").c_str(), 0660);
  const ProgramRun result = run({"DOOR.CFG"});
  ASSERT_EQ(0, result.exitStatus);
  EXPECT_TRUE(std::filesystem::is_symlink(scratch_ / "VEXARO.DAT"));
  // A position of 0 means that the target begins with the rewritten phrases: the first one has
  // gone to the question file.
  EXPECT_EQ(0u, file("data/phrases.txt").find("BETTER LATE THAN NEVER\r\n"));
  struct stat info {};
  ASSERT_EQ(0, ::stat((scratch_ / "VEXARO.SCO").c_str(), &info));
  // The mask drops the file type bits from st_mode. A newly made file would commonly have 0644, so
  // 0660 shows that the old file's mode was carried over.
  EXPECT_EQ(0660u, info.st_mode & 07777);
}

TEST_F(SampleDoor, AReadOnlyQuestionFileIsAnAccessError) {
  // The unprivileged user needs write access to the directory and to every file in it, so that the
  // question file, set to 0444 afterwards, is the one thing refused.
  if (::geteuid() == 0) {
    // Root ignores file modes: run as nobody in a directory nobody may write.
    ::chmod(scratch_.path().c_str(), 0777);
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
      ::chmod(entry.path().c_str(), 0666);
    }
  }
  ::chmod((scratch_ / "VEXARO.QUE").c_str(), 0444);
  // The directory is writable, so a rename could replace even a read-only file. The error expected
  // below means that the event respects the file's own mode.
  const auto before = snapshot();
  RunOptions options;
  // Wine keeps the read-only attribute for root too, and its prefix belongs
  // to one user: the Windows build runs as it is.
  options.asUnprivilegedUser = eventHost() != EventHost::windows;
  const ProgramRun result = run({"DOOR.CFG"}, options);
  // Status 126 means the child never became that user, so the event did not run and the checks
  // below would mislead.
  ASSERT_NE(126, result.exitStatus) << "could not become an unprivileged user";
  EXPECT_EQ(255, result.exitStatus);
  EXPECT_EQ(failureOutput(5, "Path/File access error in module VXROMAIN at address 0004:0010"),
            result.standardOutput);
  EXPECT_EQ(before, snapshot());
}

TEST(Options, HelpAndVersionPrintTheirTextAndTouchNoFile) {
  struct Case {
    std::vector<std::string> arguments;
    std::string firstLine;
  };
  // VEXARO_VERSION is a string literal macro, joined to its neighbours at compile time, so the
  // expected line follows the version being built.
  const Case cases[] = {{{"--version"}, "vexaro-event " VEXARO_VERSION "\n"},
                        {{"--help"}, "Usage: vexaro-event CONFIGURATION-FILE\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ScratchDirectory door;
    copySampleDoor(door.path());
    const auto before = snapshotOf(door.path());
    const ProgramRun result = runEventProgram({door.path(), c.arguments});
    EXPECT_EQ(0, result.exitStatus);
    // Compares just the start, since the help text goes on after its first line.
    EXPECT_EQ(0u, result.standardOutput.find(c.firstLine)) << result.standardOutput;
    // These texts end their lines with LF alone, unlike the CR LF of a run's console lines.
    EXPECT_EQ(std::string::npos, result.standardOutput.find('\r'));
    EXPECT_EQ("", result.standardError);
    EXPECT_EQ(before, snapshotOf(door.path()));
  }
}

TEST(Options, HelpVersionAndCheckFailWhenTheirTextCannotBeWritten) {
  ScratchDirectory door;
  copySampleDoor(door.path());
  const auto before = snapshotOf(door.path());
  // The first element names the vector type, which the other two braced lists cannot supply for
  // themselves.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"--version"}, {"--check", "DOOR.CFG"}}) {
    SCOPED_TRACE(arguments[0]);
    RunOptions options{door.path(), arguments};
    // /dev/full opens normally and fails each write with "no space left", so the error appears
    // only when the text is written out.
    options.outputFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_LE(0, options.outputFd);
    const ProgramRun result = runEventProgram(options);
    ::close(options.outputFd);
    // 1 and not 255: 255 is the status of a run that ended with a run error, and here it is the
    // text that could not be delivered.
    EXPECT_EQ(1, result.exitStatus);
  }
  EXPECT_EQ(before, snapshotOf(door.path()));
}

TEST_F(SampleDoor, AnOptionWithMoreAfterItIsAConfigurationPath) {
  // "--version x" is the path "--VERSION X", whose DOS form is "--VERSIO.N X".
  std::filesystem::rename(scratch_ / "DOOR.CFG", scratch_ / "--VERSIO.N X");
  const ProgramRun result = run({"--version", "x"});
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(allLines, result.standardOutput);
}

TEST_F(SampleDoor, AConsoleNobodyReadsDoesNotStopTheRun) {
  RunOptions options;
  // With the reader gone, writes to the console fail. The files below must be rotated all the
  // same, and the output is not compared because nobody collected it.
  options.closeOutputEarly = true;
  const ProgramRun result = run({"DOOR.CFG"}, options);
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ("A Penny Saved Is A Penny Earned\r\n", file("VEXARO.QUE"));
  EXPECT_EQ(records(10), file("VEXARO.SCO"));
}

}  // namespace
}  // namespace vexaro::e2e

namespace vexaro::e2e {
namespace {

// A door made from scratch: entry 7 (slots), entry 13 (answers), the score
// file and the database.
struct DoorCase {
  std::string name;
  // Text and not a number, so that a case can hold values the event must reject, such as 40000.
  std::string slots;
  std::string required;
  std::string scoreFile;
  std::string database;
  int status;
  // 3 when the answers are too few, 4 when loading the phrases fails, and 7 when the run reaches
  // the score reset.
  int lines;           // console lines before any report
  std::string report;  // empty for a normal end
  // An empty string and no value mean different things: "" expects a file that was emptied, as
  // with zero slots, and no value expects the bytes the case started with.
  std::optional<std::string> question, rewritten, scores;  // nothing: unchanged
};

// Gives count * (length + 2) bytes: 900 phrases of 66 characters make 61,200, which the event
// takes, and 1000 make 68,000, which it does not.
std::string phraseLines(int count, const std::string& phrase) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += phrase + "\r\n";
  return bytes;
}

TEST(Door, TallyRotationAndReset) {
  const std::string longFirst(70, 'q');
  // The answer cases fit a count compared for equality after each record. With 0 required, a first
  // "N" leaves the count at 0 and the puzzle moves on; a first "Y" makes it 1 and it never
  // matches; an empty file has no record to compare after. Only a mark of exactly "Y" counts.
  const DoorCase cases[] = {
      {"exactly enough on the last record", "3", "2", "A,1,Y\r\nB,2,N\r\nC,3,Y\r\n", "FIRST\r\nSECOND\r\n", 0, 7, "",
       "FIRST\r\n", "SECOND\r\n", records(3)},
      {"one short", "3", "3", "A,1,Y\r\nB,2,N\r\nC,3,Y\r\n", "FIRST\r\n", 0, 3, "", {}, {}, {}},
      {"zero required, first unanswered", "1", "0", "A,1,N\r\nB,2,Y\r\n", "FIRST\r\n", 0, 7, "", "FIRST\r\n", "",
       records(1)},
      {"zero required, first answered", "1", "0", "A,1,Y\r\nB,2,N\r\n", "FIRST\r\n", 0, 3, "", {}, {}, {}},
      {"negative required", "1", "-1", "A,1,Y\r\nB,2,N\r\n", "FIRST\r\n", 0, 3, "", {}, {}, {}},
      {"lower-case y", "1", "1", "A,1,y\r\n", "FIRST\r\n", 0, 3, "", {}, {}, {}},
      {"YES", "1", "1", "A,1,YES\r\n", "FIRST\r\n", 0, 3, "", {}, {}, {}},
      {"empty mark", "1", "1", "A,1,\r\n", "FIRST\r\n", 0, 3, "", {}, {}, {}},
      {"empty score file", "1", "0", "", "FIRST\r\n", 0, 3, "", {}, {}, {}},
      {"zero slots", "0", "1", "A,1,Y\r\n", "FIRST\r\n", 0, 7, "", "FIRST\r\n", "", ""},
      {"negative slots", "-4", "1", "A,1,Y\r\n", "FIRST\r\n", 0, 7, "", "FIRST\r\n", "", ""},
      {"largest number of slots", "32767", "1", "A,1,Y\r\n", "FIRST\r\n", 0, 7, "", "FIRST\r\n", "", records(32767)},
      {"four lines", "1", "1", "A,1,Y\r\n", "Opening Phrase\r\nlower case words\r\nDIGIT 7\r\nCAPITALS\r\n", 0, 7, "",
       "Opening Phrase\r\n", "LOWER CASE WORDS\r\nCAPITALS\r\n", records(1)},
      {"empty database", "1", "1", "A,1,Y\r\n", "", 0, 7, "", "\r\n", "", records(1)},
      {"one phrase", "1", "1", "A,1,Y\r\n", "only phrase\r\n", 0, 7, "", "only phrase\r\n", "", records(1)},
      {"long lower-case first phrase", "1", "1", "A,1,Y\r\n", longFirst + "\r\nNEXT\r\n", 0, 7, "",
       longFirst + "\r\n", "NEXT\r\n", records(1)},
      {"900 phrases of 66 bytes", "1", "1", "A,1,Y\r\n", phraseLines(900, std::string(66, 'P')), 0, 7, "",
       std::string(66, 'P') + "\r\n", phraseLines(899, std::string(66, 'P')), records(1)},
      {"1000 phrases of 66 bytes", "1", "1", "A,1,Y\r\n", phraseLines(1000, std::string(66, 'P')), 255, 4,
       "Out of string space in module VXROMAIN at address 0003:0017", {}, {}, {}},
      {"1001 lines", "1", "1", "A,1,Y\r\n", phraseLines(1001, "AB"), 255, 4,
       "Subscript out of range in module VXROMAIN at address 0003:0030", {}, {}, {}},
      // A rotation is all or nothing: nothing has changed when entry 7 fails.
      {"entry 7 overflows", "40000", "1", "A,1,Y\r\n", "FIRST\r\nSECOND\r\n", 255, 7,
       "Overflow in module VXROMAIN at address 0006:0021", {}, {}, {}},
  };
  for (const DoorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory door;
    std::string config;
    for (int line = 1; line <= 13; ++line) {
      // Only entries 7 and 13 hold numbers. The others are plain words, so a run that tried to
      // convert one of them would fail.
      config += (line == 7 ? c.slots : line == 13 ? c.required : "setting") + "\r\n";
    }
    writeFileBytes(door / "DOOR.CFG", config);
    writeFileBytes(door / "VEXARO.SCO", c.scoreFile);
    writeFileBytes(door / "VEXARO.DAT", c.database);
    // A known old puzzle, so that a run that must not move on can be told from one that writes a
    // new question.
    writeFileBytes(door / "VEXARO.QUE", "OLD PUZZLE\r\n");

    // Each row is therefore also a test of --check, whose exit status, next puzzle and dropped
    // phrases must agree with the event's.
    const ProgramRun result = runCheckedEvent({door.path(), {"DOOR.CFG"}});
    EXPECT_EQ(c.status, result.exitStatus);
    EXPECT_EQ(c.report.empty() ? firstLines(c.lines) : failureOutput(c.lines, c.report), result.standardOutput);
    // Where the case gives no expected content, the comparison falls back on the bytes written
    // above, so a failed or early-ending run must leave all three files as they were.
    EXPECT_EQ(c.question.value_or("OLD PUZZLE\r\n"), readFileBytes(door / "VEXARO.QUE"));
    EXPECT_EQ(c.rewritten.value_or(c.database), readFileBytes(door / "VEXARO.DAT"));
    EXPECT_EQ(c.scores.value_or(c.scoreFile), readFileBytes(door / "VEXARO.SCO"));
    EXPECT_EQ(config, readFileBytes(door / "DOOR.CFG"));
  }
}

}  // namespace
}  // namespace vexaro::e2e
