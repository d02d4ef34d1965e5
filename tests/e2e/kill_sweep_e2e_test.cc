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

ProgramRun runIn(const ScratchDirectory& door, std::vector<std::string> tracer = {}) {
  return runEventProgram(doorRunIn(door.path(), std::move(tracer)));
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
  if (const std::string why = whyStraceCannotFollow(); !why.empty()) GTEST_SKIP() << why;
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

// ---- The Windows program under Wine -----------------------------------------
//
// The Windows program makes its file work as requests to the Wine server,
// each a write or a writev on the server's pipe (and a read of the reply).
// strace cannot follow a program through Wine's own loader by name, but it
// can trace the Wine process the program runs in, and kill it at its nth
// write or writev. Every kill of a whole run would take over half an hour,
// so the sweep kills at a spread of them: at every one of the last part of
// the run, where the rewrites, the commit and its finishing make their
// requests, and at every sixteenth before. Wine is started here without
// cmake/wine-run's shell around it, so that the counts are the Wine
// process's alone; the first run of a share, through wine-run, starts the
// server that the others share.

// Why the Windows sweep cannot run here; empty when it can.
std::string whyNoWindowsSweep() {
  if (eventHost() != EventHost::windows) return "the Windows program's own sweep (the native sweep is KillSweep)";
#ifdef VEXARO_E2E_SANITIZED
  return "a sanitizer build";
#endif
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    return "strace is not installed, or may not trace here";
  }
  if (std::system("command -v wine >/dev/null 2>&1") != 0) return "wine is not installed";
  return {};
}

constexpr int windowsShareCount = 8;
// Of each call's count, the last part where every call is a kill point, and
// the stride of the kill points before it.
constexpr int denseEndPercent = 14;
constexpr int sparseStride = 16;

// The tracer's words for a run of the Windows program: strace, then a shell
// that gives Wine the environment cmake/wine-run would and becomes Wine, with
// the runner's own name as its $0 so that the program and its arguments
// follow.
std::vector<std::string> wineTracer(std::vector<std::string> straceOptions) {
  std::vector<std::string> words = {"strace", "-f", "-qq", "-o", "/dev/null"};
  words.insert(words.end(), straceOptions.begin(), straceOptions.end());
  words.insert(words.end(), {"sh", "-c",
                             ": \"${WINEPREFIX:=${TMPDIR:-/tmp}/vexaro-event-wine-$(id -u)}\"; "
                             ": \"${WINEDEBUG:=-all}\"; export WINEPREFIX WINEDEBUG; exec wine \"$@\""});
  return words;
}

// How many writes and writevs the Wine process of a whole run makes.
std::map<std::string, int> requestsOfARun(const Door& door) {
  ScratchDirectory scratch;
  for (const auto& [name, bytes] : door) writeFileBytes(scratch / name, bytes);
  const std::string log = scratch.path() + ".trace";
  std::vector<std::string> tracer = wineTracer({"-e", "trace=write,writev"});
  tracer[4] = log;  // the trace goes to the log, not /dev/null
  const ProgramRun run = runIn(scratch, tracer);
  EXPECT_EQ(0, run.exitStatus) << run.standardError;
  std::map<std::string, int> calls;
  std::istringstream lines(readFileBytes(log));
  std::remove(log.c_str());
  for (std::string line; std::getline(lines, line);) {
    // "1234  writev(5, ..." under -f: the pid first.
    std::istringstream words(line);
    std::string pid, call;
    words >> pid >> call;
    const std::size_t paren = call.find('(');
    if (paren == std::string::npos) continue;
    ++calls[call.substr(0, paren)];
  }
  return calls;
}

// Whether the nth of `count` calls is a kill point.
bool isKillPoint(int nth, int count) {
  return nth > count - count * denseEndPercent / 100 || nth % sparseStride == 0;
}

class WindowsKillSweep : public testing::TestWithParam<int> {};

TEST_P(WindowsKillSweep, KilledAtASpreadOfItsWineRequestsTheNextNightLeavesOneRotation) {
  if (const std::string why = whyNoWindowsSweep(); !why.empty()) GTEST_SKIP() << why;
  const Door door = doorWithScores(10);
  ScratchDirectory once;
  for (const auto& [name, bytes] : door) writeFileBytes(once / name, bytes);
  ASSERT_EQ(0, runIn(once).exitStatus);  // through wine-run: it starts the shared server
  const Door rotated = snapshotOf(once.path());
  ASSERT_NE(door.at("VEXARO.QUE"), rotated.at("VEXARO.QUE"));

  int kills = 0;
  int missed = 0;
  for (const auto& [call, count] : requestsOfARun(door)) {
    // The kill points of each call are dealt round the shares in turn.
    for (int nth = 1, point = 0; nth <= count; ++nth) {
      if (!isKillPoint(nth, count) || shareOf(call, point++) % windowsShareCount != GetParam()) continue;
      ++kills;
      SCOPED_TRACE(call + " #" + std::to_string(nth) + " of " + std::to_string(count));
      ScratchDirectory scratch;
      for (const auto& [name, bytes] : door) writeFileBytes(scratch / name, bytes);
      const ProgramRun killed = runIn(
          scratch, wineTracer({"-e", "trace=" + call, "-e",
                               "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(nth)}));
      // Wine's requests vary a little from run to run: a kill point past
      // this run's last one lets it end, rotated.
      if (killed.exitStatus == 0) ++missed;
      const ProgramRun nextNight = runIn(scratch);
      EXPECT_EQ(0, nextNight.exitStatus) << nextNight.standardOutput << nextNight.standardError;
      ASSERT_EQ(rotated, snapshotOf(scratch.path()));
    }
  }
  EXPECT_LT(0, kills);
  EXPECT_LE(missed * 10, kills) << "most kill points must stop the run";
}

INSTANTIATE_TEST_SUITE_P(SampleDoor, WindowsKillSweep, testing::Range(0, windowsShareCount),
                         [](const testing::TestParamInfo<int>& named) {
                           return "Share" + std::to_string(named.param + 1) + "Of" +
                                  std::to_string(windowsShareCount);
                         });

}  // namespace
}  // namespace vexaro::e2e
