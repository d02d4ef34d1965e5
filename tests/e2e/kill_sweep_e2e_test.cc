// SPDX-License-Identifier: MIT
// The real program killed with SIGKILL at each of its system calls on files
// and descriptors in turn (strace's fault injection), then run again as the
// next night's event: the door must end exactly as one rotation leaves it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "tests/e2e/run_program.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"

namespace vexaro::e2e {
namespace {

using testing_support::copySampleDoor;
using testing_support::readFileBytes;
using testing_support::ScratchDirectory;
using testing_support::snapshotOf;
using testing_support::writeFileBytes;
using Door = std::map<std::string, std::string>;

// Why the sweep cannot run here; empty when it can.
std::string whyNoSweep() {
  if (eventHost() == EventHost::windows || eventRunsUnderEmulator()) {
    return "the sweep traces the native program (strace cannot follow it through an emulator)";
  }
#ifdef VEXARO_E2E_SANITIZED
  return "a sanitizer build: LeakSanitizer stops a program that runs under ptrace, and the sanitizers' own calls "
         "would multiply the sweep";
#endif
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    return "strace is not installed, or may not trace here";
  }
  return {};
}

ProgramRun runIn(const ScratchDirectory& door, std::vector<std::string> tracer = {}) {
  RunOptions options;
  options.workingDirectory = door.path();
  options.arguments = {"DOOR.CFG"};
  options.tracer = std::move(tracer);
  return runEventProgram(options);
}

// The system calls on files and descriptors a whole run makes, by name,
// counted; execve, which starts the program, left out.
std::map<std::string, int> callsOfARun(const Door& door) {
  ScratchDirectory scratch;
  for (const auto& [name, bytes] : door) writeFileBytes(scratch / name, bytes);
  const std::string log = scratch.path() + ".trace";
  const ProgramRun run = runIn(scratch, {"strace", "-qq", "-o", log, "-e", "trace=%file,%desc"});
  EXPECT_EQ(0, run.exitStatus);
  std::map<std::string, int> calls;
  std::istringstream lines(readFileBytes(log));
  std::remove(log.c_str());
  for (std::string line; std::getline(lines, line);) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || line.compare(0, 3, "+++") == 0) continue;
    const std::string name = line.substr(0, paren);
    if (name != "execve") ++calls[name];
  }
  return calls;
}

Door doorWithScores(int slots) {
  ScratchDirectory door;
  copySampleDoor(door.path());
  Door files = snapshotOf(door.path());
  std::string config = files.at("DOOR.CFG");
  config.replace(config.find("\r\n10\r\n"), 6, "\r\n" + std::to_string(slots) + "\r\n");
  files["DOOR.CFG"] = config;
  return files;
}

TEST(KillSweep, KilledAtAnyCallTheNextNightLeavesTheDoorAsOneRotationDoes) {
  if (const std::string why = whyNoSweep(); !why.empty()) GTEST_SKIP() << why;
  // The sample door, and one whose score file is rewritten in several blocks.
  for (const Door& door : {doorWithScores(10), doorWithScores(4000)}) {
    ScratchDirectory once;
    for (const auto& [name, bytes] : door) writeFileBytes(once / name, bytes);
    ASSERT_EQ(0, runIn(once).exitStatus);
    const Door rotated = snapshotOf(once.path());
    ASSERT_NE(door.at("VEXARO.QUE"), rotated.at("VEXARO.QUE"));

    for (const auto& [call, count] : callsOfARun(door)) {
      for (int nth = 1; nth <= count; ++nth) {
        SCOPED_TRACE(call + " #" + std::to_string(nth) + " of " + std::to_string(count));
        ScratchDirectory scratch;
        for (const auto& [name, bytes] : door) writeFileBytes(scratch / name, bytes);
        const ProgramRun killed = runIn(scratch, {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                                  "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(nth)});
        ASSERT_NE(0, killed.exitStatus) << "the kill missed: " << killed.standardOutput;
        const ProgramRun nextNight = runIn(scratch);
        EXPECT_EQ(0, nextNight.exitStatus) << nextNight.standardOutput << nextNight.standardError;
        ASSERT_EQ(rotated, snapshotOf(scratch.path()));
      }
    }
  }
}

}  // namespace
}  // namespace vexaro::e2e
