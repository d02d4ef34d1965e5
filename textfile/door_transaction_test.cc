// SPDX-License-Identifier: MIT
#include "textfile/door_transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/faulty_file_host.h"
#include "platform/testing/memory_file_host.h"
#include "runerror/run_error_testing.h"
#include "text/checksum.h"
#include "textfile/commit_record.h"
#include "textfile/text_file_testing.h"

namespace vexaro::textfile {
namespace {

using platform::HostError;
using platform::HostName;
using platform::MemoryFileHost;
using runerror::ErrorNumber;

const std::string oldQuestion = "OLD PUZZLE\r\n";
const std::string newQuestion = "NEW PUZZLE\r\n";
const std::string oldScores = "A,5,Y\r\n";
const std::string newScores = ".............................., 0 ,N\r\n";

CommitEntry entryFor(const std::string& name, const std::string& bytes) {
  return {name, bytes.size(), text::checksumOf(bytes)};
}

// A door as a run that was cut off in the middle of its commit leaves it:
// the record in place and listing two replacements, whose prepared files
// wait beside the door files.
struct InterruptedDoor {
  InterruptedDoor() {
    host.addFile("/door/VEXARO.QUE", oldQuestion);
    host.addFile("/door/VEXARO.SCO", oldScores);
    host.addFile("/door/.VEXARO.QUE.new", newQuestion);
    host.addFile("/door/.VEXARO.SCO.new", newScores);
    record({entryFor("VEXARO.QUE", newQuestion), entryFor("VEXARO.SCO", newScores)});
  }
  void record(const std::vector<CommitEntry>& entries) {
    host.addFile("/door/.vexaro-event.commit", composeCommitRecord(entries));
  }
  // Takes the door as a run does: true when a commit was finished.
  bool finish(platform::FileHost& on) {
    DoorTransaction door(on);
    try {
      return door.take(doorFiles, 0);
    } catch (const runerror::RunError&) {
      subject = door.subject();
      throw;
    }
  }
  std::optional<ErrorNumber> refusal(platform::FileHost& on) {
    return runerror::runErrorOf([&] { finish(on); });
  }
  InterruptedCommitPlan plan() {
    DoorTransaction door(host);
    try {
      return door.plan(doorFiles);
    } catch (const runerror::RunError&) {
      subject = door.subject();
      throw;
    }
  }

  static constexpr std::string_view doorFiles[] = {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"};

  MemoryFileHost host{"/door"};
  std::string subject;
};

std::map<std::string, std::string> rotated() {
  return {{"/door/VEXARO.QUE", newQuestion}, {"/door/VEXARO.SCO", newScores}};
}

TEST(InterruptedCommit, EveryListedReplacementIsMadeAndTheRecordRemoved) {
  InterruptedDoor d;
  EXPECT_TRUE(d.finish(d.host));
  EXPECT_EQ(rotated(), d.host.files());
}

TEST(InterruptedCommit, AReplacementMadeAlreadyNeedsNoPreparedFile) {
  InterruptedDoor d;
  // Cut off after the question file was put in place.
  ASSERT_FALSE(d.host.replace({"/door/.VEXARO.QUE.new"}, {"/door/VEXARO.QUE"}).failed());
  EXPECT_TRUE(d.finish(d.host));
  EXPECT_EQ(rotated(), d.host.files());
}

TEST(InterruptedCommit, WithoutARecordOnlyTheLeftoversGo) {
  InterruptedDoor d;
  ASSERT_FALSE(d.host.remove({"/door/.vexaro-event.commit"}).failed());
  d.host.addFile("/door/.vexaro-event.commit.new", "half a record");
  EXPECT_FALSE(d.finish(d.host));
  EXPECT_EQ((std::map<std::string, std::string>{{"/door/VEXARO.QUE", oldQuestion}, {"/door/VEXARO.SCO", oldScores}}),
            d.host.files());
}

// A record that cannot be finished, or is not to be trusted, changes
// nothing: the sysop decides.
TEST(InterruptedCommit, ARecordThatCannotBeFinishedOrTrustedChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(InterruptedDoor&)> damage;
    ErrorNumber number;
  };
  const Case cases[] = {
      {"a prepared file missing", [](InterruptedDoor& d) { (void)d.host.remove({"/door/.VEXARO.SCO.new"}); },
       ErrorNumber::pathFileAccessError},
      {"a prepared file damaged", [](InterruptedDoor& d) { d.host.addFile("/door/.VEXARO.SCO.new", "cut"); },
       ErrorNumber::pathFileAccessError},
      {"a prepared file someone else made", [](InterruptedDoor& d) { d.host.makeForeign("/door/.VEXARO.SCO.new"); },
       ErrorNumber::pathFileAccessError},
      {"a record someone else made", [](InterruptedDoor& d) { d.host.makeForeign("/door/.vexaro-event.commit"); },
       ErrorNumber::pathFileAccessError},
      {"a record cut short",
       [](InterruptedDoor& d) {
         const std::string whole = d.host.file("/door/.vexaro-event.commit");
         d.host.addFile("/door/.vexaro-event.commit", whole.substr(0, whole.size() - 2));
       },
       ErrorNumber::pathFileAccessError},
      {"a record that lists a file no rotation replaces",
       [](InterruptedDoor& d) { d.record({entryFor("DOOR.CFG", "settings\r\n")}); }, ErrorNumber::pathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterruptedDoor door;
    c.damage(door);
    const auto before = door.host.files();
    EXPECT_EQ(c.number, door.refusal(door.host));
    EXPECT_EQ(before, door.host.files());
  }
}

// What a plan names, by path.
std::vector<std::string> pathsOf(const std::vector<HostName>& names) {
  std::vector<std::string> paths;
  for (const HostName& name : names) paths.push_back(name.path);
  return paths;
}

std::vector<std::pair<std::string, std::string>> stepsOf(const InterruptedCommitPlan& plan) {
  std::vector<std::pair<std::string, std::string>> steps;
  for (const InterruptedCommitPlan::Replacement& step : plan.replacements) {
    steps.emplace_back(step.prepared.path, step.door.path);
  }
  return steps;
}

// Only what a run that reads can leave in the log.
bool onlyRead(const std::vector<std::string>& log) {
  return std::all_of(log.begin(), log.end(), [](const std::string& entry) {
    return entry.rfind("read ", 0) == 0 || entry.rfind("close ", 0) == 0;
  });
}

TEST(InterruptedCommitPlan, SaysWhatFinishingWouldDoAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(InterruptedDoor&)> before;
    std::vector<std::string> records;
    std::vector<std::pair<std::string, std::string>> steps;
    std::vector<std::string> removals;
  };
  const Case cases[] = {
      {"a whole record", [](InterruptedDoor&) {}, {"/door/.vexaro-event.commit"},
       {{"/door/.VEXARO.QUE.new", "/door/VEXARO.QUE"}, {"/door/.VEXARO.SCO.new", "/door/VEXARO.SCO"}}, {}},
      {"cut off after the first replacement",
       [](InterruptedDoor& d) { (void)d.host.replace({"/door/.VEXARO.QUE.new"}, {"/door/VEXARO.QUE"}); },
       {"/door/.vexaro-event.commit"}, {{"/door/.VEXARO.SCO.new", "/door/VEXARO.SCO"}}, {}},
      {"every replacement made", [](InterruptedDoor& d) {
         (void)d.host.replace({"/door/.VEXARO.QUE.new"}, {"/door/VEXARO.QUE"});
         (void)d.host.replace({"/door/.VEXARO.SCO.new"}, {"/door/VEXARO.SCO"});
       },
       {"/door/.vexaro-event.commit"}, {}, {}},
      {"a leftover beside a record", [](InterruptedDoor& d) { d.host.addFile("/door/.VEXARO.DAT.new", "half"); },
       {"/door/.vexaro-event.commit"},
       {{"/door/.VEXARO.QUE.new", "/door/VEXARO.QUE"}, {"/door/.VEXARO.SCO.new", "/door/VEXARO.SCO"}},
       {"/door/.VEXARO.DAT.new"}},
      {"no record: the prepared files are leftovers",
       [](InterruptedDoor& d) {
         (void)d.host.remove({"/door/.vexaro-event.commit"});
         d.host.addFile("/door/.vexaro-event.commit.new", "half a record");
       },
       {}, {}, {"/door/.VEXARO.QUE.new", "/door/.vexaro-event.commit.new", "/door/.VEXARO.SCO.new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterruptedDoor door;
    c.before(door);
    const auto files = door.host.files();
    const std::size_t logged = door.host.log().size();
    const InterruptedCommitPlan plan = door.plan();
    EXPECT_EQ(c.records, pathsOf(plan.records));
    EXPECT_EQ(c.steps, stepsOf(plan));
    EXPECT_EQ(c.removals, pathsOf(plan.removals));
    EXPECT_EQ(files, door.host.files());
    EXPECT_TRUE(onlyRead({door.host.log().begin() + static_cast<std::ptrdiff_t>(logged), door.host.log().end()}));
    EXPECT_EQ(0u, door.host.openFileCount());
  }
}

TEST(InterruptedCommitPlan, RaisesWhatFinishingWouldRaise) {
  // A prepared file missing, and a record someone else made.
  const std::function<void(InterruptedDoor&)> damages[] = {
      [](InterruptedDoor& d) { (void)d.host.remove({"/door/.VEXARO.SCO.new"}); },
      [](InterruptedDoor& d) { d.host.makeForeign("/door/.vexaro-event.commit"); },
  };
  for (const auto& damage : damages) {
    InterruptedDoor planned;
    damage(planned);
    const auto before = planned.host.files();
    const std::optional<ErrorNumber> error = runerror::runErrorOf([&] { planned.plan(); });
    InterruptedDoor finished;
    damage(finished);
    EXPECT_EQ(finished.refusal(finished.host), error);
    EXPECT_EQ(finished.subject, planned.subject) << "the diagnostic names the same file";
    EXPECT_EQ(before, planned.host.files());
  }
}

TEST(InterruptedCommit, AFileAnotherProgramHoldsIsPermissionDenied) {
  InterruptedDoor d;
  platform::FaultyFileHost held(d.host, platform::FaultyFileHost::Operation::openOwnForReading, 1,
                                HostError::lockConflict);
  const auto before = d.host.files();
  EXPECT_EQ(ErrorNumber::permissionDenied, d.refusal(held));
  EXPECT_EQ(before, d.host.files());
  EXPECT_EQ("/door/.vexaro-event.commit", d.subject) << "the diagnostic names the file";
}

// The lock of the door, which another event on the same machine holds.
struct HeldDoor {
  HeldDoor() {
    host.addFile("/door/VEXARO.SCO", oldScores);
    other.shareDoorLocksWith(host);
  }
  // The other event takes the lock.
  void hold() { ASSERT_FALSE(other.tryLock({"/door/.vexaro-event.lock"}, held).failed()); }
  void letGo() { (void)other.close(std::exchange(held, -1)); }

  MemoryFileHost host{"/door"};
  MemoryFileHost other{"/door"};
  platform::FileId held = -1;
  static constexpr std::string_view doorFiles[] = {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"};
};

TEST(DoorLock, AnotherEventsLockIsWaitedForAsLongAsAskedThenItIsPermissionDenied) {
  HeldDoor door;
  door.hold();
  JumpingClock clock;
  DoorTransaction transaction(door.host, clock);
  const auto before = door.host.files();
  EXPECT_EQ(ErrorNumber::permissionDenied, runerror::runErrorOf([&] { transaction.take(door.doorFiles, 3); }));
  EXPECT_EQ(3000 / 50, clock.pauses()) << "tried again every 50 ms until the 3 seconds had passed";
  EXPECT_EQ("", transaction.subject()) << "no file of the event's own was refused";
  EXPECT_EQ(before, door.host.files());
  EXPECT_FALSE(door.host.holdsDoorLock());
}

// A clock on which the other event lets go once the waiting one has paused
// `pauses` times.
class LettingGoClock final : public LockClock {
 public:
  LettingGoClock(HeldDoor& door, int pauses) : door_(door), pauses_(pauses) {}
  std::chrono::steady_clock::time_point now() override { return clock_.now(); }
  void pause(std::chrono::milliseconds length) override {
    clock_.pause(length);
    if (clock_.pauses() == pauses_) door_.letGo();
  }
  int pauses() const { return clock_.pauses(); }

 private:
  HeldDoor& door_;
  int pauses_;
  JumpingClock clock_;
};

TEST(DoorLock, AnEventWaitingForTheDoorGetsItWhenTheOtherLetsGo) {
  HeldDoor door;
  door.hold();
  LettingGoClock clock(door, 7);
  DoorTransaction transaction(door.host, clock);
  EXPECT_FALSE(transaction.take(door.doorFiles, 60));
  EXPECT_EQ(7, clock.pauses()) << "it took the lock at its next try";
  EXPECT_TRUE(door.host.holdsDoorLock());
  transaction.release();
  EXPECT_FALSE(door.host.holdsDoorLock()) << "another node's event may start";
  door.hold();
}

TEST(DoorLock, AFreeDoorIsTakenAtOnceAndAZeroWaitTriesOnce) {
  HeldDoor door;
  JumpingClock clock;
  {
    DoorTransaction transaction(door.host, clock);
    EXPECT_FALSE(transaction.take(door.doorFiles, 0));
    EXPECT_EQ(0, clock.pauses());
    EXPECT_EQ(1, door.host.doorLocks()) << "the door files share one directory: one lock";
  }
  EXPECT_FALSE(door.host.holdsDoorLock()) << "the lock goes with its transaction";
  door.hold();
  DoorTransaction transaction(door.host, clock);
  EXPECT_EQ(ErrorNumber::permissionDenied, runerror::runErrorOf([&] { transaction.take(door.doorFiles, 0); }));
  EXPECT_EQ(0, clock.pauses());
}

}  // namespace
}  // namespace vexaro::textfile
