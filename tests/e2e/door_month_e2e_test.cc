// SPDX-License-Identifier: MIT
// A month of nights on one door on the real POSIX host, the built program run
// each night. Between two nights the door game records answers in the score
// file, in place; some nights a second event starts at the same moment; on
// random nights strace stops the event with SIGKILL at one of its calls on
// files and descriptors, or makes that call fail with EIO or ENOSPC. Whatever
// happens, the door must move on as on the memory host's year
// (event/door_year_test.cc): each puzzle of the database shown once and in
// order, no night failing for what an earlier one left, no answer lost but
// by a rotation that reset it, a left commit record finished by the next
// night.
//
// The nights are drawn from a fixed generator, so that a failure replays;
// the seed is in the trace (VEXARO_MONTH_SEED runs the month from another).
// Two events at once are two processes, so where both touch the door the
// order in which they reach it may differ from one replay to the next.
#include <gtest/gtest.h>

#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/support/door_files.h"
#include "tests/support/door_game.h"
#include "tests/support/scratch_directory.h"
#include "text/checksum.h"

namespace vexaro::e2e {
namespace {

using testing_support::readFileBytes;
using testing_support::ScratchDirectory;
using testing_support::snapshotOf;
using testing_support::writeFileBytes;

constexpr std::uint32_t monthSeed = 20260301;
constexpr int nights = 30;

// The door: 10 score slots (entry 7), 2 answers move the puzzle on (entry 13),
// so that about every second night rotates.
constexpr int scoreSlots = 10;
constexpr int requiredAnswers = 2;
const std::string scoreFile = "VEXARO.SCO";
const std::string phraseFile = "VEXARO.DAT";
const std::string questionFile = "VEXARO.QUE";
const std::string recordFile = ".vexaro-event.commit";
const std::string preparedScoreFile = ".VEXARO.SCO.new";
const std::string preparedQuestionFile = ".VEXARO.QUE.new";
using testing_support::answersIn;
using testing_support::answersKept;
using testing_support::answersResetWords;
using testing_support::databaseAt;
using testing_support::finishedLine;
using testing_support::puzzlesMoved;
using testing_support::slotLength;
using testing_support::slotLine;
std::string resetScores() { return testing_support::resetScores(scoreSlots); }

// The phrase database of the month, and the puzzles it shows in their
// order: more entries than a month can show (a rotation a night at most,
// and a finishing besides).
using MonthDoor = testing_support::PhraseDoor;
MonthDoor monthDoor() { return testing_support::phraseDoor("MONTH", 90, false); }

void setUpDoor(const ScratchDirectory& door, const MonthDoor& month) {
  const std::string config = testing_support::doorConfiguration(scoreSlots, requiredAnswers);
  writeFileBytes(door / "DOOR.CFG", config);
  writeFileBytes(door / scoreFile, resetScores());
  writeFileBytes(door / phraseFile, month.database);
  writeFileBytes(door / questionFile, month.puzzles[0] + "\r\n");
}

// ---- What strace does to a night --------------------------------------------

enum class Trouble { kill, ioError, noSpace };

struct TroubleKind {
  Trouble trouble;
  const char* injection;    // strace's inject= action
  const char* systemWords;  // how the event names the error, for a failure it causes
};
// Kills take half the troubled nights: they leave the most behind.
constexpr TroubleKind troubleKinds[] = {
    {Trouble::kill, "signal=SIGKILL", ""},
    {Trouble::kill, "signal=SIGKILL", ""},
    {Trouble::ioError, "error=EIO", "Input/output error"},
    {Trouble::noSpace, "error=ENOSPC", "No space left on device"},
};

// The calls on the file system a run may be stopped at, or see fail.
constexpr std::string_view fileSystemCalls[] = {
    "openat", "newfstatat", "fstat",     "read",      "pread64",    "write",     "pwrite64",  "close",
    "fsync",  "fdatasync",  "renameat",  "renameat2", "unlinkat",   "fchmod",    "fchown",    "lseek",
    "fcntl",  "flock",      "ftruncate", "linkat",    "flistxattr", "fgetxattr", "fsetxattr",
};

bool isAFileSystemCall(const std::string& name) {
  for (const std::string_view call : fileSystemCalls) {
    if (name == call) return true;
  }
  return false;
}

// The calls on the file system a run makes, by name, each as the numbers
// (counted from 1, as strace's when= counts) of the calls of the program
// itself: the dynamic loader's before it are left out, since a failure
// there only stops the program from starting.
using RunCalls = std::map<std::string, std::vector<int>>;

// What one run makes: every call of its own, and those of the part that
// changes the door, from a little before its first rename (the commit
// record written and flushed) to its end; where it renames nothing, the
// whole run.
struct RunShape {
  RunCalls all;
  RunCalls committing;
};

bool isTheLoaders(const std::string& line) {
  return line.find("ld.so") != std::string::npos || line.find(".so>") != std::string::npos ||
         line.find(".so\"") != std::string::npos || line.find(".so.") != std::string::npos;
}

// Reading the commit record, writing it and flushing it and the directory
// come in the calls right before the first rename.
constexpr std::size_t callsBeforeTheFirstRename = 12;

RunShape shapeOfTrace(const std::string& log) {
  struct Call {
    std::string name;
    int nth;
  };
  std::vector<Call> calls;
  std::map<std::string, int> counts;
  std::size_t programStart = 0;
  std::size_t firstRename = std::string::npos;
  std::istringstream lines(readFileBytes(log));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string pid;
    words >> pid;  // under -f each line starts with the pid
    const std::string rest = line.substr(std::min(line.size(), pid.size() + 1));
    const std::size_t paren = rest.find('(');
    if (paren == std::string::npos || rest.compare(0, 3, "+++") == 0 || rest.compare(0, 3, "---") == 0) continue;
    std::string name = rest.substr(0, paren);
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    if (name.rfind("rename", 0) == 0 && firstRename == std::string::npos) firstRename = calls.size();
    calls.push_back({name, ++counts[name]});
    if (isTheLoaders(line)) programStart = calls.size();
  }
  const std::size_t commitStart =
      firstRename == std::string::npos || firstRename < programStart + callsBeforeTheFirstRename
          ? programStart
          : firstRename - callsBeforeTheFirstRename;
  RunShape shape;
  for (std::size_t at = programStart; at < calls.size(); ++at) {
    if (!isAFileSystemCall(calls[at].name)) continue;
    shape.all[calls[at].name].push_back(calls[at].nth);
    if (at >= commitStart) shape.committing[calls[at].name].push_back(calls[at].nth);
  }
  return shape;
}

ProgramRun runIn(const ScratchDirectory& door, std::vector<std::string> tracer = {}) {
  return runEventProgram(doorRunIn(door.path(), std::move(tracer)));
}

StartedRun startIn(const ScratchDirectory& door, std::vector<std::string> tracer) {
  return startEventProgram(doorRunIn(door.path(), std::move(tracer)));
}

// What the night's run will call, found by running it traced on a copy of
// the door, every file of it (the lock file too: its first run makes it).
RunShape shapeOfARun(const ScratchDirectory& door) {
  ScratchDirectory probe;
  for (const auto& entry : std::filesystem::directory_iterator(door.path())) {
    std::filesystem::copy_file(entry.path(), probe / entry.path().filename().string());
  }
  const std::string log = probe.path() + ".trace";
  const ProgramRun run = runIn(probe, {"strace", "-f", "-qq", "-y", "-o", log, "-e", "trace=%file,%desc"});
  EXPECT_EQ(0, run.exitStatus) << "the night's run on a copy of the door failed\n" << run.standardError;
  RunShape shape = shapeOfTrace(log);
  std::remove(log.c_str());
  return shape;
}

// ---- The nights -------------------------------------------------------------

// What a night holds, drawn before it runs: the same number of draws every
// night, so that what one night does never shifts the draws of the next.
struct NightPlan {
  int answers = 0;
  std::uint32_t slotDraws[2] = {};
  bool secondEvent = false;
  bool troubled = false;
  std::size_t trouble = 0;       // a row of troubleKinds
  bool whileCommitting = false;  // the call is drawn from the part of the run that changes the door
  std::uint32_t callDraw = 0;
  std::uint32_t pointDraw = 0;
};

std::uint32_t draw(std::mt19937& random) { return static_cast<std::uint32_t>(random()); }

NightPlan drawNight(std::mt19937& random, bool afterTrouble) {
  NightPlan plan;
  plan.answers = static_cast<int>(draw(random) % 3);
  for (std::uint32_t& slot : plan.slotDraws) slot = draw(random);
  plan.secondEvent = draw(random) % 100 < 20;
  // A troubled night is often followed by another, whose run is then
  // stopped while it finishes what the first left.
  plan.troubled = draw(random) % 100 < (afterTrouble ? 60U : 40U);
  plan.trouble = draw(random) % std::size(troubleKinds);
  // Half the calls are drawn from the few that change the door, where what
  // a stop leaves differs from one call to the next.
  plan.whileCommitting = draw(random) % 2 == 0;
  plan.callDraw = draw(random);
  plan.pointDraw = draw(random);
  return plan;
}

// The door game's day: players answer, each in a slot not yet answered, the
// score file written in place. Gives how many answered.
int playTheDoorGame(const ScratchDirectory& door, const NightPlan& plan, std::set<int>& answered) {
  const std::string path = door / scoreFile;
  const std::vector<std::uint32_t> draws(plan.slotDraws, plan.slotDraws + plan.answers);
  const std::vector<int> slots = testing_support::slotsAnswered(readFileBytes(path), scoreSlots, draws);
  for (const int slot : slots) {
    const std::string line = slotLine(slot, true);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(static_cast<std::size_t>(slot) * slotLength));
    file.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!file) throw std::runtime_error("the door game cannot write " + path);
    answered.insert(slot);
  }
  return static_cast<int>(slots.size());
}

struct EventOutcome {
  ProgramRun run;
  bool troubled = false;  // strace's kill or error reached it
  std::string injected;   // the call strace made fail, as its log shows it
};

struct NightOutcome {
  std::vector<EventOutcome> events;
  std::string what;
  const TroubleKind* trouble = nullptr;  // what reached the first event, if anything did
};

NightOutcome runNight(const ScratchDirectory& door, const NightPlan& plan) {
  NightOutcome night;
  night.what = plan.secondEvent ? "two events at once" : "one event";
  std::string call = "write";  // the call the tracer watches; a second event's tracer paces it the same
  std::vector<std::string> tracer;
  const ScratchDirectory logs;
  const std::string log = logs / "trace";
  if (plan.troubled) {
    const RunShape shape = shapeOfARun(door);
    const RunCalls& calls = plan.whileCommitting ? shape.committing : shape.all;
    std::vector<std::string> names;
    for (const auto& [name, numbers] : calls) names.push_back(name);
    if (names.empty()) {
      ADD_FAILURE() << "the traced run made no calls of its own";
      return night;
    }
    call = names[plan.callDraw % names.size()];
    const std::vector<int>& numbers = calls.at(call);
    const int nth = numbers[plan.pointDraw % numbers.size()];
    const TroubleKind& kind = troubleKinds[plan.trouble];
    const std::string injection = call + ":" + kind.injection + ":when=" + std::to_string(nth);
    tracer = {"strace", "-f", "-qq", "-y", "-o", log, "-e", "trace=" + call, "-e", "inject=" + injection};
    night.what += ", strace -e inject=" + injection;
  }
  std::vector<StartedRun> started;
  started.push_back(startIn(door, tracer));
  if (plan.secondEvent) {
    // Under a tracer that only watches, so that both reach the door at the
    // same pace: an untraced event would be done before the traced one began.
    started.push_back(startIn(door, {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call}));
  }
  for (const StartedRun& one : started) night.events.push_back({collectRun(one), false, ""});

  EventOutcome& first = night.events.front();
  if (plan.troubled) {
    const TroubleKind& kind = troubleKinds[plan.trouble];
    if (kind.trouble == Trouble::kill) {
      first.troubled = first.run.signal == SIGKILL;
    } else {
      std::istringstream lines(readFileBytes(log));
      for (std::string line; std::getline(lines, line);) {
        if (line.find("(INJECTED)") != std::string::npos) first.injected = line;
      }
      first.troubled = !first.injected.empty();
    }
    if (first.troubled) night.trouble = &kind;
  }
  return night;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The messages a failed call on a file can end a run with (the README's
// table): an error strace makes must end the run with one of these, or not
// end it.
constexpr std::string_view fileFailureMessages[] = {
    "File not found", "Path not found", "Path/File access error", "Permission denied",
    "Too many files", "Disk full",      "Device I/O error",
};

// Whether the call strace made fail (as its log shows it under -y) is the
// opening of the current directory, the door, or a look at it: the event
// then has no door to work in, and says so as a removed current directory
// does, "Device unavailable".
bool isOnTheCurrentDirectory(const std::string& injected, const std::string& door) {
  return contains(injected, "openat(AT_FDCWD<" + door + ">, \".\", ") || contains(injected, "<" + door + ">, \"\", ");
}

// Whether a run that failed on an injected error says so as a failure
// does: the console's lines, an empty line, the report, and on standard
// error last one line that names the file and the error in the system's
// words. Empty when it does, else what is wrong.
std::string wrongDiagnostic(const EventOutcome& event, const TroubleKind& kind, const std::string& door) {
  const std::string& out = event.run.standardOutput;
  const std::string& err = event.run.standardError;
  if (out.size() < 4 || out.compare(out.size() - 2, 2, "\r\n") != 0) return "no report on standard output";
  const std::size_t reportStart = out.rfind("\r\n", out.size() - 3);
  if (reportStart == std::string::npos || reportStart < 2 || out.compare(reportStart - 2, 4, "\r\n\r\n") != 0) {
    return "the report does not follow an empty line";
  }
  const std::string report = out.substr(reportStart + 2, out.size() - reportStart - 4);
  const std::string_view middle = " in module VXROMAIN at address ";
  const std::size_t at = report.find(middle);
  bool known = false;
  for (const std::string_view message : fileFailureMessages) known = known || report.substr(0, at) == message;
  known = known || (report.substr(0, at) == "Device unavailable" && isOnTheCurrentDirectory(event.injected, door));
  const std::string address = at == std::string::npos ? "" : report.substr(at + middle.size());
  bool addressed = address.size() == 9 && address[4] == ':';
  for (std::size_t digit = 0; digit < address.size(); ++digit) {
    addressed = addressed && (digit == 4 || std::strchr("0123456789ABCDEF", address[digit]) != nullptr);
  }
  if (!known || !addressed) return "the report is not one a failed call makes: " + report;
  // A console write that fails loses its line; the failure's own line is
  // then another call's.
  if (contains(event.injected, " write(2<") || contains(event.injected, " write(2,")) return {};
  if (err.empty() || err.back() != '\n') return "no diagnostic line on standard error";
  const std::size_t lastStart = err.rfind('\n', err.size() - 2);
  const std::string last = err.substr(lastStart == std::string::npos ? 0 : lastStart + 1);
  if (last.rfind("vexaro-event: ", 0) != 0 || !contains(last, kind.systemWords)) {
    return "the diagnostic line does not name the injected error: " + last;
  }
  return {};
}

// Whether the commit record lists `bytes` as the new content of `file`.
bool recordLists(const std::string& record, const std::string& file, const std::string& bytes) {
  char digits[17];
  char* end = std::to_chars(digits, digits + sizeof digits, text::checksumOf(bytes), 16).ptr;
  return contains(record, "\nreplace " + file + " " + std::to_string(bytes.size()) + " " +
                              std::string(digits, static_cast<std::size_t>(end - digits)) + " ");
}

// What a month held, to tell that it did what it is for.
struct MonthSummary {
  std::size_t shown = 0;
  int kills = 0;
  int errors = 0;
  int failedNights = 0;  // nights an injected error failed
  int twoEventNights = 0;
  int finishings = 0;
};

// Lives the month from `seed`, checking every night; stops at the first
// night that goes wrong.
void liveTheMonth(std::uint32_t seed, MonthSummary& summary) {
  SCOPED_TRACE("std::mt19937 seeded with " + std::to_string(seed) + " (VEXARO_MONTH_SEED replays another)");
  std::mt19937 random(seed);
  const MonthDoor month = monthDoor();
  const ScratchDirectory door;
  setUpDoor(door, month);

  std::size_t& shown = summary.shown;  // the puzzle in the question file now
  std::set<int> answered;              // slots the door game filled since the score file was last reset
  bool answersAfterCommit = false;     // recorded while a begun commit still has the score file to replace
  bool lastTroubled = false;
  std::string nightBefore = "none";
  for (int night = 1; night <= nights; ++night) {
    ASSERT_LT(shown + 2, month.puzzles.size()) << "the month's database ran out before the month";
    const NightPlan plan = drawNight(random, lastTroubled);
    const std::map<std::string, std::string> before = snapshotOf(door.path());
    const bool recordBefore = before.count(recordFile) != 0;
    // A finishing moves the question on where its new one still waits.
    // The record's question file waits to be put in place: its prepared file
    // holds what the record lists (a leftover of a later run that never
    // committed may stand under the same name).
    const bool questionWaits = recordBefore && before.count(preparedQuestionFile) != 0 &&
                               recordLists(before.at(recordFile), questionFile, before.at(preparedQuestionFile));
    if (playTheDoorGame(door, plan, answered) > 0 && recordBefore && before.count(preparedScoreFile) != 0) {
      answersAfterCommit = true;
    }
    const NightOutcome outcome = runNight(door, plan);
    if (::testing::Test::HasFailure()) return;
    SCOPED_TRACE("night " + std::to_string(night) + ": " + outcome.what + "; the night before: " + nightBefore);
    const bool troubled = outcome.trouble != nullptr;
    nightBefore = outcome.what + (!troubled                                   ? ""
                                  : outcome.trouble->trouble == Trouble::kill ? " (it was killed)"
                                                                              : " (the call failed)");
    lastTroubled = troubled;
    if (std::getenv("MONTH_DEBUG"))
      fprintf(stderr, "night %d: %s troubled=%d status=%d sig=%d\n%s\n", night, outcome.what.c_str(), troubled,
              outcome.events[0].run.exitStatus, outcome.events[0].run.signal,
              outcome.events[0].run.standardError.c_str());
    summary.kills += troubled && outcome.trouble->trouble == Trouble::kill ? 1 : 0;
    summary.errors += troubled && outcome.trouble->trouble != Trouble::kill ? 1 : 0;
    summary.twoEventNights += plan.secondEvent ? 1 : 0;

    // No event fails for what an earlier night left: only the one strace
    // reached may, and an error it made ends that one as a failure does.
    int rotationsBegun = 0, finished = 0;
    bool resetWarned = false;
    std::string said;
    for (const EventOutcome& event : outcome.events) {
      const std::string& out = event.run.standardOutput;
      const std::string& err = event.run.standardError;
      said += err;
      if (!event.troubled) {
        EXPECT_EQ(0, event.run.exitStatus) << out << err;
      } else if (outcome.trouble->trouble != Trouble::kill && event.run.exitStatus != 0) {
        ++summary.failedNights;
        EXPECT_EQ(255, event.run.exitStatus) << out << err;
        EXPECT_EQ("", wrongDiagnostic(event, *outcome.trouble, std::filesystem::canonical(door.path()).string()))
            << event.injected << "\n"
            << out << err;
      }
      // A console line that an injected error kept from standard output
      // says nothing of the rotation: the run goes on without it.
      const bool consoleLost = event.injected.find("write(1<") != std::string::npos;
      rotationsBegun += contains(out, "Retrieving New Phrase") || consoleLost ? 1 : 0;
      finished += contains(err, finishedLine) ? 1 : 0;
      resetWarned = resetWarned || contains(err, answersResetWords);
    }
    summary.finishings += finished;

    // The puzzles shown are the database's, in order, each once: a night
    // moves the question on by what it finished and what it rotated, never
    // back and never past a puzzle.
    const std::map<std::string, std::string> after = snapshotOf(door.path());
    ASSERT_EQ(1U, after.count(questionFile));
    const std::string& question = after.at(questionFile);
    const std::size_t most = (recordBefore ? 1U : 0U) + static_cast<std::size_t>(rotationsBegun);
    const std::size_t moved = puzzlesMoved(month, shown, question, most);
    ASSERT_LE(moved, most) << "the question file holds " << question << "where " << month.puzzles[shown]
                           << " or one of the " << most << " after it was due\n"
                           << said;
    shown += moved;

    // Every answer recorded since the last reset is still there, unless a
    // rotation made or committed to reset them all.
    ASSERT_EQ(1U, after.count(scoreFile));
    const std::string& scores = after.at(scoreFile);
    if (!answersKept(scores, answered)) {
      ASSERT_EQ(resetScores(), scores) << "answers lost, but the score file is not reset\n" << said;
      ASSERT_TRUE(moved > 0 || recordBefore || after.count(recordFile) != 0)
          << "the answers were reset, but no rotation was made or committed to\n"
          << said;
    }
    if (scores == resetScores()) answered.clear();

    if (!troubled) {
      // The door is whole: a record left by an earlier night finished, one
      // rotation or none, each file of it, nothing of the event's own left.
      std::set<std::string> names;
      for (const auto& [name, bytes] : after) names.insert(name);
      EXPECT_EQ((std::set<std::string>{"DOOR.CFG", phraseFile, questionFile, scoreFile}), names) << said;
      EXPECT_EQ(databaseAt(month, shown), after.at(phraseFile)) << said;
      EXPECT_EQ(static_cast<std::size_t>((finished > 0 && questionWaits ? 1 : 0) + rotationsBegun), moved) << said;
      EXPECT_LT(answersIn(scores), requiredAnswers) << "enough answers, and the puzzle did not move on\n" << said;
      EXPECT_EQ(0U, after.count(recordFile)) << "the night did not finish the commit record it found\n" << said;
      // Answers the door game recorded after a commit began are reset with
      // it, and a line says so; no other finishing says it.
      EXPECT_EQ(answersAfterCommit && finished > 0, resetWarned) << said;
    }
    if (after.count(recordFile) == 0 || after.count(preparedScoreFile) == 0) answersAfterCommit = false;
    if (::testing::Test::HasFailure()) return;  // the first night that goes wrong is the one to read
  }
}

TEST(DoorMonth, EveryNightOnThePosixHostLeavesADoorTheNextNightMovesOn) {
  if (const std::string why = whyStraceCannotFollow(); !why.empty()) GTEST_SKIP() << why;
  const char* const chosen = std::getenv("VEXARO_MONTH_SEED");
  MonthSummary month;
  liveTheMonth(chosen ? static_cast<std::uint32_t>(std::strtoul(chosen, nullptr, 10)) : monthSeed, month);
  if (HasFailure() || chosen) return;
  // The month did what it is for (another seed's month may hold less).
  EXPECT_GT(month.shown, 8U);
  EXPECT_GE(month.kills, 3);
  EXPECT_GE(month.errors, 3);
  EXPECT_GE(month.twoEventNights, 2);
  EXPECT_GE(month.finishings, 1);
  RecordProperty("puzzlesShown", static_cast<int>(month.shown));
  RecordProperty("kills", month.kills);
  RecordProperty("errors", month.errors);
  RecordProperty("failedNights", month.failedNights);
  RecordProperty("finishings", month.finishings);
}

// Months that found faults, replayed:
//   66   night 15 finishes what night 14's kill left, and its read of
//        VEXARO.QUE fails (pread64, ENOSPC): the event took the file for one
//        "changed since an interrupted rotation began", a sysop's edit.
//   1    night 20: the opening of the prepared .VEXARO.DAT.new fails (openat,
//        EIO) while the rotation is finished: taken for "missing or damaged";
//        night 14: the lock file's access list cannot be read (fgetxattr,
//        ENOSPC): taken for a foreign lock file.
//   181  night 1: the look at the current directory fails (newfstatat, EIO):
//        the line said "No such file or directory".
//   384  night 19: a prepared file's access list cannot be read (fgetxattr,
//        EIO) while the rotation is finished: taken for "missing or damaged".
//   632  night 7: the same with ENOSPC.
//   649  night 20: a console line cannot be written (write, EIO): the run goes
//        on and rotates, which the month must count though the line is lost.
TEST(DoorMonth, TheMonthsThatFoundFaultsPassNow) {
  if (const std::string why = whyStraceCannotFollow(); !why.empty()) GTEST_SKIP() << why;
  for (const std::uint32_t seed : {66U, 1U, 181U, 384U, 632U, 649U}) {
    MonthSummary month;
    liveTheMonth(seed, month);
  }
}

}  // namespace
}  // namespace vexaro::e2e
