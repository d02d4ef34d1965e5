// SPDX-License-Identifier: MIT
// The real program killed with SIGKILL at each of its system calls on files
// and descriptors in turn (strace's fault injection), then run again as the
// next night's event: the door must end exactly as one rotation leaves it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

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

// The sweep comes in shares that the test runner spreads over its jobs, for
// each of two doors: the sample door, and one whose score file is rewritten
// in several blocks. A kill's share follows from its call and its number
// alone, never from what else the run calls, so the shares of a door make
// every kill of its traced run exactly once between them, and the kills of
// each call are dealt round all the shares. With eight, a share takes about
// half a second.
constexpr int shareCount = 8;
constexpr int scoreSlotsOfDoors[] = {10, 4000};

// The nth call of that name: nth plus the bytes of the name, modulo shareCount.
int shareOf(const std::string& call, int nth) {
  int key = 0;
  for (const char c : call) key += static_cast<unsigned char>(c);
  return (key + nth) % shareCount;
}

struct SweepShare {
  int scoreSlots;
  int share;
};

// Names a share in the test's listing.
void PrintTo(const SweepShare& share, std::ostream* out) {
  *out << share.scoreSlots << " score slots, share " << share.share + 1 << " of " << shareCount;
}

class KillSweep : public testing::TestWithParam<SweepShare> {};

TEST_P(KillSweep, KilledAtAnyCallTheNextNightLeavesTheDoorAsOneRotationDoes) {
  if (const std::string why = whyNoSweep(); !why.empty()) GTEST_SKIP() << why;
  const Door door = doorWithScores(GetParam().scoreSlots);
  ScratchDirectory once;
  for (const auto& [name, bytes] : door) writeFileBytes(once / name, bytes);
  ASSERT_EQ(0, runIn(once).exitStatus);
  const Door rotated = snapshotOf(once.path());
  ASSERT_NE(door.at("VEXARO.QUE"), rotated.at("VEXARO.QUE"));

  int kills = 0;
  for (const auto& [call, count] : callsOfARun(door)) {
    for (int nth = 1; nth <= count; ++nth) {
      if (shareOf(call, nth) != GetParam().share) continue;
      ++kills;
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
  // A run makes hundreds of calls: a share with none to kill was dealt wrong.
  EXPECT_LT(0, kills);
}

std::vector<SweepShare> everyShare() {
  std::vector<SweepShare> shares;
  for (const int slots : scoreSlotsOfDoors) {
    for (int share = 0; share < shareCount; ++share) shares.push_back({slots, share});
  }
  return shares;
}

INSTANTIATE_TEST_SUITE_P(Doors, KillSweep, testing::ValuesIn(everyShare()),
                         [](const testing::TestParamInfo<SweepShare>& named) {
                           return std::to_string(named.param.scoreSlots) + "ScoreSlots_Share" +
                                  std::to_string(named.param.share + 1) + "Of" + std::to_string(shareCount);
                         });

}  // namespace
}  // namespace vexaro::e2e
