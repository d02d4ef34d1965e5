// SPDX-License-Identifier: MIT
#include "tests/e2e/check_agreement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/door_files.h"

namespace vexaro::e2e {

namespace {

// Every entry of a directory with its bytes and modification time, and the
// directory's own modification time, which any entry made or removed moves.
std::map<std::string, std::string> stateOf(const std::string& directory) {
  std::map<std::string, std::string> state = testing_support::snapshotOf(directory);
  auto stamp = [](const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::string("(gone)");
    return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  };
  for (auto& [name, bytes] : state) bytes += "\nmodified " + stamp(directory + "/" + name);
  state["."] = stamp(directory);
  return state;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

bool hasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = linesOf(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string valueOf(const std::string& report, const std::string& label) {
  for (const std::string& line : linesOf(report)) {
    if (line.rfind(label, 0) == 0) return line.substr(std::min<std::size_t>(line.size(), 15));
  }
  return "(no " + label + ")";
}

// "line N (why): text", from the event's warnings and from the check's list.
std::vector<std::string> droppedByTheEvent(const std::string& standardError) {
  std::vector<std::string> dropped;
  for (const std::string& line : linesOf(standardError)) {
    const std::size_t at = line.find(": line ");
    const std::size_t verb = line.find(" dropped (");
    if (at == std::string::npos || verb == std::string::npos) continue;
    dropped.push_back(line.substr(at + 2, verb - at - 2) + " (" + line.substr(verb + 10));
  }
  return dropped;
}

std::vector<std::string> droppedByTheCheck(const std::string& report) {
  std::vector<std::string> dropped;
  for (const std::string& line : linesOf(report)) {
    if (line.rfind("  line ", 0) == 0) dropped.push_back(line.substr(2));
  }
  return dropped;
}

}  // namespace

ProgramRun runCheckedEvent(const RunOptions& options) {
  const std::string& door = options.workingDirectory;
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
    const std::size_t start = output.rfind("\r\n", output.size() - 3) + 2;
    const std::string reportLine = output.substr(start, output.size() - 2 - start);
    EXPECT_TRUE(hasLine(report, reportLine)) << report << "the event said: " << reportLine;
    EXPECT_TRUE(hasLine(report, linesOf(run.standardError).back()))
        << report << "the event said: " << run.standardError;
    return run;
  }
  const bool movedOn = run.standardOutput.find("Resetting Hi Score File") != std::string::npos;
  EXPECT_EQ(movedOn, valueOf(report, "next event:").ends_with("moves the puzzle on")) << report;
  if (movedOn) {
    std::string puzzle = testing_support::readFileBytes(door + "/VEXARO.QUE");
    puzzle.resize(puzzle.size() - 2);
    EXPECT_EQ(puzzle.find_first_not_of(' ') == std::string::npos ? "(blank)" : puzzle, valueOf(report, "next puzzle:"));
    EXPECT_EQ(droppedByTheEvent(run.standardError), droppedByTheCheck(report)) << report;
  }
  return run;
}

}  // namespace vexaro::e2e
