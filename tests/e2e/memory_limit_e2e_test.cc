// SPDX-License-Identifier: MIT
// The event under address-space limits: at every limit at which the program
// starts at all, a run ends with status 0, or with 255 and a whole report.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/run_program.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"

namespace vexaro::e2e {
namespace {

using testing_support::ScratchDirectory;
using testing_support::writeFileBytes;

// A door that moves on and keeps about 60 KB of phrases while it runs.
void makeBusyDoor(const ScratchDirectory& door) {
  std::string config;
  for (int line = 1; line <= 13; ++line) config += (line == 7 ? "500" : line == 13 ? "1" : "x") + std::string("\r\n");
  writeFileBytes(door / "DOOR.CFG", config);
  writeFileBytes(door / "VEXARO.SCO", "A,5,Y\r\n");
  std::string phrases;
  // Each phrase is 66 letters and a line end, 68 bytes, so 900 of them make 61,200 bytes.
  for (int phrase = 0; phrase < 900; ++phrase) phrases += std::string(66, static_cast<char>('A' + phrase % 26)) + "\r\n";
  writeFileBytes(door / "VEXARO.DAT", phrases);
  writeFileBytes(door / "VEXARO.QUE", "OLD\r\n");
}

bool endsWithReport(const std::string& output) {
  const std::string tail = " in module VXROMAIN at address ";
  const std::size_t at = output.rfind(tail);
  // After the last occurrence of the tail come exactly 9 more characters and the line end, so a
  // report cut short or followed by other text does not count.
  return at != std::string::npos && output.size() == at + tail.size() + 9 + 2 &&
         output.compare(output.size() - 2, 2, "\r\n") == 0;
}

TEST(MemoryLimit, EveryRunThatStartsEndsWithAStatusAndAReport) {
  if (eventRunsUnderEmulator()) GTEST_SKIP() << "under an emulator the limit binds the emulator, not the program";
  {
    // A trial run at 256 MiB: a build that fails even there would fail the whole sweep for reasons
    // of its own, so it is skipped.
    ScratchDirectory door;
    makeBusyDoor(door);
    RunOptions generous;
    generous.workingDirectory = door.path();
    generous.arguments = {"DOOR.CFG"};
    generous.addressSpaceLimit = 256L << 20;
    if (runEventProgram(generous).exitStatus != 0) {
      GTEST_SKIP() << "this build of the program cannot run under an address-space limit (a sanitizer build)";
    }
  }
  int reports = 0;
  int normalEnds = 0;
  // From 1 MiB in steps of 48 KiB this makes 491 runs, the last at 25,133,056 bytes, 32 KiB short
  // of 24 MiB.
  for (long limit = 1L << 20; limit <= 24L << 20; limit += 48L << 10) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    // A fresh door for each limit, as a run that ends normally changes the files the next one
    // would read.
    ScratchDirectory door;
    makeBusyDoor(door);
    RunOptions options;
    options.workingDirectory = door.path();
    options.arguments = {"DOOR.CFG"};
    options.addressSpaceLimit = limit;
    const ProgramRun run = runEventProgram(options);
    if (run.exitStatus == 127 && run.standardOutput.empty()) continue;  // the system could not even load it
    // A run ended by a signal has exitStatus -1 and so fails here.
    ASSERT_TRUE(run.exitStatus == 0 || run.exitStatus == 255)
        << "status " << run.exitStatus << ", signal " << run.signal << "\n" << run.standardError;
    if (run.exitStatus == 0) {
      ++normalEnds;
      EXPECT_EQ("", run.standardError);
      continue;
    }
    ++reports;
    EXPECT_TRUE(run.standardOutput == "Out of memory" || endsWithReport(run.standardOutput)) << run.standardOutput;
    // Standard error must begin with the prefix and have its first newline as its last byte:
    // exactly one line.
    EXPECT_TRUE(run.standardError.rfind("vexaro-event: ", 0) == 0 &&
                run.standardError.find('\n') == run.standardError.size() - 1)
        << run.standardError;
  }
  // Without these two counts the sweep would also pass if every limit took the `continue` for
  // status 127.
  EXPECT_GT(normalEnds, 0) << "the largest limit lets the run through";
  EXPECT_GT(reports, 0) << "some limit runs out of memory after the start";
}

}  // namespace
}  // namespace vexaro::e2e
