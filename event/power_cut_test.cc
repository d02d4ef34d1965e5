// SPDX-License-Identifier: MIT
// A power cut, or a kill, can land between any two operations on the door's
// files, and what was written but not flushed may be lost. Whatever instant
// it lands at, the next night's run must leave the door exactly as one
// rotation does: the puzzle moved on once, no phrase skipped or repeated, no
// mixed door and nothing of the event's own left behind.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "event/event_run.h"
#include "platform/testing/crashing_file_host.h"
#include "platform/testing/memory_host.h"
#include "tests/support/door_files.h"

namespace vexaro::event {
namespace {

using platform::CrashingFileHost;
using platform::MemoryFileHost;
using platform::MemoryTerminal;
using Files = std::map<std::string, std::string>;

// The largest door the event takes: 900 phrases of 66 bytes and 32,767
// score slots, the only answer in the last one, so that every file is many
// blocks long.
Files doorAtTheCaps() {
  std::string config;
  for (int line = 1; line <= 13; ++line) {
    config += (line == 7 ? "32767" : line == 13 ? "1" : "setting " + std::to_string(line)) + "\r\n";
  }
  std::string scores;
  for (int slot = 1; slot < 32767; ++slot) scores += ".............................., 0 ,N\r\n";
  scores += "Last Player, 10 ,Y\r\n";
  std::string phrases;
  for (int phrase = 0; phrase < 900; ++phrase) {
    // Each phrase its own: its number in three letters, then blanks and letters up to 66 bytes.
    std::string text;
    for (int place = phrase, digit = 0; digit < 3; ++digit, place /= 26) text.push_back(static_cast<char>('A' + place % 26));
    text += std::string(" PHRASE OF THE DOOR AT ITS CAPS ").append(34, 'Z').substr(0, 63);
    phrases += text + "\r\n";
  }
  return {{"DOOR.CFG", config}, {"VEXARO.SCO", scores}, {"VEXARO.DAT", phrases}, {"VEXARO.QUE", "OLD\r\n"}};
}

MemoryFileHost machineWith(const Files& door) {
  MemoryFileHost machine("/door");
  machine.setRegularFiles(true);
  for (const auto& [name, bytes] : door) machine.addFile("/door/" + name, bytes);
  return machine;
}

Files doorOf(const MemoryFileHost& machine) {
  Files door;
  for (const auto& [path, bytes] : machine.files()) door[path.substr(std::string("/door/").size())] = bytes;
  return door;
}

// The door after one night of the event, how many operations that took and
// the warnings it wrote.
Files afterOneRotation(const Files& door, int& operations, std::string& warnings) {
  MemoryFileHost machine = machineWith(door);
  CrashingFileHost counting(machine, INT_MAX, CrashingFileHost::Loses::nothing);
  MemoryTerminal terminal;
  EXPECT_EQ(0, runEvent(counting, terminal, "DOOR.CFG"));
  operations = counting.operations();
  warnings = terminal.standardError();
  return doorOf(machine);
}

// The doors every cut is tried on: the sample door and one at the caps.
std::vector<std::pair<const char*, Files>> doorsToCut() {
  return {{"sample door", testing_support::snapshotOf(testing_support::sampleDoor())},
          {"door at the caps", doorAtTheCaps()}};
}

// The next night on what a cut left: it ends normally with the door as one
// rotation leaves it, having had nothing left to do (the rotation was
// whole), finished the first night's, or made the whole rotation again,
// with its warnings.
void expectOneRotationNextNight(MemoryFileHost& nextNight, const Files& rotated, const std::string& warnings) {
  MemoryTerminal terminal;
  EXPECT_EQ(0, runEvent(nextNight, terminal, "DOOR.CFG")) << terminal.standardError();
  ASSERT_EQ(rotated, doorOf(nextNight));
  const std::string& said = terminal.standardError();
  EXPECT_TRUE(said.empty() || said == "vexaro-event: finished the rotation an interrupted event had begun\n" ||
              said == warnings)
      << said;
}

TEST(PowerCut, AtAnyInstantOfARotationTheNextNightLeavesTheDoorAsOneRotationDoes) {
  for (const auto& [doorName, door] : doorsToCut()) {
    int operations = 0;
    std::string warnings;
    const Files rotated = afterOneRotation(door, operations, warnings);
    ASSERT_NE(door.at("VEXARO.QUE"), rotated.at("VEXARO.QUE")) << doorName << " rotates";
    for (const auto loses : {CrashingFileHost::Loses::nothing, CrashingFileHost::Loses::unflushed}) {
      for (int last = 1; last <= operations; ++last) {
        SCOPED_TRACE(std::string(doorName) + (loses == CrashingFileHost::Loses::nothing ? ", the program stopped" :
                     ", the power cut") + " after operation " + std::to_string(last) + " of " +
                     std::to_string(operations));
        MemoryFileHost firstNight = machineWith(door);
        CrashingFileHost crashing(firstNight, last, loses);
        MemoryTerminal firstTerminal;
        (void)runEvent(crashing, firstTerminal, "DOOR.CFG");
        ASSERT_TRUE(crashing.stopped());

        MemoryFileHost nextNight = crashing.machine();
        expectOneRotationNextNight(nextNight, rotated, warnings);
      }
    }
  }
}

// Where a file system keeps some directory operations and loses others (it
// does not keep them in order), each name made, replaced or removed since
// its directory was last flushed survives or is lost on its own: every such
// crash state the cut can leave, at every instant, the next night still
// leaves the door as one rotation does.
TEST(PowerCut, WhereEachUnflushedNameSurvivesOrIsLostOnItsOwnTheNextNightLeavesOneRotation) {
  for (const auto& [doorName, door] : doorsToCut()) {
    int operations = 0;
    std::string warnings;
    const Files rotated = afterOneRotation(door, operations, warnings);
    std::set<std::map<std::string, std::string>> tried;
    for (int last = 1; last <= operations; ++last) {
      MemoryFileHost firstNight = machineWith(door);
      CrashingFileHost crashing(firstNight, last, CrashingFileHost::Loses::eachNameOnItsOwn);
      MemoryTerminal firstTerminal;
      (void)runEvent(crashing, firstTerminal, "DOOR.CFG");
      ASSERT_TRUE(crashing.stopped());
      const std::size_t pending = crashing.unflushedNameOperations();
      ASSERT_LE(pending, 12u) << "few names wait for a flush at any instant";
      for (std::uint64_t kept = 0; kept < (std::uint64_t{1} << pending); ++kept) {
        MemoryFileHost nextNight = crashing.machineKeeping(kept);
        // Each crash state once: most instants leave the same few.
        if (!tried.insert(nextNight.files()).second) continue;
        SCOPED_TRACE(std::string(doorName) + ", the power cut after operation " + std::to_string(last) + " of " +
                     std::to_string(operations) + ", keeping the unflushed name operations " + std::to_string(kept) +
                     " of " + std::to_string(pending));
        expectOneRotationNextNight(nextNight, rotated, warnings);
      }
    }
    EXPECT_GT(tried.size(), 3u) << doorName << ": the cut leaves states the other models do not";
  }
}

}  // namespace
}  // namespace vexaro::event
