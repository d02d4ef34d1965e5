// SPDX-License-Identifier: MIT
// A year of nights on one door. Between two nights the door game records
// answers in the score file; some nights a second event starts at the same
// moment; on random nights the event is crashed (the program stops, or the
// power goes under each loss model the crashing host has) or meets an I/O
// error, at a random operation of its run or of its finishing what an
// earlier night left. Whatever happens, the door must move on: each puzzle
// of the database shown once and in order, no night failing for what an
// earlier one left, no answer lost but by a rotation that reset it.
//
// The nights are drawn from a fixed generator, so that a failure replays;
// the seed is in the trace (VEXARO_YEAR_SEED runs the year from another).
// Two events at once run in two threads, so where both touch the door the
// order in which they reach it may differ from one replay to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "doorfiles/door_files.h"
#include "event/event_run.h"
#include "platform/testing/crashing_file_host.h"
#include "platform/testing/faulty_file_host.h"
#include "platform/testing/memory_file_host.h"
#include "platform/testing/memory_terminal.h"
#include "tests/support/door_game.h"
#include "text/checksum.h"
#include "textfile/commit_record.h"
#include "textfile/door_transaction.h"
#include "textfile/text_file_testing.h"

namespace vexaro::event {
namespace {

using platform::CrashingFileHost;
using platform::FaultyFileHost;
using platform::FileHost;
using platform::FileId;
using platform::HostName;
using platform::HostResult;
using platform::MemoryFileHost;
using platform::MemoryTerminal;

constexpr std::uint32_t yearSeed = 20261221;
constexpr int nights = 365;

// How a crash ends a night: the program alone stops, or the power goes, and
// with it what the loss model says a cut loses. A cut stops every event on
// the machine; a stopped program, only its own.
struct CrashModel {
  const char* name;
  CrashingFileHost::Loses loses;
  bool wholeMachine;
};
constexpr CrashModel crashModels[] = {
    {"the program stops", CrashingFileHost::Loses::nothing, false},
    {"the power goes and takes every byte and name not flushed", CrashingFileHost::Loses::unflushed, true},
    {"the power goes, and each name not flushed survives or is lost on its own",
     CrashingFileHost::Loses::eachNameOnItsOwn, true},
};
constexpr std::size_t crashModelCount = std::size(crashModels);

struct OperationName {
  FaultyFileHost::Operation operation;
  const char* name;
};
constexpr OperationName operationNames[] = {
    {FaultyFileHost::Operation::locate, "locate"},
    {FaultyFileHost::Operation::locateBeside, "locateBeside"},
    {FaultyFileHost::Operation::openForReading, "openForReading"},
    {FaultyFileHost::Operation::openOwnForReading, "openOwnForReading"},
    {FaultyFileHost::Operation::openPrepared, "openPrepared"},
    {FaultyFileHost::Operation::read, "read"},
    {FaultyFileHost::Operation::write, "write"},
    {FaultyFileHost::Operation::flush, "flush"},
    {FaultyFileHost::Operation::close, "close"},
    {FaultyFileHost::Operation::replace, "replace"},
    {FaultyFileHost::Operation::remove, "remove"},
    {FaultyFileHost::Operation::flushDirectory, "flushDirectory"},
    {FaultyFileHost::Operation::tryLock, "tryLock"},
    {FaultyFileHost::Operation::openOwnFile, "openOwnFile"},
};

// The door: 12 score slots (entry 7), 3 answers move the puzzle on (entry 13).
constexpr int scoreSlots = 12;
constexpr int requiredAnswers = 3;
const std::string doorDirectory = "/door/";
const std::string configPath = doorDirectory + "DOOR.CFG";
const std::string scorePath = doorDirectory + std::string(doorfiles::scoreFileName);
const std::string phrasePath = doorDirectory + std::string(doorfiles::phraseFileName);
const std::string questionPath = doorDirectory + std::string(doorfiles::questionFileName);
const std::string recordPath = doorDirectory + std::string(textfile::commitRecordEntry);
const std::string preparedScorePath = doorDirectory + textfile::preparedEntryOf(doorfiles::scoreFileName);
const std::string preparedQuestionPath = doorDirectory + textfile::preparedEntryOf(doorfiles::questionFileName);
using testing_support::answersIn;
using testing_support::answersKept;
using testing_support::answersResetWords;
using testing_support::databaseAt;
using testing_support::finishedLine;
using testing_support::puzzlesMoved;
using testing_support::slotLength;
using testing_support::slotLine;
std::string resetScores() { return testing_support::resetScores(scoreSlots); }

// The phrase database of the year, and the puzzles it shows in their order.
using YearDoor = testing_support::PhraseDoor;
YearDoor yearDoor() { return testing_support::phraseDoor("YEAR", 420, true); }

MemoryFileHost doorOnTheFirstNight(const YearDoor& door) {
  const std::string config = testing_support::doorConfiguration(scoreSlots, requiredAnswers);
  MemoryFileHost machine("/door");
  machine.setRegularFiles(true);
  machine.addFile(configPath, config);
  machine.addFile(scorePath, resetScores());
  machine.addFile(phrasePath, door.database);
  machine.addFile(questionPath, door.puzzles[0] + "\r\n");
  return machine;
}

// Counts the calls of each operation the faulty host can fail.
class OperationCount final : public platform::FileHostWrapper {
 public:
  explicit OperationCount(FileHost& inner) : FileHostWrapper(inner) {}
  const std::map<FaultyFileHost::Operation, int>& calls() const { return calls_; }
  // The operation (counted from 1, of every kind) that first flushed a
  // directory: where a commit, or the finishing of one, starts to change
  // the door. 0 when none did.
  int firstDirectoryFlush() const { return firstDirectoryFlush_; }

  HostResult openDevice(platform::Device device, bool forWriting, platform::OpenedFile& file) override {
    ++operations_;
    return inner().openDevice(device, forWriting, file);
  }
  HostResult putBackStranded(const HostName& name) override {
    ++operations_;
    return inner().putBackStranded(name);
  }

  HostResult locate(const text::DosName& name, HostName& found) override {
    return counted(FaultyFileHost::Operation::locate, [&] { return inner().locate(name, found); });
  }
  HostResult locateBeside(const HostName& name, std::string_view entry, HostName& found) override {
    return counted(FaultyFileHost::Operation::locateBeside, [&] { return inner().locateBeside(name, entry, found); });
  }
  HostResult openForReading(const HostName& name, platform::OpenedFile& file) override {
    return counted(FaultyFileHost::Operation::openForReading, [&] { return inner().openForReading(name, file); });
  }
  HostResult openOwnForReading(const HostName& name, const HostName* model, platform::OpenedFile& file) override {
    return counted(FaultyFileHost::Operation::openOwnForReading,
                   [&] { return inner().openOwnForReading(name, model, file); });
  }
  HostResult openPrepared(const HostName& target, const HostName& prepared, platform::OpenedFile& file) override {
    return counted(FaultyFileHost::Operation::openPrepared, [&] { return inner().openPrepared(target, prepared, file); });
  }
  HostResult openOwnFile(const HostName& name, platform::OpenedFile& file) override {
    return counted(FaultyFileHost::Operation::openOwnFile, [&] { return inner().openOwnFile(name, file); });
  }
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override {
    return counted(FaultyFileHost::Operation::read, [&] { return inner().read(file, into, got); });
  }
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override {
    return counted(FaultyFileHost::Operation::write, [&] { return inner().write(file, bytes, written); });
  }
  HostResult flush(FileId file) override {
    return counted(FaultyFileHost::Operation::flush, [&] { return inner().flush(file); });
  }
  HostResult close(FileId file) override {
    return counted(FaultyFileHost::Operation::close, [&] { return inner().close(file); });
  }
  HostResult replace(const HostName& replacement, const HostName& target) override {
    return counted(FaultyFileHost::Operation::replace, [&] { return inner().replace(replacement, target); });
  }
  HostResult remove(const HostName& name) override {
    return counted(FaultyFileHost::Operation::remove, [&] { return inner().remove(name); });
  }
  HostResult flushDirectory(const HostName& name) override {
    return counted(FaultyFileHost::Operation::flushDirectory, [&] { return inner().flushDirectory(name); });
  }
  HostResult tryLock(const HostName& lockFile, platform::OpenedFile& lock) override {
    return counted(FaultyFileHost::Operation::tryLock, [&] { return inner().tryLock(lockFile, lock); });
  }

 private:
  template <typename Call>
  HostResult counted(FaultyFileHost::Operation operation, Call call) {
    ++calls_[operation];
    ++operations_;
    if (operation == FaultyFileHost::Operation::flushDirectory && firstDirectoryFlush_ == 0) {
      firstDirectoryFlush_ = operations_;
    }
    return call();
  }
  std::map<FaultyFileHost::Operation, int> calls_;
  int operations_ = 0;
  int firstDirectoryFlush_ = 0;
};

// One event's way into a machine that another event works on at the same
// moment. A copy of a memory host shares the door locks but has files of
// its own, so both events reach the one machine's files here, one call at a
// time as the kernel takes them, and each takes the door's lock through a
// host of its own that shares the locks with the other's.
class EventOnSharedMachine final : public platform::FileHostWrapper {
 public:
  EventOnSharedMachine(FileHost& files, std::mutex& calls, MemoryFileHost& locks)
      : FileHostWrapper(files), calls_(calls), locks_(locks) {}

 private:
  template <typename Call>
  auto one(Call call) {
    const std::lock_guard<std::mutex> hold(calls_);
    return call();
  }

 public:

  bool hasDrive(char letter) override { return one([&] { return inner().hasDrive(letter); }); }
  HostResult locate(const text::DosName& name, HostName& found) override {
    return one([&] { return inner().locate(name, found); });
  }
  HostResult locateBeside(const HostName& name, std::string_view entry, HostName& found) override {
    return one([&] { return inner().locateBeside(name, entry, found); });
  }
  HostResult openForReading(const HostName& name, platform::OpenedFile& file) override {
    return one([&] { return inner().openForReading(name, file); });
  }
  HostResult openOwnForReading(const HostName& name, const HostName* model, platform::OpenedFile& file) override {
    return one([&] { return inner().openOwnForReading(name, model, file); });
  }
  HostResult openPrepared(const HostName& target, const HostName& prepared, platform::OpenedFile& file) override {
    return one([&] { return inner().openPrepared(target, prepared, file); });
  }
  HostResult openOwnFile(const HostName& name, platform::OpenedFile& file) override {
    return one([&] { return inner().openOwnFile(name, file); });
  }
  HostResult openDevice(platform::Device device, bool forWriting, platform::OpenedFile& file) override {
    return one([&] { return inner().openDevice(device, forWriting, file); });
  }
  HostResult read(FileId file, std::span<std::uint8_t> into, std::size_t& got) override {
    return one([&] { return inner().read(file, into, got); });
  }
  HostResult write(FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override {
    return one([&] { return inner().write(file, bytes, written); });
  }
  HostResult flush(FileId file) override {
    return one([&] { return inner().flush(file); });
  }
  HostResult close(FileId file) override {
    if (held_.erase(file) != 0) return locks_.close(file - lockIds);
    return one([&] { return inner().close(file); });
  }
  HostResult replace(const HostName& replacement, const HostName& target) override {
    return one([&] { return inner().replace(replacement, target); });
  }
  HostResult remove(const HostName& name) override {
    return one([&] { return inner().remove(name); });
  }
  HostResult flushDirectory(const HostName& name) override {
    return one([&] { return inner().flushDirectory(name); });
  }
  // The lock is the event's own; it goes with the event, as a process's
  // locks go when it ends, even where the machine's files took no more calls.
  HostResult tryLock(const HostName& lockFile, platform::OpenedFile& lock) override {
    const HostResult tried = locks_.tryLock(lockFile, lock);
    if (tried.failed() || lock.id < 0) return tried;
    lock.id += lockIds;
    held_.insert(lock.id);
    return tried;
  }
  HostResult putBackStranded(const HostName& name) override {
    return one([&] { return inner().putBackStranded(name); });
  }

 private:
  // Far above any file the machine's host opens.
  static constexpr FileId lockIds = 1 << 30;

  std::mutex& calls_;
  MemoryFileHost& locks_;
  std::set<FileId> held_;
};

// The wait for another event's lock: each pause passes at once on the
// clock the wait reads, but gives the other thread a moment of real time,
// so that it can end while a minute of waiting costs about a second.
class PacedClock final : public textfile::LockClock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void pause(std::chrono::milliseconds length) override {
    now_ += length;
    ++pauses_;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int pauses() const { return pauses_; }

 private:
  std::chrono::steady_clock::time_point now_{};
  int pauses_ = 0;
};

// A second event as its own process runs it. Not through runEvent: that
// sets aside the process's one memory reserve, a global, which two events
// in one test process would share.
int runSecondEvent(FileHost& files, MemoryTerminal& terminal, textfile::LockClock& clock) {
  EventRun run(files, terminal, clock);
  try {
    run.start();
    run.execute("DOOR.CFG");
    run.finishNormally();
  } catch (const runerror::RunError& error) {
    run.reportFailure(error);
    return 255;
  }
  return 0;
}

// What a night holds, drawn before it runs: the same number of draws every
// night, so that what one night does never shifts the draws of the next.
struct NightPlan {
  int answers = 0;
  std::uint32_t slotDraws[2] = {};
  bool secondEvent = false;
  bool troubled = false;
  std::size_t trouble = 0;  // a row of crashModels; crashModelCount: an I/O error
  std::uint32_t pointDraw = 0;
  std::uint32_t operationDraw = 0;
};

// Whether the commit record `record` lists `bytes` as the new content of `file`.
bool recordLists(const std::string& record, std::string_view file, const std::string& bytes) {
  const std::optional<textfile::CommitRecord> parsed = textfile::parseCommitRecord(record);
  if (!parsed) return false;
  const textfile::FileContent content{bytes.size(), text::checksumOf(bytes)};
  return std::any_of(parsed->entries.begin(), parsed->entries.end(), [&](const textfile::CommitEntry& entry) {
    return entry.dosName == file && entry.replacement == content;
  });
}

std::uint32_t draw(std::mt19937& random) { return static_cast<std::uint32_t>(random()); }

NightPlan drawNight(std::mt19937& random, bool afterTrouble) {
  NightPlan plan;
  plan.answers = static_cast<int>(draw(random) % 3);
  for (std::uint32_t& slot : plan.slotDraws) slot = draw(random);
  plan.secondEvent = draw(random) % 100 < 15;
  // A troubled night is often followed by another, whose run is then cut
  // off while it finishes what the first left.
  plan.troubled = draw(random) % 100 < (afterTrouble ? 55U : 30U);
  plan.trouble = draw(random) % (crashModelCount + 1);
  plan.pointDraw = draw(random);
  plan.operationDraw = draw(random);
  return plan;
}

// The door game's day: players answer, each in a slot not yet answered, the
// score file written in place. Gives how many answered.
int playTheDoorGame(MemoryFileHost& door, const NightPlan& plan, std::set<int>& answered) {
  std::string scores = door.file(scorePath);
  const std::vector<std::uint32_t> draws(plan.slotDraws, plan.slotDraws + plan.answers);
  const std::vector<int> slots = testing_support::slotsAnswered(scores, scoreSlots, draws);
  for (const int slot : slots) {
    scores.replace(static_cast<std::size_t>(slot) * slotLength, slotLength, slotLine(slot, true));
    answered.insert(slot);
  }
  door.addFile(scorePath, scores);
  return static_cast<int>(slots.size());
}

struct EventOutcome {
  int status = 0;
  MemoryTerminal terminal;
  bool troubled = false;  // the crash or the error reached it
};

struct NightOutcome {
  std::vector<std::unique_ptr<EventOutcome>> events;
  std::unique_ptr<MemoryFileHost> door;  // as the next day finds it
  std::string what;
  bool crashed = false;
  bool failedCall = false;
  bool waited = false;  // one event waited for the other's lock
};

struct RunShape {
  int operations = 0;
  int commitStart = 1;  // the first operation of the part that changes the door
  std::map<FaultyFileHost::Operation, int> calls;
};

// What one event's run on the door makes: its operations, and its calls of
// each kind. Found on a copy of the door.
RunShape shapeOfARun(const MemoryFileHost& door) {
  MemoryFileHost probe(door);
  CrashingFileHost crashing(probe, INT_MAX, CrashingFileHost::Loses::nothing);
  OperationCount counting(crashing);
  MemoryTerminal terminal;
  textfile::JumpingClock clock;
  (void)runEvent(counting, terminal, "DOOR.CFG", clock);
  // The part before the first directory flush is reading and preparing, and
  // a crash anywhere in it leaves the same; the few operations of a commit,
  // where what is left differs from one to the next, get half the crashes.
  const int flushedAt = counting.firstDirectoryFlush();
  return {crashing.operations(), flushedAt == 0 ? 1 : std::max(1, flushedAt - 8), counting.calls()};
}

NightOutcome runNight(MemoryFileHost& door, const NightPlan& plan) {
  NightOutcome night;
  night.what = plan.secondEvent ? "two events at once" : "one event";
  std::optional<CrashingFileHost> crashing;
  std::optional<FaultyFileHost> faulty;
  int failingCall = 0;
  if (plan.troubled) {
    const RunShape shape = shapeOfARun(door);
    if (plan.trouble < crashModelCount) {
      const CrashModel& model = crashModels[plan.trouble];
      const int first = plan.operationDraw % 2 == 0 ? 1 : shape.commitStart;
      const int last = first + static_cast<int>(plan.pointDraw % static_cast<std::uint32_t>(shape.operations - first + 1));
      crashing.emplace(door, last, model.loses);
      night.what += std::string(", ") + model.name + " after operation " + std::to_string(last) + " of " +
                    std::to_string(shape.operations);
    } else {
      std::vector<std::pair<FaultyFileHost::Operation, int>> made(shape.calls.begin(), shape.calls.end());
      const auto [operation, calls] = made[plan.operationDraw % made.size()];
      failingCall = 1 + static_cast<int>(plan.pointDraw % static_cast<std::uint32_t>(calls));
      faulty.emplace(door, operation, failingCall, platform::HostError::ioError);
      const char* name = "?";
      for (const OperationName& named : operationNames) name = named.operation == operation ? named.name : name;
      night.what += std::string(", an I/O error on call ") + std::to_string(failingCall) + " of " +
                    std::to_string(calls) + " to " + name;
    }
  }
  FileHost* const troubledHost = crashing ? static_cast<FileHost*>(&*crashing)
                                          : faulty ? static_cast<FileHost*>(&*faulty) : &door;
  const bool wholeMachine = crashing && crashModels[plan.trouble].wholeMachine;

  night.events.push_back(std::make_unique<EventOutcome>());
  if (!plan.secondEvent) {
    textfile::JumpingClock clock;
    night.events[0]->status = runEvent(*troubledHost, night.events[0]->terminal, "DOOR.CFG", clock);
  } else {
    night.events.push_back(std::make_unique<EventOutcome>());
    std::mutex calls;
    MemoryFileHost firstLocks("/door");
    MemoryFileHost secondLocks("/door");
    secondLocks.shareDoorLocksWith(firstLocks);
    EventOnSharedMachine first(*troubledHost, calls, firstLocks);
    EventOnSharedMachine second(wholeMachine ? *troubledHost : door, calls, secondLocks);
    std::latch start(2);
    PacedClock firstClock;
    PacedClock secondClock;
    std::thread other([&] {
      start.arrive_and_wait();
      night.events[1]->status = runSecondEvent(second, night.events[1]->terminal, secondClock);
    });
    start.arrive_and_wait();
    night.events[0]->status = runEvent(first, night.events[0]->terminal, "DOOR.CFG", firstClock);
    other.join();
    night.waited = firstClock.pauses() + secondClock.pauses() > 0;
  }
  night.crashed = crashing && crashing->stopped();
  night.failedCall = faulty && faulty->calls() >= failingCall;
  night.events[0]->troubled = night.crashed || night.failedCall;
  if (wholeMachine && night.events.size() == 2) night.events[1]->troubled = night.crashed;
  // Under the model that keeps or loses each unflushed name on its own,
  // the bits of the night's draw say which survive.
  night.door = std::make_unique<MemoryFileHost>(
      wholeMachine && night.crashed
          ? (crashModels[plan.trouble].loses == CrashingFileHost::Loses::eachNameOnItsOwn
                 ? crashing->machineKeeping(plan.operationDraw)
                 : crashing->machine())
          : door.afterPowerCut(false));
  return night;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// What a year held, to tell that it did what it is for.
struct YearSummary {
  std::size_t shown = 0;
  int crashes[crashModelCount] = {};
  int failedCalls = 0;
  int twoEventNights = 0;
  int lockWaits = 0;  // nights on which one event waited for the other
  int finishings = 0;
  int resetWarnings = 0;
};

// Lives the year from `seed`, checking every night; stops at the first
// night that goes wrong.
void liveTheYear(std::uint32_t seed, YearSummary& summary) {
  SCOPED_TRACE("std::mt19937 seeded with " + std::to_string(seed));
  std::mt19937 random(seed);
  const YearDoor year = yearDoor();
  auto door = std::make_unique<MemoryFileHost>(doorOnTheFirstNight(year));

  std::size_t& shown = summary.shown;  // the puzzle in the question file now
  std::set<int> answered;        // slots the door game filled since the score file was last reset
  bool answersAfterCommit = false;  // recorded while a begun commit still has the score file to replace
  bool lastTroubled = false;
  std::string nightBefore = "none";
  int* const crashes = summary.crashes;
  int& failedCalls = summary.failedCalls;
  int& twoEventNights = summary.twoEventNights;
  int& finishings = summary.finishings;
  int& resetWarnings = summary.resetWarnings;

  for (int night = 1; night <= nights; ++night) {
    ASSERT_LT(shown + 2, year.puzzles.size()) << "the year's database ran out before the year";
    const NightPlan plan = drawNight(random, lastTroubled);
    const bool recordBefore = door->hasFile(recordPath);
    // A finishing moves the question on where its new one still waits.
    // The record's question file waits to be put in place: its prepared file
    // holds what the record lists (a leftover of a later run that never
    // committed may stand under the same name).
    const bool questionWaits = recordBefore && door->hasFile(preparedQuestionPath) &&
                               recordLists(door->file(recordPath), doorfiles::questionFileName,
                                           door->file(preparedQuestionPath));
    if (playTheDoorGame(*door, plan, answered) > 0 && recordBefore && door->hasFile(preparedScorePath)) {
      answersAfterCommit = true;
    }
    NightOutcome outcome = runNight(*door, plan);
    SCOPED_TRACE("night " + std::to_string(night) + ": " + outcome.what + "; the night before: " + nightBefore);
    nightBefore = outcome.what + (outcome.crashed ? " (it crashed)" : outcome.failedCall ? " (the call failed)" : "");
    const MemoryFileHost& after = *outcome.door;
    lastTroubled = outcome.crashed || outcome.failedCall;
    for (std::size_t model = 0; model < crashModelCount; ++model) {
      crashes[model] += outcome.crashed && plan.trouble == model ? 1 : 0;
    }
    failedCalls += outcome.failedCall ? 1 : 0;
    twoEventNights += plan.secondEvent ? 1 : 0;
    summary.lockWaits += outcome.waited ? 1 : 0;

    // No event fails for what an earlier night left: only one the crash or
    // the error reached may.
    int rotationsBegun = 0, finished = 0;
    bool resetWarned = false;
    std::string said;
    for (const auto& event : outcome.events) {
      const std::string& out = event->terminal.standardOutput();
      const std::string& err = event->terminal.standardError();
      said += err;
      if (!event->troubled) {
        EXPECT_EQ(0, event->status) << out << err;
      }
      rotationsBegun += contains(out, "Retrieving New Phrase") ? 1 : 0;
      finished += contains(err, finishedLine) ? 1 : 0;
      resetWarned = resetWarned || contains(err, answersResetWords);
    }
    finishings += finished;
    resetWarnings += resetWarned ? 1 : 0;
    const bool clean = !lastTroubled;

    // The puzzles shown are the database's, in order, each once: a night
    // moves the question on by what it finished and what it rotated, never
    // back and never past a puzzle.
    ASSERT_TRUE(after.hasFile(questionPath));
    const std::string& question = after.file(questionPath);
    const std::size_t most = (recordBefore ? 1U : 0U) + static_cast<std::size_t>(rotationsBegun);
    const std::size_t moved = puzzlesMoved(year, shown, question, most);
    ASSERT_LE(moved, most) << "the question file holds " << question << "where " << year.puzzles[shown]
                           << " or one of the " << most << " after it was due\n" << said;
    shown += moved;

    // Every answer recorded since the last reset is still there, unless a
    // rotation made or committed to reset them all.
    ASSERT_TRUE(after.hasFile(scorePath));
    const std::string& scores = after.file(scorePath);
    if (!answersKept(scores, answered)) {
      ASSERT_EQ(resetScores(), scores) << "answers lost, but the score file is not reset\n" << said;
      ASSERT_TRUE(moved > 0 || recordBefore || after.hasFile(recordPath))
          << "the answers were reset, but no rotation was made or committed to\n" << said;
    }
    if (scores == resetScores()) answered.clear();

    if (clean) {
      // The door is whole: one rotation or none, each file of it, nothing
      // of the event's own left.
      std::set<std::string> names;
      for (const auto& [path, bytes] : after.files()) names.insert(path);
      EXPECT_EQ((std::set<std::string>{configPath, phrasePath, questionPath, scorePath}), names) << said;
      EXPECT_EQ(databaseAt(year, shown), after.file(phrasePath)) << said;
      EXPECT_EQ(static_cast<std::size_t>((finished > 0 && questionWaits ? 1 : 0) + rotationsBegun), moved) << said;
      EXPECT_LT(answersIn(scores), requiredAnswers) << "enough answers, and the puzzle did not move on\n" << said;
      // Answers the door game recorded after a commit began are reset with
      // it, and a line says so; no other finishing says it.
      EXPECT_EQ(answersAfterCommit && finished > 0, resetWarned) << said;
    }
    if (!after.hasFile(recordPath) || !after.hasFile(preparedScorePath)) answersAfterCommit = false;
    door = std::move(outcome.door);
    if (::testing::Test::HasFailure()) return;  // the first night that goes wrong is the one to read
  }
}

TEST(DoorYear, EveryNightLeavesADoorTheNextNightMovesOn) {
  const char* const chosen = std::getenv("VEXARO_YEAR_SEED");
  YearSummary year;
  liveTheYear(chosen ? static_cast<std::uint32_t>(std::strtoul(chosen, nullptr, 10)) : yearSeed, year);
  if (HasFailure()) return;
  // The year did what it is for.
  EXPECT_GT(year.shown, 60U);
  for (std::size_t model = 0; model < crashModelCount; ++model) {
    EXPECT_GE(year.crashes[model], 10) << crashModels[model].name;
  }
  EXPECT_GE(year.failedCalls, 10);
  EXPECT_GE(year.twoEventNights, 20);
  RecordProperty("lockWaits", year.lockWaits);
  EXPECT_GE(year.finishings, 2);
  RecordProperty("puzzlesShown", static_cast<int>(year.shown));
  RecordProperty("finishings", year.finishings);
  RecordProperty("resetWarnings", year.resetWarnings);
}

// Found by the year from seed 267, night 121, and left failing until the
// transaction is mended. Night 118 left a begun commit (the question file
// replaced); night 119 finished it and was cut off by a power cut before it
// removed the record, so every door file held its new content; the door game
// then recorded answers in the fresh score file, and on night 121 the three
// answers stood in the slots, with the bytes, of those the rotation had been
// made for. The score file held its old content again, its prepared file was
// long gone, and the night stopped at 0000:0050 ("the interrupted rotation
// cannot be finished, as this file it needs is missing or damaged") although
// the other files held their new content: so does every later night until
// the score file changes. Here the same door after every crash point that
// leaves the record with the score file reset, the same players answering in
// the same slots.
TEST(DoorYear, TheSameAnswersAgainAfterAnInterruptedRotationDoNotStopTheNight) {
  const YearDoor year = yearDoor();
  std::string answers = resetScores();
  for (int slot = 0; slot < requiredAnswers; ++slot) {
    answers.replace(static_cast<std::size_t>(slot) * slotLength, slotLength, slotLine(slot, true));
  }
  MemoryFileHost firstNight = doorOnTheFirstNight(year);
  firstNight.addFile(scorePath, answers);
  const int operations = shapeOfARun(firstNight).operations;
  int states = 0;
  for (int last = 1; last <= operations; ++last) {
    MemoryFileHost machine(firstNight);
    CrashingFileHost crashing(machine, last, CrashingFileHost::Loses::nothing);
    MemoryTerminal firstTerminal;
    textfile::JumpingClock firstClock;
    (void)runEvent(crashing, firstTerminal, "DOOR.CFG", firstClock);
    MemoryFileHost nextNight = crashing.machine();
    if (!nextNight.hasFile(recordPath) || nextNight.file(scorePath) != resetScores()) continue;
    ++states;
    SCOPED_TRACE("the program stopped after operation " + std::to_string(last) + " of " + std::to_string(operations));
    nextNight.addFile(scorePath, answers);
    MemoryTerminal terminal;
    textfile::JumpingClock clock;
    EXPECT_EQ(0, runEvent(nextNight, terminal, "DOOR.CFG", clock)) << terminal.standardError();
    EXPECT_FALSE(nextNight.hasFile(recordPath));
    const std::string& question = nextNight.file(questionPath);
    const std::size_t shown = question == year.puzzles[2] + "\r\n" ? 2 : 1;
    EXPECT_EQ(year.puzzles[shown] + "\r\n", question);
    EXPECT_EQ(databaseAt(year, shown), nextNight.file(phrasePath));
  }
  EXPECT_GT(states, 0) << "no crash point left the record with the score file reset";
}

// The year that found it, replayed.
TEST(DoorYear, TheYearOfSeed267) {
  YearSummary year;
  liveTheYear(267, year);
}

}  // namespace
}  // namespace vexaro::event
