// SPDX-License-Identifier: MIT
#include "event/event_run.h"

#include <gtest/gtest.h>

#include "platform/file_host_wrapper.h"
#include "platform/testing/faulty_file_host.h"
#include "platform/testing/memory_host.h"
#include "platform/terminal_host_wrapper.h"
#include "tests/support/console_lines.h"
#include "textfile/text_file_testing.h"

namespace vexaro::event {
namespace {

using platform::FaultyFileHost;
using platform::HostError;
using platform::MemoryHost;
using platform::MemoryTerminal;

using testing_support::allLines;
using testing_support::failureOutput;
using testing_support::firstLines;

// A door whose configuration asks for `required` answers and `slots` slots.
MemoryHost door(std::string slots = "2", std::string required = "1", std::string score = "A,5,Y\r\n") {
  // The terminal and the files are one MemoryHost, so the tests pass the same object twice to
  // runEvent.
  MemoryHost host("/door");
  std::string config;
  for (int line = 1; line <= 13; ++line) {
    config += (line == 7 ? slots : line == 13 ? required : "setting " + std::to_string(line)) + "\r\n";
  }
  host.addFile("/door/DOOR.CFG", config);
  // The default single record ends in Y and so counts as one answer: enough when `required` is 1,
  // too few when it is 2.
  host.addFile("/door/VEXARO.SCO", score);
  // Each phrase meets a different fate: the first becomes the question as it stands, the second
  // stays in the database in capitals, and the third is dropped for its digit.
  host.addFile("/door/VEXARO.DAT", "new puzzle\r\nnext one\r\nbad 1\r\n");
  host.addFile("/door/VEXARO.QUE", "OLD PUZZLE\r\n");
  return host;
}

// One slot of a reset score file. Its N is not an answer, so a run right after a rotation stops at
// the tally.
const std::string emptyRecord = ".............................., 0 ,N\r\n";

TEST(RunEvent, AFullRun) {
  MemoryHost host = door();
  EXPECT_EQ(0, runEvent(host, host, "door.cfg"));
  EXPECT_EQ(allLines, host.standardOutput());
  EXPECT_EQ("new puzzle\r\n", host.file("/door/VEXARO.QUE"));
  EXPECT_EQ("NEXT ONE\r\n", host.file("/door/VEXARO.DAT"));
  EXPECT_EQ(emptyRecord + emptyRecord, host.file("/door/VEXARO.SCO"));
  EXPECT_TRUE(host.breakSignalsIgnored());
  // The three rewrites are put in place together, once all are written: a
  // commit record that lists them first, then the replacements.
  const std::vector<std::string> expectedLog = {
      // A look without the lock: every door file is there (as finding it
      // showed: none is opened for that), nothing waits beside them, and the
      // answers are enough; then the same under it.
      "read /door/DOOR.CFG",      "close /door/DOOR.CFG",     "read /door/VEXARO.SCO",
      "close /door/VEXARO.SCO",
      "read /door/DOOR.CFG",      "close /door/DOOR.CFG",     "read /door/VEXARO.SCO",
      "close /door/VEXARO.SCO",   "read /door/VEXARO.DAT",    "close /door/VEXARO.DAT",
      "rewrite /door/VEXARO.QUE", "rewrite /door/VEXARO.DAT", "rewrite /door/VEXARO.SCO",
      // What each door file holds before the commit goes into its record.
      "read /door/VEXARO.QUE",    "close /door/VEXARO.QUE",   "read /door/VEXARO.DAT",
      "close /door/VEXARO.DAT",   "read /door/VEXARO.SCO",    "close /door/VEXARO.SCO",
      // The prepared files' names are durable before the record takes its
      // name, and the record's before the first replacement.
      "make /door/.vexaro-event.commit.new", "flush", "replace /door/.vexaro-event.commit", "flush",
      "replace /door/VEXARO.QUE", "replace /door/VEXARO.DAT", "replace /door/VEXARO.SCO",
      "flush",                    "remove /door/.vexaro-event.commit"};
  EXPECT_EQ(expectedLog, host.log());
}

TEST(RunEvent, TooFewAnswersChangesNothing) {
  // Two answers are required and the score file holds one.
  MemoryHost host = door("2", "2");
  const auto before = host.files();
  EXPECT_EQ(0, runEvent(host, host, "DOOR.CFG"));
  EXPECT_EQ(firstLines(3), host.standardOutput());
  // finishNormally calls the commit even when nothing was rotated; the comparison also shows that
  // it then leaves no commit record behind.
  EXPECT_EQ(before, host.files());
}

// One failing run and its expected report. linesBefore counts the banner too, so 2 means the run
// failed while it read the configuration. The address in reportLine is the phase, a colon and the
// step, each as four hex digits.
struct FailureCase {
  std::string name;
  std::string commandTail;
  std::string required;
  std::string scoreFile;
  int linesBefore;
  std::string reportLine;
};

TEST(RunEvent, FailuresChangeNoFileAndAreReportedUnderTheirPhase) {
  // Entry 13 is converted while the configuration is read, so its errors carry phase 0001. The
  // last row requires 2 answers, so that the tally has to read on into the record that breaks off
  // after its second field.
  const FailureCase cases[] = {
      {"no argument", "", "1", "A,5,Y", 2, "Bad file name or number in module VXROMAIN at address 0001:0010"},
      {"blanks only", "   ", "1", "A,5,Y", 2, "Bad file name or number in module VXROMAIN at address 0001:0010"},
      {"missing configuration", "NONE.CFG", "1", "A,5,Y", 2,
       "File not found in module VXROMAIN at address 0001:0010"},
      {"missing directory", "\\NONE\\DOOR.CFG", "1", "A,5,Y", 2,
       "Path not found in module VXROMAIN at address 0001:0010"},
      {"bad name", "DOOR|CFG", "1", "A,5,Y", 2, "Bad file name in module VXROMAIN at address 0001:0010"},
      {"other drive", "D:DOOR.CFG", "1", "A,5,Y", 2, "Device unavailable in module VXROMAIN at address 0001:0010"},
      {"entry 13 overflows", "DOOR.CFG", "40000", "A,5,Y", 2, "Overflow in module VXROMAIN at address 0001:0021"},
      {"entry 13 mismatches", "DOOR.CFG", "1.5%", "A,5,Y", 2,
       "Type mismatch in module VXROMAIN at address 0001:0020"},
      {"record cut short", "DOOR.CFG", "2", "A,5,Y\r\nB,0", 3,
       "Input past end of file in module VXROMAIN at address 0002:0014"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Entry 7 stays a valid "2", so a failure can come only from the tail, entry 13 or the score
    // file.
    MemoryHost host = door("2", c.required, c.scoreFile);
    const auto before = host.files();
    EXPECT_EQ(255, runEvent(host, host, c.commandTail));
    EXPECT_EQ(failureOutput(c.linesBefore, c.reportLine), host.standardOutput());
    EXPECT_EQ(before, host.files());
  }
}

TEST(RunEvent, TheDoorIsLockedAfterTheBannerAndAnotherEventMakesItWait) {
  MemoryHost host = door();
  EXPECT_EQ(0, runEvent(host, host, "DOOR.CFG"));
  EXPECT_EQ(1, host.doorLocks());
  EXPECT_EQ(
      "vexaro-event: /door/VEXARO.DAT: line 3 dropped (not only letters and blanks): bad 1\n"
      "vexaro-event: /door/VEXARO.DAT: only 1 phrase is left, fewer than a week's worth (7)\n",
      host.standardError())
      << "nothing but the rotation's warnings on standard error after a normal end";

  MemoryHost busy = door();
  const auto before = busy.files();
  // Another event on the same machine holds the door for longer than the run waits.
  platform::MemoryFileHost other(busy);
  platform::OpenedFile held;
  ASSERT_FALSE(other.tryLock({"/door/.vexaro-event.lock"}, held).failed());
  textfile::JumpingClock clock;
  EXPECT_EQ(255, runEvent(busy, busy, "DOOR.CFG", clock));
  EXPECT_EQ(EventRun::lockWaitSeconds * 1000 / 50, clock.pauses()) << "it tried again every 50 ms for a minute";
  EXPECT_EQ(failureOutput(1, "Permission denied in module VXROMAIN at address 0000:0040"), busy.standardOutput());
  EXPECT_EQ("vexaro-event: another event still works in this door directory\n", busy.standardError());
  EXPECT_EQ(before, busy.files());
  // Only what a look without the lock reads: the lock comes before the door
  // is read for the rotation.
  EXPECT_EQ((std::vector<std::string>{"read /door/DOOR.CFG", "close /door/DOOR.CFG", "read /door/VEXARO.SCO",
                                      "close /door/VEXARO.SCO"}),
            busy.log());
  (void)other.close(held.id);
}

// A night with too few answers reads the configuration and the score file
// and ends: no lock, and nothing changed; while anything of an earlier run
// waits, or another event holds the door, it takes the lock first.
TEST(RunEvent, ANightWithTooFewAnswersTakesNoLock) {
  MemoryHost quiet = door("2", "2");
  const auto before = quiet.files();
  platform::MemoryFileHost other(quiet);
  platform::OpenedFile held;
  ASSERT_FALSE(other.tryLock({"/door/.vexaro-event.lock"}, held).failed()) << "another event holds the door";
  EXPECT_EQ(0, runEvent(quiet, quiet, "DOOR.CFG"));
  EXPECT_EQ(firstLines(3), quiet.standardOutput());
  EXPECT_EQ(0, quiet.doorLocks());
  EXPECT_EQ(before, quiet.files());
  (void)other.close(held.id);

  // A leftover beside the door files sends it to the lock, which removes it.
  MemoryHost left = door("2", "2");
  left.addFile("/door/.VEXARO.DAT.new", "half");
  EXPECT_EQ(0, runEvent(left, left, "DOOR.CFG"));
  EXPECT_EQ(firstLines(3), left.standardOutput());
  EXPECT_EQ(1, left.doorLocks());
  EXPECT_FALSE(left.hasFile("/door/.VEXARO.DAT.new"));

  // A failure read without the lock is read again under it, and reported
  // from there, as the run has always reported it.
  MemoryHost broken = door("2", "1", "A,5");
  EXPECT_EQ(255, runEvent(broken, broken, "DOOR.CFG"));
  EXPECT_EQ(failureOutput(3, "Input past end of file in module VXROMAIN at address 0002:0014"),
            broken.standardOutput());
  EXPECT_EQ(1, broken.doorLocks());
  EXPECT_EQ("vexaro-event: /door/VEXARO.SCO: the last record is cut short\n", broken.standardError());
}

TEST(RunEvent, AFailureSaysOnStandardErrorWhichFileAndWhy) {
  // The subject is the name of the last open: a full path for a file that was looked for, the name
  // as given when it cannot be a DOS name, and nothing for an empty tail.
  const std::pair<std::string, std::string> cases[] = {
      {"NONE.CFG", "vexaro-event: /door/NONE.CFG: File not found\n"},
      {"DOOR|CFG", "vexaro-event: DOOR|CFG: not a name DOS can hold\n"},
      {"", "vexaro-event: no file name given\n"},
  };
  for (const auto& [commandTail, diagnostic] : cases) {
    SCOPED_TRACE(commandTail);
    MemoryHost host = door();
    EXPECT_EQ(255, runEvent(host, host, commandTail));
    EXPECT_EQ(diagnostic, host.standardError());
  }
  // Entry 7 is converted in the score reset, when the last file opened is the score file.
  // reportFailure therefore has to name the remembered configuration file instead.
  MemoryHost overflow = door("40000");
  EXPECT_EQ(255, runEvent(overflow, overflow, "DOOR.CFG"));
  EXPECT_EQ("vexaro-event: /door/DOOR.CFG: entry 7 is not a number from -32768 to 32767\n", overflow.standardError())
      << "entry 7 is the configuration's, although the score file is open";
}

TEST(RunEvent, MissingScoreFileOrDatabase) {
  for (const char* missing : {"/door/VEXARO.SCO", "/door/VEXARO.DAT"}) {
    SCOPED_TRACE(missing);
    MemoryHost full = door();
    MemoryHost host("/door");
    // The door is copied without the one file, so all the rest is the same as in a full run.
    for (const auto& [path, bytes] : full.files()) {
      if (path != missing) host.addFile(path, bytes);
    }
    const auto before = host.files();
    EXPECT_EQ(255, runEvent(host, host, "DOOR.CFG"));
    const bool score = std::string(missing) == "/door/VEXARO.SCO";
    // Lines and phase move together: without the score file the run stops in phase 0002 after
    // three lines, without the database in phase 0003 after four.
    EXPECT_EQ(firstLines(score ? 3 : 4) + "\r\nFile not found in module VXROMAIN at address " +
                  (score ? "0002" : "0003") + ":0010\r\n",
              host.standardOutput());
    EXPECT_EQ(before, host.files());
  }
}

// Entry 7 is converted in the last phase, after the question and the database have been rewritten.
// Nothing may reach the door even so, because those rewrites wait for the commit.
TEST(RunEvent, Entry7OverflowChangesNoFile) {
  MemoryHost host = door("40000");
  const auto before = host.files();
  EXPECT_EQ(255, runEvent(host, host, "DOOR.CFG"));
  // Step 0021 is also that of entry 13's overflow; phase 0006 is what tells the two apart.
  EXPECT_EQ(std::string(allLines) + "\r\nOverflow in module VXROMAIN at address 0006:0021\r\n",
            host.standardOutput());
  EXPECT_EQ(before, host.files()) << "the puzzle has not moved on, and the answers are still there";
}

// A rotation is all or nothing: whatever fails before its commit, in any
// phase, leaves every file as it was and nothing of the run behind.
TEST(RunEvent, AFailureBeforeTheCommitChangesNoFile) {
  // The writes of a run: the question file, the database, the score file,
  // then the commit record.
  struct Case {
    FaultyFileHost::Operation operation;
    int failingCall;
    int linesBefore;
    std::string report;
  };
  using Operation = FaultyFileHost::Operation;
  const Case cases[] = {
      {Operation::write, 1, 5, "Disk full in module VXROMAIN at address 0004:0016"},
      {Operation::flush, 1, 5, "Disk full in module VXROMAIN at address 0004:0016"},
      {Operation::write, 2, 6, "Disk full in module VXROMAIN at address 0005:0016"},
      {Operation::flush, 2, 6, "Disk full in module VXROMAIN at address 0005:0016"},
      {Operation::openPrepared, 2, 6, "Disk full in module VXROMAIN at address 0005:0010"},
      {Operation::write, 3, 7, "Disk full in module VXROMAIN at address 0006:0016"},
      {Operation::openPrepared, 3, 7, "Disk full in module VXROMAIN at address 0006:0010"},
      // The commit record: written, flushed and put in place before any door file changes.
      {Operation::openOwnFile, 1, 7, "Disk full in module VXROMAIN at address 0006:0016"},
      {Operation::write, 4, 7, "Disk full in module VXROMAIN at address 0006:0016"},
      {Operation::flush, 4, 7, "Disk full in module VXROMAIN at address 0006:0016"},
      {Operation::replace, 1, 7, "Disk full in module VXROMAIN at address 0006:0016"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report + " at call " + std::to_string(c.failingCall) + " of " +
                 std::to_string(static_cast<int>(c.operation)));
    MemoryHost memory = door();
    const auto before = memory.files();
    FaultyFileHost host(memory, c.operation, c.failingCall, HostError::noSpace);
    EXPECT_EQ(255, runEvent(host, memory, "DOOR.CFG"));
    EXPECT_EQ(failureOutput(c.linesBefore, c.report), memory.standardOutput());
    EXPECT_EQ(before, memory.files());
    EXPECT_EQ(0u, memory.openFileCount());
  }
}

// Once the commit record is in place, a replacement that fails leaves it, and
// the next run finishes the rotation before it does anything else.
TEST(RunEvent, AFailureDuringTheCommitIsFinishedByTheNextRun) {
  MemoryHost rotated = door();
  ASSERT_EQ(0, runEvent(rotated, rotated, "DOOR.CFG"));
  for (int failingReplacement = 2; failingReplacement <= 4; ++failingReplacement) {
    SCOPED_TRACE(failingReplacement);
    MemoryHost memory = door();
    FaultyFileHost host(memory, FaultyFileHost::Operation::replace, failingReplacement, HostError::lockConflict);
    EXPECT_EQ(255, runEvent(host, memory, "DOOR.CFG"));
    EXPECT_EQ(failureOutput(7, "Permission denied in module VXROMAIN at address 0006:0016"), memory.standardOutput());
    EXPECT_TRUE(memory.hasFile("/door/.vexaro-event.commit"));

    platform::MemoryFileHost next = memory.afterPowerCut(false);
    MemoryTerminal terminal;
    EXPECT_EQ(0, runEvent(next, terminal, "DOOR.CFG"));
    EXPECT_EQ("vexaro-event: finished the rotation an interrupted event had begun\n", terminal.standardError());
    EXPECT_EQ(firstLines(3), terminal.standardOutput()) << "the fresh score file has too few answers";
    EXPECT_EQ(rotated.files(), next.files());
  }
}

// A flush that fails is a failure: before the record is durable nothing has
// changed and nothing is left; after the replacements the record stays, and
// the next run confirms the rotation.
TEST(RunEvent, AFailedDirectoryFlushIsAFailureAtTheCommit) {
  MemoryHost rotated = door();
  ASSERT_EQ(0, runEvent(rotated, rotated, "DOOR.CFG"));
  struct Case {
    int failingFlush;
    HostError error;
    std::string report;
    bool rotationMade;
  };
  const Case cases[] = {
      {1, HostError::ioError, "Device I/O error in module VXROMAIN at address 0006:0016", false},
      {1, HostError::noSpace, "Disk full in module VXROMAIN at address 0006:0016", false},
      {2, HostError::ioError, "Device I/O error in module VXROMAIN at address 0006:0016", false},
      {3, HostError::ioError, "Device I/O error in module VXROMAIN at address 0006:0016", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report + " at flush " + std::to_string(c.failingFlush));
    MemoryHost memory = door();
    const auto before = memory.files();
    FaultyFileHost host(memory, FaultyFileHost::Operation::flushDirectory, c.failingFlush, c.error);
    EXPECT_EQ(255, runEvent(host, memory, "DOOR.CFG"));
    EXPECT_EQ(failureOutput(7, c.report), memory.standardOutput());
    const std::string_view named = c.failingFlush == 3   ? "VEXARO.QUE"
                                   : c.failingFlush == 2 ? ".vexaro-event.commit"
                                                         : ".VEXARO.QUE.new";
    EXPECT_EQ(std::string("vexaro-event: /door/").append(named).append(": injected failure\n"), memory.standardError());
    if (!c.rotationMade) {
      EXPECT_EQ(before, memory.files()) << "abandoned: every door file as it was, nothing left";
      continue;
    }
    EXPECT_TRUE(memory.hasFile("/door/.vexaro-event.commit")) << "kept for the next run";
    platform::MemoryFileHost next = memory.afterPowerCut(false);
    MemoryTerminal terminal;
    EXPECT_EQ(0, runEvent(next, terminal, "DOOR.CFG"));
    EXPECT_EQ("vexaro-event: finished the rotation an interrupted event had begun\n", terminal.standardError());
    EXPECT_EQ(rotated.files(), next.files());
  }
}

// A host that cannot flush a directory at all, and one that could not remove
// the record: the rotation is made, status 0, and standard error says so.
class NoDirectoryFlush final : public platform::FileHostWrapper {
 public:
  using FileHostWrapper::FileHostWrapper;
  platform::HostResult flushDirectory(const platform::HostName& name) override {
    (void)FileHostWrapper::flushDirectory(name);
    return {HostError::none, 22};
  }
  std::size_t describe(std::int32_t code, std::span<char> into) override {
    const std::string_view words = code == 22 ? "Invalid argument" : "";
    return words.copy(into.data(), into.size());
  }
};

TEST(RunEvent, WhatTheCommitCouldOnlyDoItsBestAtIsAWarning) {
  MemoryHost rotated = door();
  ASSERT_EQ(0, runEvent(rotated, rotated, "DOOR.CFG"));
  MemoryHost memory = door();
  NoDirectoryFlush host(memory);
  EXPECT_EQ(0, runEvent(host, memory, "DOOR.CFG"));
  EXPECT_EQ(rotated.files(), memory.files());
  const std::string cannot = "its directory cannot be flushed (Invalid argument): a power cut soon after may lose "
                             "what this run did\n";
  EXPECT_EQ(rotated.standardError() + "vexaro-event: /door/.VEXARO.QUE.new: " + cannot, memory.standardError())
      << "said once for its directory";

  // The record's removal is the ninth: what a stopped run may leave is
  // looked for first (four names), then each prepared file's (four more).
  MemoryHost kept = door();
  FaultyFileHost failing(kept, FaultyFileHost::Operation::remove, 9, HostError::ioError);
  EXPECT_EQ(0, runEvent(failing, kept, "DOOR.CFG"));
  EXPECT_EQ(rotated.standardError() +
                "vexaro-event: /door/.vexaro-event.commit: the rotation is made, but its commit record could not be "
                "removed (injected failure); the next event confirms it and removes it\n",
            kept.standardError());
  ASSERT_TRUE(kept.hasFile("/door/.vexaro-event.commit"));
  MemoryTerminal terminal;
  EXPECT_EQ(0, runEvent(kept, terminal, "DOOR.CFG"));
  EXPECT_EQ("vexaro-event: finished the rotation an interrupted event had begun\n", terminal.standardError());
  EXPECT_EQ(rotated.files(), kept.files());
}

TEST(ConfigPathFromCommandTail, SkipsBlanksAndMakesCapitals) {
  // Only blanks are skipped in front, so a tab stays, and blanks behind are kept. The view over
  // "a\0b" needs its length of 3, or it would end at the NUL before the function sees it. The byte
  // E4 is not a small letter to the conversion and stays as it is.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  c:\\door\\door.cfg", "C:\\DOOR\\DOOR.CFG"},
      {"\tdoor.cfg", "\tDOOR.CFG"},
      {"door.cfg  ", "DOOR.CFG  "},
      {"", ""},
      {"   ", ""},
      {"a.cfg extra words", "A.CFG EXTRA WORDS"},
      {"a.cfg\rrest", "A.CFG"},
      {std::string_view("a\0b", 3), "A"},
      {"\xE4z", "\xE4Z"},
  };
  for (const auto& [tail, path] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(tail)));
    EXPECT_EQ(path, configPathFromCommandTail(tail));
  }
}

}  // namespace
}  // namespace vexaro::event

namespace vexaro::event {
namespace {

// The door holds no files, so the run fails at its first open, with both streams on a terminal.
TEST(RunEvent, OnTheConsoleAFailureWaitsForAKey) {
  MemoryHost host("/door");
  host.setTerminals(true, true);
  host.setScreen({80, 25, 1, 1});
  EXPECT_EQ(255, runEvent(host, host, "NONE.CFG"));
  // The order is the point: the console gives its rows back before the report is written, and the
  // terminal is restored last, after the key. Two lines have been written from row 1, so the
  // report starts from row 3.
  EXPECT_EQ(
      "<rows 1-24><at 1,1>****** VEXAROGLYF EVENT ******\r\nReading Configuration File\r\n"
      "<rows 0-0><at 3,1>\r\nFile not found in module VXROMAIN at address 0001:0010\r\n"
      "\r\nHit any key to return to system<key>\r\n<restored>",
      host.standardOutput());
  EXPECT_EQ(1, host.keyWaits());
  EXPECT_FALSE(host.keyboardSilenced()) << "the keyboard is put back";
}

// The terminal of a run that notes, when the key wait begins, whether the
// run's file host still holds the door's lock.
class LockWatchingTerminal final : public platform::TerminalHostWrapper {
 public:
  LockWatchingTerminal(platform::TerminalHost& inner, const platform::MemoryFileHost& files)
      : TerminalHostWrapper(inner), files_(files) {}
  void waitForKey() override {
    // Noted before the call is passed on, so it is the state at the moment the wait begins.
    lockHeldDuringTheWait = files_.holdsDoorLock();
    TerminalHostWrapper::waitForKey();
  }
  // Starts as true, so a run that never waits for a key fails the test instead of passing it.
  bool lockHeldDuringTheWait = true;

 private:
  // Refers to the test's own host, which must outlive this terminal.
  const platform::MemoryFileHost& files_;
};

TEST(RunEvent, TheDoorIsLetGoBeforeTheKeyWait) {
  MemoryHost host = door("40000");  // fails in the score reset, with every door file found
  // Both streams must be terminals, or reportFailure skips the wait and there is nothing to
  // observe.
  host.setTerminals(true, true);
  LockWatchingTerminal terminal(host, host);
  EXPECT_EQ(255, runEvent(host, terminal, "DOOR.CFG"));
  EXPECT_EQ(1, host.keyWaits());
  EXPECT_FALSE(terminal.lockHeldDuringTheWait) << "another node's event may start meanwhile";
}

TEST(RunEvent, WithEitherStreamRedirectedAFailureDoesNotWait) {
  // One stream is redirected at a time, as either alone must prevent the wait.
  for (const auto& [input, output] : {std::pair{false, true}, std::pair{true, false}}) {
    MemoryHost host("/door");
    host.setTerminals(input, output);
    EXPECT_EQ(255, runEvent(host, host, "NONE.CFG"));
    EXPECT_EQ(0, host.keyWaits());
    EXPECT_EQ(std::string::npos, host.standardOutput().find("Hit any key"));
  }
}

TEST(RunEvent, AFailureWhereNobodyCanAnswerDoesNotWait) {
  // A console no user can see or type into, as a scheduled task's may be.
  MemoryHost host("/door");
  host.setTerminals(true, true);
  // Both streams are terminals here, so this answer alone keeps the run from waiting.
  host.setKeyWaitAnswerable(false);
  EXPECT_EQ(255, runEvent(host, host, "NONE.CFG"));
  EXPECT_EQ(0, host.keyWaits());
  EXPECT_EQ(failureOutput(2, "File not found in module VXROMAIN at address 0001:0010"), host.standardOutput());
}

}  // namespace
}  // namespace vexaro::event

namespace vexaro::event {
namespace {

// The run's own texts count in the string space while the phrases load: the
// configuration path, the last configuration line read, the 50 entries and
// the three fields of the last score record read. With them, these phrases
// fill the 65,520 bytes exactly:
//   44 bookkeeping
//   + 2 + 64 * 30 = 1,922 for the handles of 958 texts (1 path, 1 line,
//     50 entries, 3 fields, 903 phrases), reserved 32 at a time
//   + 12 for "DOOR.CFG", 32 for the 28-byte last line, 50 * 6 = 300 for the
//     entries ("1" each), 14 + 8 + 6 = 28 for "PLAYER ONE", "1200" and "Y"
//   + 902 * 70 = 63,140 for the phrases of 66 bytes and 42 for the last, of 38
//   = 65,520.
// One byte more in any of them (an odd length takes a byte of padding too)
// leaves no room for the last phrase.
struct SpaceCase {
  std::string name;
  std::string configName;
  std::string lastConfigLine;
  std::string playerName;
  std::size_t lastPhraseBytes;
  bool fits;
};

TEST(RunEvent, PhrasesFitTheStringSpaceOnlyWithTheRunsOwnTextsCounted) {
  const std::string lastLine = "the last line, past entry 50";
  // The sum above counts on these 28 bytes; a changed text should fail here and not as a puzzling
  // misfit below.
  ASSERT_EQ(28u, lastLine.size());
  const SpaceCase cases[] = {
      {"exactly full", "DOOR.CFG", lastLine, "PLAYER ONE", 38, true},
      {"one byte more in the last phrase", "DOOR.CFG", lastLine, "PLAYER ONE", 39, false},
      {"one byte more in the configuration path", "DOORS.CFG", lastLine, "PLAYER ONE", 38, false},
      {"one byte more in the last configuration line", "DOOR.CFG", lastLine + ".", "PLAYER ONE", 38, false},
      {"one byte more in the last score record", "DOOR.CFG", lastLine, "PLAYER ONES", 38, false},
  };
  const std::string phrase(66, 'P');
  for (const SpaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryHost host("/door");
    std::string config;
    for (int line = 1; line <= 50; ++line) config += "1\r\n";  // entry 7: 1 slot, entry 13: 1 answer
    host.addFile("/door/" + c.configName, config + c.lastConfigLine + "\r\n");
    // The first record's N does not count as an answer, so the tally has to go on to the second.
    // That leaves the second record's fields in the string space while the phrases load.
    host.addFile("/door/VEXARO.SCO", "A,0,N\r\n" + c.playerName + ",1200,Y\r\n");
    std::string database;
    // These 902 phrases and the last one below make the 903 of the sum.
    for (int line = 1; line <= 902; ++line) database += phrase + "\r\n";
    host.addFile("/door/VEXARO.DAT", database + std::string(c.lastPhraseBytes, 'L') + "\r\n");
    const auto before = host.files();
    if (c.fits) {
      EXPECT_EQ(0, runEvent(host, host, c.configName));
      EXPECT_EQ(allLines, host.standardOutput());
      EXPECT_EQ(phrase + "\r\n", host.file("/door/VEXARO.QUE"));
    } else {
      EXPECT_EQ(255, runEvent(host, host, c.configName));
      // The phrases are loaded in phase 0003, so four lines come before the report.
      EXPECT_EQ(failureOutput(4, "Out of string space in module VXROMAIN at address 0003:0017"),
                host.standardOutput());
      EXPECT_EQ(before, host.files());
    }
  }
}

}  // namespace
}  // namespace vexaro::event
