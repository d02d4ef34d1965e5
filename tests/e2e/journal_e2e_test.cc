// SPDX-License-Identifier: MIT
// The built event with JOURNAL_STREAM set, as systemd sets it for a service:
// only a stream that is the one it names gets the journal's priorities (on
// standard error) and loses the lone CR of the report's empty line (on
// standard output); every other stream is written byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/run_program.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"

namespace vexaro::e2e {
namespace {

using testing_support::allLines;
using testing_support::failureOutput;
using testing_support::ScratchDirectory;

// Which descriptor of the run JOURNAL_STREAM names, by its device and inode
// as systemd writes them; none names a stream the run does not have.
enum class Named { standardOutput, standardError, none };

std::string deviceAndInode(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return "0:0";
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

class JournalStream : public testing::Test {
 protected:
  void SetUp() override {
    if (eventHost() == EventHost::windows) GTEST_SKIP() << "Windows has no journal";
    testing_support::copySampleDoor(door_.path());
  }
  ProgramRun run(Named named, std::string value = {}) {
    RunOptions options;
    options.workingDirectory = door_.path();
    options.arguments = {"DOOR.CFG"};
    // In the child, where its pipes are the standard descriptors.
    options.prepare = [named, value] {
      const std::string stream = named == Named::standardOutput  ? deviceAndInode(STDOUT_FILENO)
                                 : named == Named::standardError ? deviceAndInode(STDERR_FILENO)
                                                                 : value;
      ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
    };
    return runEventProgram(options);
  }
  void removeScoreFile() { std::filesystem::remove(door_ / "VEXARO.SCO"); }
  ScratchDirectory door_;
};

const std::string scoreMissing = "vexaro-event: VEXARO.SCO: No such file or directory\n";
const std::string scoreReport = failureOutput(3, "File not found in module VXROMAIN at address 0002:0010");

TEST_F(JournalStream, AFailureOnStandardErrorIsAnErrorAndStandardOutputStaysAsItIs) {
  removeScoreFile();
  const ProgramRun failed = run(Named::standardError);
  EXPECT_EQ(255, failed.exitStatus);
  EXPECT_EQ("<3>" + scoreMissing, failed.standardError);
  EXPECT_EQ(scoreReport, failed.standardOutput);
}

TEST_F(JournalStream, EachWarningIsAWarning) {
  const ProgramRun rotated = run(Named::standardError);
  EXPECT_EQ(0, rotated.exitStatus);
  std::string expected;
  const std::string warnings = testing_support::sampleDoorWarnings();
  for (std::size_t at = 0; at < warnings.size();) {
    const std::size_t end = warnings.find('\n', at) + 1;
    expected += "<4>" + warnings.substr(at, end - at);
    at = end;
  }
  EXPECT_EQ(expected, rotated.standardError);
  EXPECT_EQ(allLines, rotated.standardOutput);
}

TEST_F(JournalStream, OnStandardOutputTheReportsEmptyLineIsLfAlone) {
  removeScoreFile();
  const ProgramRun failed = run(Named::standardOutput);
  EXPECT_EQ(255, failed.exitStatus);
  EXPECT_EQ(testing_support::firstLines(3) + "\nFile not found in module VXROMAIN at address 0002:0010\r\n",
            failed.standardOutput);
  EXPECT_EQ(scoreMissing, failed.standardError);
}

// A variable inherited from a service by a program whose output went
// elsewhere, or one that is no device and inode at all.
TEST_F(JournalStream, AVariableThatNamesNoStreamOfTheRunChangesNothing) {
  removeScoreFile();
  for (const std::string value : {"", "0:0", "12", "12:", ":34", "12:34x", "x:1", "99999999999999999999999:1"}) {
    SCOPED_TRACE(value);
    const ProgramRun failed = run(Named::none, value);
    EXPECT_EQ(255, failed.exitStatus);
    EXPECT_EQ(scoreMissing, failed.standardError);
    EXPECT_EQ(scoreReport, failed.standardOutput);
  }
}

}  // namespace
}  // namespace vexaro::e2e
