// SPDX-License-Identifier: MIT
#include "tests/e2e/check_agreement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/check_report.h"
#include "tests/support/door_files.h"

namespace vexaro::e2e {

using testing_support::droppedByTheCheck;
using testing_support::droppedByTheEvent;
using testing_support::hasLine;
using testing_support::textLinesOf;
using testing_support::valueOf;

namespace {

// Every entry of a directory with its bytes and modification time, and the
// directory's own modification time, which any entry made or removed moves.
std::map<std::string, std::string> stateOf(const std::string& directory) {
  std::map<std::string, std::string> state = testing_support::snapshotOf(directory);
  auto stamp = [](const std::string& path) {
    struct stat info {};
    // lstat and not stat, so a symbolic link is stamped with its own time and not its target's. An
    // entry that cannot be examined gets a marker in place of a time, which still compares unequal
    // to a real stamp.
    if (::lstat(path.c_str(), &info) != 0) return std::string("(gone)");
    return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  };
  // With the time behind the bytes, a file rewritten with the same content still counts as
  // changed.
  for (auto& [name, bytes] : state) bytes += "\nmodified " + stamp(directory + "/" + name);
  state["."] = stamp(directory);
  return state;
}

}  // namespace

ProgramRun runCheckedEvent(const RunOptions& options) {
  const std::string& door = options.workingDirectory;
  // Taken before either program starts. The check has to run first, because the event may rotate
  // the door and the check would then describe a different one.
  const auto before = stateOf(door);
  RunOptions checking = options;
  checking.arguments.insert(checking.arguments.begin(), "--check");
  const ProgramRun check = runEventProgram(checking);
  const std::string& report = check.standardOutput;
  EXPECT_EQ(before, stateOf(door)) << "the check changed the door";
  EXPECT_EQ(std::string::npos, report.find('\r')) << report;
  EXPECT_EQ("", check.standardError);

  const ProgramRun run = runEventProgram(options);
  EXPECT_EQ(run.exitStatus, check.exitStatus) << report;
  if (run.exitStatus == 255) {
    const std::string& output = run.standardOutput;
    // The output ends with CR LF, so the search starts one byte before that pair and finds the
    // line end ahead of the last line. For "A\r\nBC\r\n", 7 bytes long, it searches back from 4,
    // finds 1, and start is 3; the length 7 - 2 - 3 = 2 gives "BC".
    const std::size_t start = output.rfind("\r\n", output.size() - 3) + 2;
    const std::string reportLine = output.substr(start, output.size() - 2 - start);
    EXPECT_TRUE(hasLine(report, reportLine)) << report << "the event said: " << reportLine;
    EXPECT_TRUE(hasLine(report, textLinesOf(run.standardError).back()))
        << report << "the event said: " << run.standardError;
    return run;
  }
  // The line about the score file is printed only by a run that got past the tally, so it tells a
  // rotation from a night with too few answers; both exit with 0.
  const bool movedOn = run.standardOutput.find("Resetting Hi Score File") != std::string::npos;
  EXPECT_EQ(movedOn, valueOf(report, "next event:").ends_with("moves the puzzle on")) << report;
  if (movedOn) {
    std::string puzzle = testing_support::readFileBytes(door + "/VEXARO.QUE");
    // Takes off the CR LF that ends the question file. A puzzle that is empty or all blanks is
    // then expected as "(blank)" in the check's report.
    puzzle.resize(puzzle.size() - 2);
    EXPECT_EQ(puzzle.find_first_not_of(' ') == std::string::npos ? "(blank)" : puzzle, valueOf(report, "next puzzle:"));
    EXPECT_EQ(droppedByTheEvent(run.standardError), droppedByTheCheck(report)) << report;
  }
  return run;
}

}  // namespace vexaro::e2e
