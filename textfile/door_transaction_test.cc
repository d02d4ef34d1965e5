// SPDX-License-Identifier: MIT
#include "textfile/door_transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_file_host.h"
#include "tests/support/scratch_directory.h"
#endif

namespace vexaro::textfile {
namespace {

using platform::HostError;
using platform::HostName;
using platform::MemoryFileHost;
using runerror::ErrorNumber;

// The old and the new question are both 12 bytes long (10 characters, CR and LF), so the size
// alone cannot tell which of the two VEXARO.QUE holds; only the checksum noted beside it can. The
// two score texts differ in size as well.
const std::string oldQuestion = "OLD PUZZLE\r\n";
const std::string newQuestion = "NEW PUZZLE\r\n";
const std::string oldScores = "A,5,Y\r\n";
const std::string newScores = ".............................., 0 ,N\r\n";

// Size and checksum together, the form in which a record entry notes both what a file held before
// and what takes its place.
FileContent contentOf(const std::string& bytes) { return {bytes.size(), text::checksumOf(bytes)}; }

// `bytes` is the content that takes the file's place and `before` what it held. Both are strings,
// so a call with the two swapped compiles and describes the rotation backwards.
CommitEntry entryFor(const std::string& name, const std::string& bytes, const std::string& before) {
  return {name, contentOf(bytes), contentOf(before)};
}

// A door as a run that was cut off in the middle of its commit leaves it:
// the record in place and listing two replacements, whose prepared files
// wait beside the door files.
struct InterruptedDoor {
  // VEXARO.DAT is in `doorFiles` but is not made here, so every test on this door also shows that
  // an absent door file the record does not list is no obstacle.
  InterruptedDoor() {
    host.addFile("/door/VEXARO.QUE", oldQuestion);
    host.addFile("/door/VEXARO.SCO", oldScores);
    host.addFile("/door/.VEXARO.QUE.new", newQuestion);
    host.addFile("/door/.VEXARO.SCO.new", newScores);
    // The entries stand in the order in which the replacements are to be made: the plan tests
    // below expect the question file before the score file.
    record({entryFor("VEXARO.QUE", newQuestion, oldQuestion), entryFor("VEXARO.SCO", newScores, oldScores)});
  }
  // Writes to the fixed path of the record, so a call after the constructor puts another record in
  // the place of the one made there.
  void record(const std::vector<CommitEntry>& entries) {
    host.addFile("/door/.vexaro-event.commit", composeCommitRecord(entries));
  }
  // Cut off after the question file was put in place.
  void questionReplaced() { ASSERT_FALSE(host.replace({"/door/.VEXARO.QUE.new"}, {"/door/VEXARO.QUE"}).failed()); }
  // Takes the door as a run does: true when a commit was finished.
  bool finish(platform::FileHost& on) {
    // The transaction lives for this call alone: its lock goes when the call returns or throws, so
    // what a test wants to look at later is copied into the door first.
    DoorTransaction door(on);
    try {
      // A wait of 0 tries the lock once and never pauses, which is why the real clock will do
      // here. The score file is named as the one in which answers may have changed since the
      // commit began.
      const bool finished = door.take(doorFiles, 0, "VEXARO.SCO");
      warnings = door.warnings();
      return finished;
    } catch (const runerror::RunError&) {
      // The name of the file is held by the transaction, which is gone once the exception leaves
      // this function; it is copied before the error goes on to the caller.
      subject = door.subject();
      throw;
    }
  }
  // For the cases in which the take must fail: the result of finish is dropped, and the file
  // concerned is left in `subject`.
  std::optional<ErrorNumber> refusal(platform::FileHost& on) {
    return runerror::runErrorOf([&] { finish(on); });
  }
  // Asks for the plan without a take or a lock before it, since planning only reads. The plan
  // holds its own names, so it may outlive the transaction that made it.
  InterruptedCommitPlan plan() {
    DoorTransaction door(host);
    try {
      return door.plan(doorFiles, "VEXARO.SCO");
    } catch (const runerror::RunError&) {
      subject = door.subject();
      throw;
    }
  }

  static constexpr std::string_view doorFiles[] = {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"};
  MemoryFileHost host{"/door"};
  std::string subject;
  std::string warnings;
};

using Files = std::map<std::string, std::string>;
// These are compared with everything the host lists, so a record or a prepared file left behind
// fails a test as surely as wrong content does.
const Files asItWas = {{"/door/VEXARO.QUE", oldQuestion}, {"/door/VEXARO.SCO", oldScores}};
const Files rotated = {{"/door/VEXARO.QUE", newQuestion}, {"/door/VEXARO.SCO", newScores}};

// Whatever the door holds when the next run comes, it finishes the rotation
// the stopped run committed to, or, where none of it took effect, leaves the
// door as it was and runs the night as usual; what it cannot tell apart, it
// refuses, changing nothing.
TEST(InterruptedCommit, IsFinishedOrFoundNeverBegunByWhatEachFileHolds) {
  // `finished` is what take returns: true when a commit was completed, false when the record was
  // found never to have taken effect and was cleared away. `after` is the whole door afterwards.
  struct Case {
    const char* name;
    std::function<void(InterruptedDoor&)> before;
    bool finished;
    Files after;
    std::string warnings;
  };
  // The old answer with a second player's behind it: 14 bytes where the old content has 7, so the
  // score file matches neither the old nor the new content of the record.
  const std::string answered = "A,5,Y\r\nB,0,Y\r\n";
  const std::string resetWarning =
      "vexaro-event: /door/VEXARO.SCO: the answers recorded after an interrupted rotation began were reset with it\n";
  // Each `before` starts from a freshly interrupted door with the record and both prepared files
  // in place, so the first case, which changes nothing, is a stop right after the record became
  // durable.
  const Case cases[] = {
      {"a whole record, nothing replaced yet", [](InterruptedDoor&) {}, true, rotated, ""},
      {"cut off after the first replacement", [](InterruptedDoor& d) { d.questionReplaced(); }, true, rotated, ""},
      {"every replacement made, the record left",
       [](InterruptedDoor& d) {
         d.questionReplaced();
         ASSERT_FALSE(d.host.replace({"/door/.VEXARO.SCO.new"}, {"/door/VEXARO.SCO"}).failed());
       },
       true, rotated, ""},
      {"every replacement made, then a player answered",
       [&](InterruptedDoor& d) {
         // Both replacements come first and use up both prepared files; the answers are written
         // after that. With no prepared score file waiting, the changed score file counts as
         // replaced, so the new answers stay and nothing is warned of.
         d.questionReplaced();
         ASSERT_FALSE(d.host.replace({"/door/.VEXARO.SCO.new"}, {"/door/VEXARO.SCO"}).failed());
         d.host.addFile("/door/VEXARO.SCO", answered);
       },
       true, {{"/door/VEXARO.QUE", newQuestion}, {"/door/VEXARO.SCO", answered}}, ""},
      {"a player answered before the score file was replaced",
       [&](InterruptedDoor& d) {
         // Only the question file is replaced here, so the prepared score file still waits when
         // the answers change. The rotation is carried through over them, and the warning is the
         // sysop's only sign that the second player's answer went.
         d.questionReplaced();
         d.host.addFile("/door/VEXARO.SCO", answered);
       },
       true, rotated, resetWarning},
      {"every replacement made, then the same answers as before again",
       [&](InterruptedDoor& d) {
         // The score file holds its old content again and its prepared file is gone, while the
         // question file is already replaced. The old answers are expected to stay; the same state
         // of the question file is refused in the test of records that cannot be finished.
         d.questionReplaced();
         ASSERT_FALSE(d.host.replace({"/door/.VEXARO.SCO.new"}, {"/door/VEXARO.SCO"}).failed());
         d.host.addFile("/door/VEXARO.SCO", oldScores);
       },
       true, {{"/door/VEXARO.QUE", newQuestion}, {"/door/VEXARO.SCO", oldScores}}, ""},
      {"a prepared file lost, nothing replaced: never begun",
       [](InterruptedDoor& d) { (void)d.host.remove({"/door/.VEXARO.SCO.new"}); }, false, asItWas, ""},
      {"a prepared file damaged, nothing replaced: never begun",
       [](InterruptedDoor& d) { d.host.addFile("/door/.VEXARO.SCO.new", "cut"); }, false, asItWas, ""},
      {"a prepared file someone else made is never put in place",
       [](InterruptedDoor& d) { d.host.makeForeign("/door/.VEXARO.SCO.new"); }, false, asItWas, ""},
      {"an older event's record: a score file without its prepared file counts as replaced",
       [](InterruptedDoor& d) {
         // Written out by hand because composeCommitRecord works from entries that carry the old
         // content, which a record of this form has no room for. It lists the question file alone,
         // with its size, 12, and its checksum in hexadecimal.
         d.host.addFile("/door/.vexaro-event.commit",
                        "vexaro-event commit 1\nreplace VEXARO.QUE " + std::to_string(newQuestion.size()) + " " +
                            [] {
                              // A 64-bit checksum takes at most 16 hexadecimal digits, and the
                              // 17th byte is for the terminating zero.
                              char digits[17];
                              // %llx needs an unsigned long long, which the checksum's type need
                              // not be on each platform; hence the cast.
                              std::snprintf(digits, sizeof digits, "%llx",
                                            static_cast<unsigned long long>(text::checksumOf(newQuestion)));
                              return std::string(digits);
                            }() +
                            "\nend\n");
         (void)d.host.remove({"/door/.VEXARO.SCO.new"});
       },
       true, {{"/door/VEXARO.QUE", newQuestion}, {"/door/VEXARO.SCO", oldScores}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new door for each case, since finishing uses up the record and the prepared files.
    InterruptedDoor door;
    c.before(door);
    EXPECT_EQ(c.finished, door.finish(door.host));
    EXPECT_EQ(c.after, door.host.files()) << "the record and every prepared file are gone";
    EXPECT_EQ(c.warnings, door.warnings);
  }
}

TEST(InterruptedCommit, WithoutARecordOnlyTheLeftoversGo) {
  InterruptedDoor d;
  // Both prepared files are still whole, yet they must not be put in place: without a record no
  // commit was begun, and the old content is what counts.
  ASSERT_FALSE(d.host.remove({"/door/.vexaro-event.commit"}).failed());
  // A record still under its prepared name has not taken effect, whatever it holds. It is cleared
  // away like any other leftover and does not make the take fail.
  d.host.addFile("/door/.vexaro-event.commit.new", "half a record");
  EXPECT_FALSE(d.finish(d.host));
  EXPECT_EQ(asItWas, d.host.files());
}

// A record that cannot be finished, or is not to be trusted, changes
// nothing: the sysop decides.
TEST(InterruptedCommit, ARecordThatCannotBeFinishedOrTrustedChangesNothing) {
  // `subject` is the file the diagnostic has to name, which is the one that stands in the way and
  // not always the record.
  struct Case {
    const char* name;
    std::function<void(InterruptedDoor&)> damage;
    std::string subject;
  };
  const Case cases[] = {
      {"a file replaced, another's prepared file lost while it still holds the old content",
       [](InterruptedDoor& d) {
         // The replaced score file proves that the commit took effect, so the door cannot be
         // called untouched; the new question is lost, so the commit cannot be completed either.
         // Neither way is open, and the take refuses.
         ASSERT_FALSE(d.host.replace({"/door/.VEXARO.SCO.new"}, {"/door/VEXARO.SCO"}).failed());
         (void)d.host.remove({"/door/.VEXARO.QUE.new"});
       },
       "/door/.VEXARO.QUE.new"},
      {"the sysop edited a file whose prepared file waits",
       [](InterruptedDoor& d) { d.host.addFile("/door/VEXARO.QUE", "MY OWN PUZZLE\r\n"); }, "/door/VEXARO.QUE"},
      {"a record someone else made", [](InterruptedDoor& d) { d.host.makeForeign("/door/.vexaro-event.commit"); },
       "/door/.vexaro-event.commit"},
      {"a record cut short",
       [](InterruptedDoor& d) {
         // Only the last two bytes are dropped, to show that damage at the very end is enough for
         // the whole record to be refused.
         const std::string whole = d.host.file("/door/.vexaro-event.commit");
         d.host.addFile("/door/.vexaro-event.commit", whole.substr(0, whole.size() - 2));
       },
       "/door/.vexaro-event.commit"},
      {"a record that lists a file no rotation replaces",
       [](InterruptedDoor& d) { d.record({entryFor("DOOR.CFG", "settings\r\n", "old settings\r\n")}); },
       "/door/.vexaro-event.commit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterruptedDoor door;
    c.damage(door);
    // Taken after the damage, so the comparison below covers what the take did and not what the
    // case set up.
    const auto before = door.host.files();
    EXPECT_EQ(ErrorNumber::pathFileAccessError, door.refusal(door.host));
    EXPECT_EQ(c.subject, door.subject);
    EXPECT_EQ(before, door.host.files());
  }
}

// What a plan names, by path.
std::vector<std::string> pathsOf(const std::vector<HostName>& names) {
  // Keeps the order of the names, so the tests check the order of a plan's records and removals
  // too.
  std::vector<std::string> paths;
  for (const HostName& name : names) paths.push_back(name.path);
  return paths;
}

// Pairs of the file moved and the file it replaces, in the order of the plan.
std::vector<std::pair<std::string, std::string>> stepsOf(const InterruptedCommitPlan& plan) {
  std::vector<std::pair<std::string, std::string>> steps;
  for (const InterruptedCommitPlan::Replacement& step : plan.replacements) {
    steps.emplace_back(step.prepared.path, step.door.path);
  }
  return steps;
}

// Only what a run that reads can leave in the log.
bool onlyRead(const std::vector<std::string>& log) {
  // A log without entries passes as well. The rfind from position 0 can match only at the start of
  // an entry, so a "read " further along does not count.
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
  // A prepared file that a replacement uses is not listed among the removals, as the replacement
  // itself takes it away. With every replacement made the record is still listed, since it remains
  // to be removed.
  const Case cases[] = {
      {"a whole record", [](InterruptedDoor&) {}, {"/door/.vexaro-event.commit"},
       {{"/door/.VEXARO.QUE.new", "/door/VEXARO.QUE"}, {"/door/.VEXARO.SCO.new", "/door/VEXARO.SCO"}}, {}},
      {"cut off after the first replacement", [](InterruptedDoor& d) { d.questionReplaced(); },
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
         // Without a record the plan has no replacements and three removals, the prepared record
         // among them, in the order given below. VEXARO.DAT has no prepared file here and so does
         // not appear.
         d.host.addFile("/door/.vexaro-event.commit.new", "half a record");
       },
       {}, {}, {"/door/.VEXARO.QUE.new", "/door/.vexaro-event.commit.new", "/door/.VEXARO.SCO.new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterruptedDoor door;
    c.before(door);
    const auto files = door.host.files();
    // The setup has left entries in the log already; only those after this point come from the
    // plan.
    const std::size_t logged = door.host.log().size();
    const InterruptedCommitPlan plan = door.plan();
    EXPECT_EQ(c.records, pathsOf(plan.records));
    EXPECT_EQ(c.steps, stepsOf(plan));
    EXPECT_EQ(c.removals, pathsOf(plan.removals));
    EXPECT_EQ(files, door.host.files());
    EXPECT_TRUE(onlyRead({door.host.log().begin() + static_cast<std::ptrdiff_t>(logged), door.host.log().end()}));
    // A plan opens the record and the prepared files to check them, and must close each again.
    EXPECT_EQ(0u, door.host.openFileCount());
  }
}

TEST(InterruptedCommitPlan, RaisesWhatFinishingWouldRaise) {
  // A prepared file missing after a replacement, and a record someone else made.
  const std::function<void(InterruptedDoor&)> damages[] = {
      [](InterruptedDoor& d) {
        ASSERT_FALSE(d.host.replace({"/door/.VEXARO.SCO.new"}, {"/door/VEXARO.SCO"}).failed());
        (void)d.host.remove({"/door/.VEXARO.QUE.new"});
      },
      [](InterruptedDoor& d) { d.host.makeForeign("/door/.vexaro-event.commit"); },
  };
  // The same damage is done to two doors, one planned and one finished. The results are compared
  // with each other and not with a fixed number, so the test holds planning to whatever finishing
  // raises.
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

// A door file the record lists that the host could not even look for is
// what the diagnostic names, with the host's words: the record is whole.
TEST(InterruptedCommit, ADoorFileThatCannotBeLookedForIsNamedNotTheRecord) {
  InterruptedDoor d;
  platform::FaultyFileHost failing(d.host, platform::FaultyFileHost::Operation::locate, 1, HostError::ioError);
  const auto before = d.host.files();
  EXPECT_EQ(ErrorNumber::pathFileAccessError, d.refusal(failing));
  // The DOS name alone and not a path under /door as in the other tests, because the lookup that
  // would have given the path is what failed.
  EXPECT_EQ("VEXARO.QUE", d.subject);
  EXPECT_EQ(before, d.host.files());
}

TEST(InterruptedCommit, AFileAnotherProgramHoldsIsPermissionDenied) {
  InterruptedDoor d;
  platform::FaultyFileHost held(d.host, platform::FaultyFileHost::Operation::openOwnForReading, 1,
                                HostError::lockConflict);
  const auto before = d.host.files();
  // 70 and not the 75 of a damaged record: the file may be in order and only in use, so a later
  // run can still finish the commit.
  EXPECT_EQ(ErrorNumber::permissionDenied, d.refusal(held));
  EXPECT_EQ(before, d.host.files());
  EXPECT_EQ("/door/.vexaro-event.commit", d.subject) << "the diagnostic names the file";
}

// The lock of the door, which another event on the same machine holds.
struct HeldDoor {
  HeldDoor() {
    host.addFile("/door/VEXARO.SCO", oldScores);
    // The two hosts stand for two events. Without this each would know its own locks only, and a
    // lock taken through `other` would never keep `host` waiting.
    other.shareDoorLocksWith(host);
  }
  // The other event takes the lock.
  void hold() { ASSERT_FALSE(other.tryLock({"/door/.vexaro-event.lock"}, held).failed()); }
  // `held` is emptied as its file is closed, so no stale id stays behind and hold can use it
  // again.
  void letGo() { (void)other.close(std::exchange(held, platform::OpenedFile{}).id); }

  MemoryFileHost host{"/door"};
  MemoryFileHost other{"/door"};
  platform::OpenedFile held;
  static constexpr std::string_view doorFiles[] = {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"};
};

TEST(DoorLock, AnotherEventsLockIsWaitedForAsLongAsAskedThenItIsPermissionDenied) {
  HeldDoor door;
  door.hold();
  JumpingClock clock;
  DoorTransaction transaction(door.host, clock);
  const auto before = door.host.files();
  EXPECT_EQ(ErrorNumber::permissionDenied, runerror::runErrorOf([&] { transaction.take(door.doorFiles, 3); }));
  // 3 seconds are 3000 ms and lockRetry is 50 ms, which makes 60 pauses; a change to lockRetry
  // changes this number.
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
    // The pause is counted before the comparison, so with `pauses` at 7 the lock is free when the
    // seventh pause ends and the next try gets it. The test for equality makes the other event let
    // go once and not at every later pause.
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
  // Seven pauses of 50 ms are 350 ms, far below the 60 seconds allowed, so the wait cannot run out
  // first. False means that there was no commit to finish, not that the lock was missed.
  EXPECT_FALSE(transaction.take(door.doorFiles, 60));
  EXPECT_EQ(7, clock.pauses()) << "it took the lock at its next try";
  EXPECT_TRUE(door.host.holdsDoorLock());
  transaction.release();
  EXPECT_FALSE(door.host.holdsDoorLock()) << "another node's event may start";
  // The assertion inside hold fails unless the other event can really take the lock again.
  door.hold();
}

TEST(DoorLock, AFreeDoorIsTakenAtOnceAndAZeroWaitTriesOnce) {
  HeldDoor door;
  JumpingClock clock;
  {
    // The transaction ends with this block and release is never called, so the check after it
    // shows that the destructor alone lets go.
    DoorTransaction transaction(door.host, clock);
    EXPECT_FALSE(transaction.take(door.doorFiles, 0));
    EXPECT_EQ(0, clock.pauses());
    EXPECT_EQ(1, door.host.doorLocks()) << "the door files share one directory: one lock";
  }
  EXPECT_FALSE(door.host.holdsDoorLock()) << "the lock goes with its transaction";
  door.hold();
  DoorTransaction transaction(door.host, clock);
  EXPECT_EQ(ErrorNumber::permissionDenied, runerror::runErrorOf([&] { transaction.take(door.doorFiles, 0); }));
  // The clock is the same one as in the block above, so neither the take that succeeded nor the
  // one that was refused has paused.
  EXPECT_EQ(0, clock.pauses());
}

// A user who may write the door put another lock file in the place of the
// one this event holds, and another event took the new one's lock: this one
// finds out before its record takes its name, and changes nothing.
TEST(DoorLock, ALockFileReplacedWhileItIsHeldAbandonsTheRotationBeforeTheRecord) {
  MemoryFiles m;
  MemoryFileHost other{"/door"};
  other.shareDoorLocksWith(m.host);
  m.host.addFile("/door/OUT.TXT", "old content");
  static constexpr std::string_view doorFiles[] = {"OUT.TXT"};
  // The lock has to be held before the channel opens, as the transaction is what hands the channel
  // its prepared file.
  EXPECT_FALSE(m.door.take(doorFiles, 0));
  // The new text goes to the prepared file, and OUT.TXT keeps its old content until the commit.
  // Closing the channels before the commit completes the rewrite, so there is something to put in
  // place.
  m.files.openTextFile("O", 1, "OUT.TXT");
  m.files.selectOutputChannel(1);
  m.files.writeTextLine("new content");
  m.files.closeAllFiles();

  // This event's lock stays on the file that was there before, while the name now leads to a new,
  // unlocked one. Holding a lock is therefore not enough: commit must also find that the name
  // still leads to the file it locked.
  m.host.replaceLockFile("/door");
  platform::OpenedFile otherLock;
  ASSERT_FALSE(other.tryLock({"/door/.vexaro-event.lock"}, otherLock).failed()) << "the new file's lock is free";
  EXPECT_EQ(ErrorNumber::permissionDenied, runerror::runErrorOf([&] { m.door.commit("OUT.TXT"); }));
  EXPECT_EQ("/door/.vexaro-event.lock", m.door.subject());
  // Checked while the transaction still lives, so it is the failed commit that removed the
  // prepared file and not the destructor.
  EXPECT_EQ((Files{{"/door/OUT.TXT", "old content"}}), m.host.files()) << "no record, no prepared file left";
}

// A run may read the door without the lock only where every door file is
// there and nothing of an earlier run lies beside them; where it may, the
// look has opened nothing.
TEST(DoorLooksSettled, OnlyWhereEveryDoorFileIsThereAndNothingWaitsBesideThem) {
  struct Case {
    const char* label;
    std::function<void(MemoryFileHost&)> change;
    bool settled;
    // What the look opened: a regular file where one of the event's own may
    // be (whoever made it: it is there), and a door file only where finding
    // it could not tell.
    std::vector<std::string> opened;
  };
  const std::vector<Case> cases = {
      {"a settled door", [](MemoryFileHost&) {}, true, {}},
      {"a door file missing", [](MemoryFileHost& h) { (void)h.remove({"/door/VEXARO.DAT"}); }, false, {}},
      {"a commit record", [](MemoryFileHost& h) { h.addFile("/door/.vexaro-event.commit", ""); }, false,
       {"read /door/.vexaro-event.commit", "close /door/.vexaro-event.commit"}},
      {"another user's commit record",
       [](MemoryFileHost& h) {
         // Left empty on purpose: that a record is there settles the matter, whether or not it is
         // whole, and judging it is left to the run that holds the lock.
         h.addFile("/door/.vexaro-event.commit", "");
         h.makeForeign("/door/.vexaro-event.commit");
       },
       false, {"read /door/.vexaro-event.commit", "close /door/.vexaro-event.commit"}},
      {"a prepared record", [](MemoryFileHost& h) { h.addFile("/door/.vexaro-event.commit.new", ""); }, false,
       {"read /door/.vexaro-event.commit.new", "close /door/.vexaro-event.commit.new"}},
      {"the first file's prepared file", [](MemoryFileHost& h) { h.addFile("/door/.VEXARO.QUE.new", ""); }, false,
       {"read /door/.VEXARO.QUE.new", "close /door/.VEXARO.QUE.new"}},
      {"the last file's prepared file", [](MemoryFileHost& h) { h.addFile("/door/.VEXARO.SCO.new", ""); }, false,
       {"read /door/.VEXARO.SCO.new", "close /door/.VEXARO.SCO.new"}},
      {"a device under a prepared file's name",
       [](MemoryFileHost& h) { h.addCharacterDevice("/door/.VEXARO.DAT.new", ""); }, false, {}},
      // Still there, whatever an open would make of it.
      {"a door file of two names", [](MemoryFileHost& h) { h.addLink("/door/VEXARO.DAT", "/door/PHRASES.BAK"); },
       true, {}},
      // Not an ordinary file as it was found: opened to tell.
      {"a directory for a door file",
       [](MemoryFileHost& h) {
         (void)h.remove({"/door/VEXARO.DAT"});
         // Something is there under the name, but it cannot serve as a door file. The attempt to
         // open it leaves no entry in the log.
         h.addDirectory("/door/VEXARO.DAT");
       },
       false, {}},
      {"a device for a door file",
       [](MemoryFileHost& h) {
         (void)h.remove({"/door/VEXARO.QUE"});
         // A device can be opened, so it counts as a door file that is there and the door is
         // settled; the log shows the one look and its close.
         h.addCharacterDevice("/door/VEXARO.QUE", "");
       },
       true, {"read /door/VEXARO.QUE", "close /door/VEXARO.QUE"}},
  };
  static constexpr std::string_view doorFiles[] = {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFileHost host{"/door"};
    host.addFile("/door/VEXARO.QUE", oldQuestion);
    host.addFile("/door/VEXARO.DAT", "PHRASE\r\n");
    host.addFile("/door/VEXARO.SCO", oldScores);
    c.change(host);
    const auto before = host.files();
    const auto logged = static_cast<std::ptrdiff_t>(host.log().size());
    DoorTransaction door(host);
    EXPECT_EQ(c.settled, door.looksSettled(doorFiles));
    // The look must do without the lock, as its purpose is to spare a run that ends early from
    // taking it.
    EXPECT_EQ(0, host.doorLocks());
    EXPECT_EQ(before, host.files());
    // Compares only what was logged since `logged`, in order, so an extra open fails the case as
    // well as a missing one.
    EXPECT_EQ(c.opened, std::vector<std::string>(host.log().begin() + logged, host.log().end()));
  }
}

#ifndef _WIN32
// A door file that is a link into another directory brings that directory
// into the look: what an earlier run left there, beside the file the link
// leads to, keeps the run from reading without the lock, though the door's
// own directory holds nothing of the kind.
TEST(DoorLooksSettled, ALinkedDoorFileIsLookedBesideWhereItLeads) {
  const std::vector<std::string> leftovers = {"", ".vexaro-event.commit", ".vexaro-event.commit.new",
                                              ".VEXARO.DAT.new"};
  for (const std::string& leftover : leftovers) {
    SCOPED_TRACE(leftover.empty() ? "nothing left" : leftover);
    // A new directory for each round, so that one round's leftover cannot be found by the next.
    const testing_support::ScratchDirectory scratch;
    for (const char* directory : {"door", "data"}) ASSERT_EQ(0, ::mkdir((scratch / directory).c_str(), 0700));
    for (const char* file : {"door/VEXARO.QUE", "door/VEXARO.SCO", "data/VEXARO.DAT"}) {
      std::FILE* made = std::fopen((scratch / file).c_str(), "w");
      ASSERT_NE(nullptr, made);
      std::fclose(made);
    }
    // A relative link is followed from the directory it lies in, so from door it leads to data
    // wherever the scratch directory is.
    ASSERT_EQ(0, ::symlink("../data/VEXARO.DAT", (scratch / "door/VEXARO.DAT").c_str()));
    if (!leftover.empty()) {
      // The leftover goes into data alone; a look that searched only the door's own directory
      // would miss it and call the door settled.
      std::FILE* made = std::fopen((scratch / ("data/" + leftover)).c_str(), "w");
      ASSERT_NE(nullptr, made);
      std::fclose(made);
    }
    // The door files are found from the current directory, so this has to come before the look.
    // Declared after `scratch`, it is also destroyed before it.
    const testing_support::InDirectory inDoor(scratch / "door");
    platform::PosixFileHost host;
    DoorTransaction door(host);
    static constexpr std::string_view doorFiles[] = {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"};
    // The round without a leftover must be settled, which shows that the link by itself does not
    // keep a run from reading without the lock.
    EXPECT_EQ(leftover.empty(), door.looksSettled(doorFiles));
  }
}
#endif

}  // namespace
}  // namespace vexaro::textfile
