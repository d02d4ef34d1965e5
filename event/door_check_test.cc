// SPDX-License-Identifier: MIT
#include "event/door_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "event/event_run.h"
#include "event/options.h"
#include "platform/testing/faulty_file_host.h"
#include "platform/file_host_wrapper.h"
#include "platform/testing/memory_host.h"
#include "tests/support/check_report.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"

namespace vexaro::event {
namespace {

using platform::MemoryHost;
using testing_support::droppedByTheCheck;
using testing_support::droppedByTheEvent;
using testing_support::hasLine;
using testing_support::textLinesOf;
using testing_support::valueOf;
using Files = std::map<std::string, std::string>;

// Builds a configuration file of 13 lines ending in CR LF, in which only entry 7 (score slots) and
// entry 13 (answers required) carry a value. For example, configuration("10", "3") gives six lines
// of x, then 10, five more lines of x, then 3. Both values are strings, so that a case can pass
// text that does not convert, such as "1.5%" or "40000".
std::string configuration(const std::string& slots, const std::string& required) {
  std::string config;
  for (int line = 1; line <= 13; ++line) config += (line == 7 ? slots : line == 13 ? required : "x") + "\r\n";
  return config;
}

// The sample door, by its names in the door directory.
Files sampleDoor() { return testing_support::snapshotOf(testing_support::sampleDoor()); }

// Each change overwrites the sample's file of that name or adds a new one. It cannot take a file
// away, so the cases that need one missing erase it from the map themselves.
Files sampleDoorWith(const Files& changes) {
  Files door = sampleDoor();
  for (const auto& [name, bytes] : changes) door[name] = bytes;
  return door;
}

// The maps hold bare names and the host holds full paths, so the prefix must match the directory
// each MemoryHost here is made with.
void addDoor(platform::MemoryFileHost& host, const Files& door) {
  for (const auto& [name, bytes] : door) host.addFile("/door/" + name, bytes);
}

// Whether the check only read: the host's log holds nothing but opens for
// reading and closes, and the door's lock was never asked for.
void expectOnlyRead(const MemoryHost& host) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // whole log is judged, which suits only a host on which nothing but the check has run; the
  // agreement test looks at the entries from a remembered position instead.
  for (const std::string& entry : host.log()) {
    EXPECT_TRUE(entry.rfind("read ", 0) == 0 || entry.rfind("close ", 0) == 0) << entry;
  }
  EXPECT_EQ(0, host.doorLocks());
  // Whatever the check opened must be closed again by the time it returns.
  EXPECT_EQ(0u, host.openFileCount());
}

// A door case: the files, how the door is prepared beyond them, the tail.
struct AgreementCase {
  // Used in SCOPED_TRACE, so a failed expectation tells which door it was about.
  std::string name;
  Files door;
  std::string tail = "DOOR.CFG";
  // Runs after the files of the case are in the host and before anything is checked or run. It may
  // be left empty, so callers test it before calling.
  std::function<void(MemoryHost&)> prepare = nullptr;
};

// Makes the door of an event that was cut off while it put its rotation in
// place: the commit record and the prepared files it lists are left.
void interruptedCommit(MemoryHost& host) {
  // On a machine of its own, whose door lock goes with it.
  MemoryHost first("/door");
  // These are full paths already, so they go in without the prefix that addDoor puts on.
  for (const auto& [path, bytes] : host.files()) first.addFile(path, bytes);
  // The fault hits the replace operation, with which prepared files are put in place, so the event
  // stops with its commit record already written. The error stands in for a machine that died at
  // that point.
  platform::FaultyFileHost cut(first, platform::FaultyFileHost::Operation::replace, 3,
                               platform::HostError::lockConflict);
  // An ASSERT in a helper returns from the helper alone. The calling test carries on with the door
  // as it was, but is already marked as failed.
  ASSERT_EQ(255, runEvent(cut, first, "DOOR.CFG"));
  ASSERT_TRUE(first.hasFile("/door/.vexaro-event.commit"));
  // Copying back adds and overwrites files but removes none. That is enough here, because the
  // cut-off event leaves files changed or added: the commit record, the prepared files and
  // whatever it had replaced already.
  for (const auto& [path, bytes] : first.files()) host.addFile(path, bytes);
}

// Lists doors without saying what should come of them: the agreement test takes the expected
// outcome from the event itself. A new case therefore needs only a name, its files and, where
// wanted, a tail and a preparation.
std::vector<AgreementCase> agreementCases() {
  std::string tooManyLines;
  // One line more than the 1000 of the next database, with phrases so short that the number of
  // lines matters and not the amount of text.
  for (int line = 0; line < 1001; ++line) tooManyLines += "AB\r\n";
  std::string tooMuchText;
  // 1000 phrases of 66 bytes make 66,000 bytes of text, with each phrase at the greatest length
  // that is not dropped.
  for (int line = 0; line < 1000; ++line) tooMuchText += std::string(66, 'P') + "\r\n";
  std::string atTheLimit;
  // The same phrases, but 900 of them: 59,400 bytes of text.
  for (int line = 0; line < 900; ++line) atTheLimit += std::string(66, 'P') + "\r\n";
  // Not const, because the cases that need a loop or a shared preparation are appended below.
  std::vector<AgreementCase> cases = {
      {"the sample door", sampleDoor()},
      {"too few answers", sampleDoorWith({{"DOOR.CFG", configuration("10", "3")}})},
      {"no argument", sampleDoor(), ""},
      {"blanks only", sampleDoor(), "   "},
      {"a missing configuration", sampleDoor(), "NONE.CFG"},
      {"a missing directory", sampleDoor(), "NODIR\\DOOR.CFG"},
      {"a bad name", sampleDoor(), "DOOR|CFG"},
      {"another drive", sampleDoor(), "D:DOOR.CFG"},
      {"a device that cannot be read", sampleDoor(), "SCRN:"},
      {"the pipe device", sampleDoor(), "PIPE:"},
      {"entry 13 overflows", sampleDoorWith({{"DOOR.CFG", configuration("10", "32767.5")}})},
      {"entry 13 type mismatch", sampleDoorWith({{"DOOR.CFG", configuration("10", "1.5%")}})},
      {"a configuration line too long", sampleDoorWith({{"DOOR.CFG", "1\r\n" + std::string(32767, 'x') + "\r\n"}})},
      {"a configuration with Unix line ends",
       sampleDoorWith({{"DOOR.CFG", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n1\n"}})},
      {"a score file cut short", sampleDoorWith({{"VEXARO.SCO", "A,1,Y\r\nB,2"}})},
      {"a database with Unix line ends", sampleDoorWith({{"VEXARO.DAT", "NEW PUZZLE\nNEXT ONE\n"}})},
      {"a database with Unix line ends, too few answers",
       sampleDoorWith({{"VEXARO.DAT", "NEW PUZZLE\nNEXT ONE\n"}, {"DOOR.CFG", configuration("10", "3")}})},
      {"1001 lines", sampleDoorWith({{"VEXARO.DAT", tooManyLines}})},
      {"1000 phrases of 66 bytes", sampleDoorWith({{"VEXARO.DAT", tooMuchText}})},
      {"900 phrases of 66 bytes", sampleDoorWith({{"VEXARO.DAT", atTheLimit}})},
      {"entry 7 overflows", sampleDoorWith({{"DOOR.CFG", configuration("40000", "2")}})},
      {"entry 7 type mismatch", sampleDoorWith({{"DOOR.CFG", configuration("1.5%", "2")}})},
      {"entry 7 overflows, too few answers", sampleDoorWith({{"DOOR.CFG", configuration("40000", "3")}})},
      {"an empty database", sampleDoorWith({{"VEXARO.DAT", ""}})},
      {"bytes after the end-of-data mark", sampleDoorWith({{"VEXARO.DAT", "ONE\r\nTWO\r\nit's\r\n\x1A" "LOST\r\n"}})},
      {"entry 13 of 0", sampleDoorWith({{"DOOR.CFG", configuration("10", "0")}})},
      {"a missing question file", [] {
         Files door = sampleDoor();
         // Erased by hand, since sampleDoorWith can only add or replace.
         door.erase("VEXARO.QUE");
         return door;
       }()},
      {"an interrupted commit", sampleDoor(), "DOOR.CFG", interruptedCommit},
      {"an interrupted commit another user's", sampleDoor(), "DOOR.CFG",
       [](MemoryHost& host) {
         // The order matters: the commit record exists only once the interrupted commit has been
         // staged, and only then can it be given to another user.
         interruptedCommit(host);
         host.makeForeign("/door/.vexaro-event.commit");
       }},
      {"a leftover prepared file", sampleDoor(), "DOOR.CFG",
       [](MemoryHost& host) { host.addFile("/door/.VEXARO.DAT.new", "HALF A DATABASE\r\n"); }},
      {"a directory where the question file goes", [] {
         Files door = sampleDoor();
         // The file has to go first, so that its path is free for the directory that the
         // preparation puts there.
         door.erase("VEXARO.QUE");
         return door;
       }(), "DOOR.CFG", [](MemoryHost& host) { host.addDirectory("/door/VEXARO.QUE"); }},
      {"a directory where the question file goes, too few answers", [] {
         Files door = sampleDoorWith({{"DOOR.CFG", configuration("10", "3")}});
         door.erase("VEXARO.QUE");
         return door;
       }(), "DOOR.CFG", [](MemoryHost& host) { host.addDirectory("/door/VEXARO.QUE"); }},
  };
  // A door directory this user may not make files in: the rewrites' prepared
  // files cannot be made there, whether the question file is there or not.
  const auto unwritable = [](MemoryHost& host) { host.makeUnwritable("/door"); };
  Files noQuestion = sampleDoor();
  // With the question file gone, the event would have to create it rather than replace it, which
  // is a different path through the same unwritable directory.
  noQuestion.erase("VEXARO.QUE");
  cases.push_back({"a door directory no file may be made in", sampleDoor(), "DOOR.CFG", unwritable});
  cases.push_back({"a door directory no file may be made in, no question file", noQuestion, "DOOR.CFG", unwritable});
  cases.push_back({"a door directory no file may be made in, too few answers",
                   sampleDoorWith({{"DOOR.CFG", configuration("10", "3")}}), "DOOR.CFG", unwritable});
  // Only these two are taken away here. A missing configuration is covered by the tail NONE.CFG,
  // and a missing question file has a case of its own above.
  for (const char* missing : {"VEXARO.SCO", "VEXARO.DAT"}) {
    Files door = sampleDoor();
    door.erase(missing);
    cases.push_back({std::string("a missing ") + missing, door});
  }
  // The run's own texts count in the string space while the phrases load
  // (RunEvent.PhrasesFitTheStringSpaceOnlyWithTheRunsOwnTextsCounted): a
  // database that just fits, and one a byte too long.
  for (const std::size_t lastPhrase : {38, 39}) {
    std::string config;
    // Every entry is 1, so entry 13 asks for one answer, and the score file below has one line
    // marked Y. The rotation is therefore due and the database is loaded in full.
    for (int line = 1; line <= 50; ++line) config += "1\r\n";
    std::string database;
    for (int line = 1; line <= 902; ++line) database += std::string(66, 'P') + "\r\n";
    // The phrases add up to 902 * 66 + 38 = 59,570 bytes in the first case and 59,571 in the
    // second, so a check that counts the string space one byte differently from the run disagrees
    // with it in one of the two.
    cases.push_back({"a database of " + std::to_string(lastPhrase) + " bytes more than 902 phrases",
                     {{"DOOR.CFG", config + "the last line, past entry 50\r\n"},
                      {"VEXARO.SCO", "A,0,N\r\nPLAYER ONE,1200,Y\r\n"},
                      {"VEXARO.DAT", database + std::string(lastPhrase, 'L') + "\r\n"},
                      {"VEXARO.QUE", "OLD\r\n"}}});
  }
  return cases;
}

// What a check says of a door is what the event then does on it: the same
// end, the same failure, the same new puzzle and the same dropped phrases;
// and the check changes nothing.
TEST(CheckDoor, AgreesWithTheEventThatFollowsAndChangesNothing) {
  // Each door is built once and then used twice: the check runs on a copy, the event on the
  // original. Both start from the same state, and neither sees what the other did.
  for (const AgreementCase& c : agreementCases()) {
    SCOPED_TRACE(c.name);
    MemoryHost host("/door");
    addDoor(host, c.door);
    if (c.prepare) c.prepare(host);
    const Files before = host.files();
    // Preparing the door may have left entries in the log, and the copy takes them along. Only
    // entries from this position on belong to the check.
    const std::size_t logged = host.log().size();

    MemoryHost checking = host;
    // An empty tail gives "--check " with nothing after the blank, which must fail as the event
    // does without an argument.
    const int checked = runEvent(checking, checking, "--check " + c.tail);
    const std::string report = checking.standardOutput();
    EXPECT_EQ(before, checking.files());
    EXPECT_EQ(std::string::npos, report.find('\r'));
    EXPECT_EQ('\n', report.back());
    // Even when the next event would fail, its diagnostic belongs in the report and not on
    // standard error.
    EXPECT_EQ("", checking.standardError());
    for (std::size_t entry = logged; entry < checking.log().size(); ++entry) {
      const std::string& logEntry = checking.log()[entry];
      EXPECT_TRUE(logEntry.rfind("read ", 0) == 0 || logEntry.rfind("close ", 0) == 0) << logEntry;
    }
    EXPECT_EQ(0, checking.doorLocks());
    EXPECT_EQ(0u, checking.openFileCount());

    // The event runs on the original host, which the check has not touched, and its result is the
    // measure for everything below.
    const int ran = runEvent(host, host, c.tail);
    // Any other status would make the comparisons below meaningless. This ASSERT is in the test
    // body, so it also ends the cases still to come.
    ASSERT_TRUE(ran == 0 || ran == 255);
    EXPECT_EQ(ran, checked) << report;
    if (ran == 255) {
      const std::string output = host.standardOutput();
      // Cuts out the last line of the output, which ends in CR LF. Starting the search at size - 3
      // skips that final pair and finds the one before it. For "AB\r\nCDE\r\n", 9 bytes long, it
      // is found at 2, so the line starts at 4 and is 9 - 2 - 4 = 3 bytes long: "CDE". An earlier
      // line must exist, or the search finds nothing to count from.
      const std::string reportLine = output.substr(output.rfind("\r\n", output.size() - 3) + 2,
                                                   output.size() - output.rfind("\r\n", output.size() - 3) - 4);
      EXPECT_TRUE(hasLine(report, reportLine)) << report << "\nthe run said: " << reportLine;
      // The last line on standard error is the diagnostic; lines before it may be about other
      // things, such as dropped phrases.
      EXPECT_TRUE(hasLine(report, textLinesOf(host.standardError()).back())) << report << host.standardError();
      EXPECT_EQ("fails, changing nothing:", valueOf(report, "next event:"));
      continue;
    }
    const bool movedOn = host.standardOutput().find(testing_support::allLines) != std::string::npos;
    // Only the end is compared, because the report puts "finishes the interrupted rotation, then"
    // in front when a commit is pending.
    EXPECT_EQ(movedOn, valueOf(report, "next event:").ends_with("moves the puzzle on")) << report;
    // Without a rotation the question file does not hold the puzzle that the report calls next, so
    // there is nothing to compare.
    if (!movedOn) continue;
    std::string puzzle = host.file("/door/VEXARO.QUE");
    // Takes off the CR LF that ends the question file; the report shows the phrase without it.
    puzzle.resize(puzzle.size() - 2);
    // A phrase that is empty or all blanks has no character other than a blank, so the search
    // gives npos and the report must say "(blank)". A file of just CR LF, as an empty database
    // leaves, is such a case.
    EXPECT_EQ(puzzle.find_first_not_of(' ') == std::string::npos ? "(blank)" : puzzle, valueOf(report, "next puzzle:"));
    EXPECT_EQ(droppedByTheEvent(host.standardError()), droppedByTheCheck(report)) << report;
  }
}

// Compares the report as a whole, so its wording, the order of its parts and the absence of a
// warnings part are all fixed here. A change to the sample door's files changes the expected text
// too.
TEST(CheckDoor, TheReportOnTheSampleDoor) {
  MemoryHost host("/door");
  addDoor(host, sampleDoor());
  EXPECT_EQ(0, runEvent(host, host, "--check DOOR.CFG"));
  EXPECT_EQ(
      "configuration: /door/DOOR.CFG\n"
      "answers:       2 of 2 required (entry 13); 10 score slots (entry 7)\n"
      "next event:    moves the puzzle on\n"
      "puzzle now:    THE QUICK BROWN FOX\n"
      "next puzzle:   A Penny Saved Is A Penny Earned\n"
      "left after:    31 phrases\n"
      "dropped by the next rewrite (kept out of /door/VEXARO.DAT for good):\n"
      "  line 5 (not only letters and blanks): Don't count your chickens\n"
      "  line 11 (not only letters and blanks): Catch-22\n"
      "  line 22 (longer than 66 bytes): A PICTURE IS WORTH A THOUSAND WORDS IN EVERY LANGUAGE THAT WAS EVER SPOKEN\n"
      "  line 28 (not only letters and blanks): 2B OR NOT 2B\n"
      "re-cased by the next rewrite: 5 phrases\n"
      "writing was not tried: a full disk, say, shows only when the event writes\n",
      host.standardOutput());
  EXPECT_EQ("", host.standardError());
  expectOnlyRead(host);
}

// Unlike an agreement case, this one states the exit status and the complete standard output, so
// parts that must not appear are checked as well.
struct ReportCase {
  std::string name;
  Files door;
  std::string tail;
  int status;
  std::string report;
  std::function<void(MemoryHost&)> prepare = nullptr;
};

TEST(CheckDoor, Reports) {
  const ReportCase cases[] = {
      {"a failure while reading",
       [] {
         Files door = sampleDoor();
         door.erase("VEXARO.SCO");
         return door;
       }(),
       "DOOR.CFG", 255,
       "configuration: /door/DOOR.CFG\n"
       "next event:    fails, changing nothing:\n"
       "File not found in module VXROMAIN at address 0002:0010\n"
       "vexaro-event: /door/VEXARO.SCO: File not found\n"},
      {"no argument", sampleDoor(), "", 255,
       "next event:    fails, changing nothing:\n"
       "Bad file name or number in module VXROMAIN at address 0001:0010\n"
       "vexaro-event: no file name given\n"},
      {"entry 7, which only the score reset converts",
       sampleDoorWith({{"DOOR.CFG", configuration("40000", "2")}}), "DOOR.CFG", 255,
       "configuration: /door/DOOR.CFG\n"
       "answers:       2 of 2 required (entry 13)\n"
       "next event:    fails, changing nothing:\n"
       "Overflow in module VXROMAIN at address 0006:0021\n"
       "vexaro-event: /door/DOOR.CFG: entry 7 is not a number from -32768 to 32767\n"},
      {"a door directory no file may be made in", sampleDoor(), "DOOR.CFG", 255,
       "configuration: /door/DOOR.CFG\n"
       "answers:       2 of 2 required (entry 13); 10 score slots (entry 7)\n"
       "next event:    fails, changing nothing:\n"
       "Path/File access error in module VXROMAIN at address 0004:0010\n"
       "vexaro-event: /door: Permission denied: the event may not make files in the door directory\n",
       [](MemoryHost& host) { host.makeUnwritable("/door"); }},
      {"too few answers, and a rotation to come that fails",
       sampleDoorWith({{"DOOR.CFG", configuration("10", "3")}, {"VEXARO.DAT", "ONE\nTWO\n"}}), "DOOR.CFG", 0,
       "configuration: /door/DOOR.CFG\n"
       "answers:       2 of 3 required (entry 13); 10 score slots (entry 7)\n"
       "next event:    changes nothing (too few answers)\n"
       "puzzle now:    THE QUICK BROWN FOX\n"
       "once enough players have answered, the event fails, changing nothing:\n"
       "Bad file mode in module VXROMAIN at address 0003:0013\n"
       "vexaro-event: /door/VEXARO.DAT: lines end with LF alone; save it with CR LF line ends\n"},
      {"a door heading for trouble",
       {{"DOOR.CFG", configuration("0", "-2")},
        {"VEXARO.SCO", "A,1,Y\r\n"},
        {"VEXARO.DAT", "  \r\nONE\r\ncaf\xE9\r\nTwo\r\n\x1A" "after the mark\r\n"},
        {"VEXARO.QUE", "\r\n"}},
       "DOOR.CFG", 0,
       "configuration: /door/DOOR.CFG\n"
       "answers:       1 of -2 required (entry 13); no score slot (entry 7 is 0)\n"
       "next event:    changes nothing (the count of answers passes entry 13 without equalling it)\n"
       "puzzle now:    (blank)\n"
       "next puzzle:   (blank)\n"
       "left after:    2 phrases\n"
       "dropped by the next rewrite (kept out of /door/VEXARO.DAT for good):\n"
       "  line 3 (not only letters and blanks): caf\\xe9\n"
       "re-cased by the next rewrite: 1 phrase\n"
       "after the end-of-data mark: 16 bytes, lost at the next rewrite\n"
       "warnings:\n"
       "  the next puzzle will be blank: line 1 of the database is blank\n"
       "  only 2 phrases will be left after the next rotation, fewer than a week's worth (7)\n"
       "  entry 13 is -2: the count of answers never comes down to it, so the puzzle never moves on\n"
       "  entry 7 is 0: the score file is reset to no slot at all, so no answer can count and the puzzle never "
       "moves on\n"},
      {"an empty database and no question file",
       {{"DOOR.CFG", configuration("3", "1")}, {"VEXARO.SCO", "A,1,Y\r\n"}, {"VEXARO.DAT", ""}}, "DOOR.CFG", 0,
       "configuration: /door/DOOR.CFG\n"
       "answers:       1 of 1 required (entry 13); 3 score slots (entry 7)\n"
       "next event:    moves the puzzle on\n"
       "puzzle now:    (none: /door/VEXARO.QUE: File not found)\n"
       "next puzzle:   (blank)\n"
       "left after:    0 phrases\n"
       "warnings:\n"
       "  the next puzzle will be blank: the database is empty\n"
       "  no phrase will be left after the next rotation\n"
       "writing was not tried: a full disk, say, shows only when the event writes\n"},
      {"an interrupted commit, shown as finishing it leaves the door", sampleDoor(), "DOOR.CFG", 0,
       "pending:       a rotation an interrupted event began (/door/.vexaro-event.commit); the next event finishes "
       "it first, and this report shows the door as that leaves it\n"
       "configuration: /door/DOOR.CFG\n"
       "answers:       0 of 2 required (entry 13); 10 score slots (entry 7)\n"
       "next event:    finishes the interrupted rotation, then changes nothing (too few answers)\n"
       "puzzle now:    A Penny Saved Is A Penny Earned\n"
       "next puzzle:   BETTER LATE THAN NEVER\n"
       "left after:    30 phrases\n"
       "writing was not tried: a full disk, say, shows only when the event writes\n",
       interruptedCommit},
      {"a commit record that cannot be trusted", sampleDoor(), "DOOR.CFG", 255,
       "next event:    fails, changing nothing:\n"
       "Path/File access error in module VXROMAIN at address 0000:0050\n"
       "vexaro-event: /door/.vexaro-event.commit: not a commit record this event could have written (a link, a "
       "second name, writable by others, or made by a user who could not replace the door files); nothing was "
       "changed: look at the door files, then remove it\n",
       [](MemoryHost& host) {
         // The same interrupted door as in the case before gives 255 once its record belongs to
         // another user, and the report then stops at the failure: no pending line and no
         // configuration line.
         interruptedCommit(host);
         host.makeForeign("/door/.vexaro-event.commit");
       }},
      {"leftovers of an event stopped before its commit", sampleDoorWith({{"DOOR.CFG", configuration("10", "3")}}),
       "DOOR.CFG", 0,
       "leftovers:     /door/.VEXARO.DAT.new, /door/.VEXARO.SCO.new (the next event removes them)\n"
       "configuration: /door/DOOR.CFG\n"
       "answers:       2 of 3 required (entry 13); 10 score slots (entry 7)\n"
       "next event:    changes nothing (too few answers)\n"
       "puzzle now:    THE QUICK BROWN FOX\n"
       "next puzzle:   A Penny Saved Is A Penny Earned\n"
       "left after:    31 phrases\n"
       "dropped by the next rewrite (kept out of /door/VEXARO.DAT for good):\n"
       "  line 5 (not only letters and blanks): Don't count your chickens\n"
       "  line 11 (not only letters and blanks): Catch-22\n"
       "  line 22 (longer than 66 bytes): A PICTURE IS WORTH A THOUSAND WORDS IN EVERY LANGUAGE THAT WAS EVER SPOKEN\n"
       "  line 28 (not only letters and blanks): 2B OR NOT 2B\n"
       "re-cased by the next rewrite: 5 phrases\n"
       "writing was not tried: a full disk, say, shows only when the event writes\n",
       [](MemoryHost& host) {
         // Prepared files without a commit record are only leftovers. Their half-written bytes
         // must not show in the report, whose next puzzle still comes from VEXARO.DAT itself.
         host.addFile("/door/.VEXARO.DAT.new", "HALF\r\n");
         host.addFile("/door/.VEXARO.SCO.new", "HALF\r\n");
       }},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryHost host("/door");
    addDoor(host, c.door);
    if (c.prepare) c.prepare(host);
    // The check gets a copy, so that the original stays as the reference for the comparison of
    // files at the end.
    MemoryHost checking = host;
    EXPECT_EQ(c.status, runEvent(checking, checking, "--check " + c.tail));
    EXPECT_EQ(c.report, checking.standardOutput());
    EXPECT_EQ("", checking.standardError());
    EXPECT_EQ(host.files(), checking.files());
  }
}

// Changes the score file each time it is opened, `times` times, after the
// open: what that open reads is the old file, what the next reads the new.
class ChangingScores final : public platform::FileHostWrapper {
 public:
  // The same host is passed to the wrapper, which serves the calls, and kept here under its own
  // type, because adding and reading back whole files is not part of the wrapped interface. It
  // must outlive this object.
  ChangingScores(platform::MemoryFileHost& memory, int times)
      : FileHostWrapper(memory), memory_(memory), times_(times) {}
  platform::HostResult openForReading(const platform::HostName& name, platform::OpenedFile& file) override {
    const platform::HostResult opened = inner().openForReading(name, file);
    // Opens of other files pass through without using up a change.
    if (name.path == "/door/VEXARO.SCO" && times_ > 0) {
      --times_;
      const std::string scores = memory_.file(name.path);
      // The added slot is marked N, so the file grows at each change while the count of answers
      // stays the same. Any difference in the result thus comes from the change itself and not
      // from another tally.
      memory_.addFile(name.path, scores + ".............................., 0 ,N\r\n");
    }
    return opened;
  }

 private:
  platform::MemoryFileHost& memory_;
  // The changes still to make; at 0 the wrapper only passes calls on.
  int times_;
};

TEST(CheckDoor, AFileThatChangesWhileItIsReadIsReadAgain) {
  // Three answers are required and the sample has two, so the tally never reaches its goal and has
  // to read the score file to its end. That makes a change to the file matter.
  const Files door = sampleDoorWith({{"DOOR.CFG", configuration("10", "3")}});
  {
    MemoryHost host("/door");
    host.setRegularFiles(true);
    addDoor(host, door);
    // One change spoils the first reading and leaves the second undisturbed.
    ChangingScores changing(host, 1);
    // Called directly, since the file host and the terminal are different objects here; the tail
    // therefore comes without "--check".
    EXPECT_EQ(0, checkDoor(changing, host, "DOOR.CFG"));
    EXPECT_EQ("changes nothing (too few answers)", valueOf(host.standardOutput(), "next event:"));
    EXPECT_EQ(std::string::npos, host.standardOutput().find("changed while read")) << "the second reading holds";
  }
  {
    MemoryHost host("/door");
    host.setRegularFiles(true);
    addDoor(host, door);
    // Far more changes than there are readings, so each of the three is spoiled and the check has
    // to give up.
    ChangingScores changing(host, 100);
    EXPECT_EQ(troubleStatus, checkDoor(changing, host, "DOOR.CFG"));
    EXPECT_TRUE(hasLine(host.standardOutput(),
                        "changed while read: /door/VEXARO.SCO, at each of 3 readings; the door is in use: check again "
                        "later"))
        << host.standardOutput();
  }
  {
    // A file the tally stopped reading part way may change behind what it read.
    MemoryHost host("/door");
    host.setRegularFiles(true);
    addDoor(host, sampleDoor());
    ChangingScores changing(host, 100);
    // The sample door requires two answers and has them, so the tally can stop before the end of
    // the file. The same 100 changes then do no harm, and the check succeeds.
    EXPECT_EQ(0, checkDoor(changing, host, "DOOR.CFG"));
    EXPECT_EQ(std::string::npos, host.standardOutput().find("changed while read"));
  }
}

TEST(CheckDoor, AReportThatCannotBeWrittenFails) {
  MemoryHost host("/door");
  addDoor(host, sampleDoor());
  host.refuseStandardOutput();
  // The same door gives 0 when the report can be written, so the status here comes from the
  // refused output alone.
  EXPECT_EQ(troubleStatus, runEvent(host, host, "--check DOOR.CFG"));
  expectOnlyRead(host);
}

TEST(CheckDoor, TheCheckIsTheTailThatBeginsWithIt) {
  MemoryHost host("/door");
  addDoor(host, sampleDoor());
  // Two blanks and a name in small letters: the tail after "--check" is read as a run reads its
  // own, and the report shows the name in capitals.
  EXPECT_EQ(0, runEvent(host, host, "--check  door.cfg"));
  EXPECT_EQ("/door/DOOR.CFG", valueOf(host.standardOutput(), "configuration:"));
  EXPECT_EQ(std::string::npos, host.standardOutput().find("VEXAROGLYF")) << "no banner, no console lines";
  EXPECT_FALSE(host.breakSignalsIgnored()) << "the terminal is left as it is";
  expectOnlyRead(host);
}

}  // namespace
}  // namespace vexaro::event
