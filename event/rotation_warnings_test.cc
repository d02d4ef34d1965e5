// SPDX-License-Identifier: MIT
#include "event/rotation_warnings.h"

#include <gtest/gtest.h>

#include "event/event_run.h"
#include "platform/testing/memory_host.h"
#include "tests/support/console_lines.h"

namespace vexaro::event {
namespace {

using platform::MemoryHost;

// Seven phrases the rewrite keeps as they are: a week's worth.
const std::string aWeek = "ONE\r\nTWO\r\nTHREE\r\nFOUR\r\nFIVE\r\nSIX\r\nSEVEN\r\n";

// Checks what an event writes on standard error about phrases it lost and trouble ahead for the
// door. Each row of the table describes a small door; the test builds it in memory, runs the whole
// event on it and compares standard error with the expected lines, so wording, order and line
// numbers are all fixed. Two smaller tests cover a run that fails before its rotation is committed
// and the words for each reason a phrase is dropped.
struct WarningCase {
  std::string name;
  // Entry 7 of the configuration, kept as text like entry 13 below, since both are written into
  // the file as they stand.
  std::string slots;
  std::string required;
  std::string scoreFile;
  // The raw bytes of VEXARO.DAT. Its first line becomes the new puzzle, so a row with "Q" before
  // aWeek still has seven phrases left and no warning about running out.
  std::string database;
  std::string warnings;  // each line after "vexaro-event: "
};

TEST(RotationWarnings, ANormalEndThatMovedThePuzzleOnSaysWhatWasLostAndNothingElse) {
  // One byte over the limit of 66, so the shortest phrase that is too long.
  const std::string tooLong(67, 'a');
  const WarningCase cases[] = {
      {"nothing lost", "2", "1", "A,1,Y\r\n", "Puzzle\r\n" + aWeek, ""},
      {"dropped phrases, their text as read and escaped", "2", "1", "A,1,Y\r\n",
       "Q\r\nit's\r\n" + aWeek + "caf\xE9 au lait\r\ntab\there\r\nA\nB\r\n" + tooLong + "\r\n" + std::string(67, '2') +
           "\r\nmixed Case\r\n",
       "/door/VEXARO.DAT: line 2 dropped (not only letters and blanks): it's\n"
       "/door/VEXARO.DAT: line 10 dropped (not only letters and blanks): caf\\xe9 au lait\n"
       "/door/VEXARO.DAT: line 11 dropped (not only letters and blanks): tab\\x09here\n"
       "/door/VEXARO.DAT: line 12 dropped (not only letters and blanks): A\\x0aB\n"
       "/door/VEXARO.DAT: line 13 dropped (longer than 66 bytes): " + tooLong + "\n"
       "/door/VEXARO.DAT: line 14 dropped (longer than 66 bytes and not only letters and blanks): " +
           std::string(67, '2') + "\n"},
      {"bytes after the end-of-data mark", "2", "1", "A,1,Y\r\n",
       "Q\r\n" + aWeek + "\x1A" "LOST PHRASE\r\n",
       "/door/VEXARO.DAT: 13 bytes after the end-of-data mark (Ctrl-Z) dropped\n"},
      {"one byte after the mark", "2", "1", "A,1,Y\r\n", "Q\r\n" + aWeek + "\x1A\x1A",
       "/door/VEXARO.DAT: 1 byte after the end-of-data mark (Ctrl-Z) dropped\n"},
      {"a mark at the very end loses nothing", "2", "1", "A,1,Y\r\n", "Q\r\n" + aWeek + "\x1A", ""},
      {"an empty database", "2", "1", "A,1,Y\r\n", "",
       "/door/VEXARO.QUE: the new puzzle is blank: the database was empty\n"
       "/door/VEXARO.DAT: no phrase is left for the next puzzle\n"},
      {"a blank first line", "2", "1", "A,1,Y\r\n", "   \r\n" + aWeek,
       "/door/VEXARO.QUE: the new puzzle is blank: line 1 of the database was blank\n"},
      {"the last phrase", "2", "1", "A,1,Y\r\n", "LAST\r\n",
       "/door/VEXARO.DAT: no phrase is left for the next puzzle\n"},
      {"fewer than a week's worth", "2", "1", "A,1,Y\r\n", "Q\r\nONE\r\nTWO\r\nTHREE\r\n",
       "/door/VEXARO.DAT: only 3 phrases are left, fewer than a week's worth (7)\n"},
      {"six left", "2", "1", "A,1,Y\r\n", "Q\r\nONE\r\nTWO\r\nTHREE\r\nFOUR\r\nFIVE\r\nSIX\r\n",
       "/door/VEXARO.DAT: only 6 phrases are left, fewer than a week's worth (7)\n"},
      {"entry 13 of 0", "2", "0", "A,1,N\r\n", "Q\r\n" + aWeek,
       "/door/DOOR.CFG: entry 13 is 0: the puzzle moves on at every event whose first score record is unanswered, "
       "and never while it is answered\n"},
      {"entry 13 above the slots of entry 7", "2", "3", "A,1,Y\r\nB,1,Y\r\nC,1,Y\r\n", "Q\r\n" + aWeek,
       "/door/DOOR.CFG: entry 13 is 3, more answers than the 2 score slots of entry 7 can hold: the puzzle never "
       "moves on\n"},
      {"entry 13 equal to the slots", "3", "3", "A,1,Y\r\nB,1,Y\r\nC,1,Y\r\n", "Q\r\n" + aWeek, ""},
      {"entry 7 of 0", "0", "1", "A,1,Y\r\n", "Q\r\n" + aWeek,
       "/door/DOOR.CFG: entry 7 is 0: the score file is reset to no slot at all, so no answer can count and the "
       "puzzle never moves on\n"},
      {"all at once, in this order", "-1", "0", "A,1,N\r\n", "\r\nx1\r\n\x1A",
       "/door/VEXARO.DAT: line 2 dropped (not only letters and blanks): x1\n"
       "/door/VEXARO.QUE: the new puzzle is blank: line 1 of the database was blank\n"
       "/door/VEXARO.DAT: no phrase is left for the next puzzle\n"
       "/door/DOOR.CFG: entry 13 is 0: the puzzle moves on at every event whose first score record is unanswered, "
       "and never while it is answered\n"
       "/door/DOOR.CFG: entry 7 is -1: the score file is reset to no slot at all, so no answer can count and the "
       "puzzle never moves on\n"},
      {"too few answers say nothing, whatever the door holds", "0", "2", "A,1,Y\r\n", "\r\nx1\r\n\x1A" "after", ""},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryHost host("/door");
    std::string config;
    for (int line = 1; line <= 13; ++line) config += (line == 7 ? c.slots : line == 13 ? c.required : "x") + "\r\n";
    host.addFile("/door/DOOR.CFG", config);
    host.addFile("/door/VEXARO.SCO", c.scoreFile);
    host.addFile("/door/VEXARO.DAT", c.database);
    host.addFile("/door/VEXARO.QUE", "OLD\r\n");
    // Status 0 holds for the row that does not rotate as well: too few answers is a normal end.
    EXPECT_EQ(0, runEvent(host, host, "DOOR.CFG"));
    std::string expected;
    // Puts the program's name before each expected line. With "a\nb\n" the first pass copies "a\n"
    // from 0, the second "b\n" from 2, and 4 ends the loop. Every line in a row must end with LF:
    // without one, find gives npos, adding 1 wraps to 0, and the loop starts over without end.
    for (std::size_t at = 0; at < c.warnings.size(); at = c.warnings.find('\n', at) + 1) {
      expected += "vexaro-event: " + c.warnings.substr(at, c.warnings.find('\n', at) + 1 - at);
    }
    EXPECT_EQ(expected, host.standardError());
    // Rows that expect warnings have all rotated, so their console shows the full set of lines. An
    // empty expectation may also mean that the puzzle stayed, so the console is not compared
    // there.
    if (!expected.empty()) {
      EXPECT_EQ(testing_support::allLines, host.standardOutput()) << "the console stays as it is";
    }
  }
}

TEST(RotationWarnings, AFailedRunWritesItsDiagnosticLineAlone) {
  // The rotation would drop a phrase, but its commit never comes.
  MemoryHost host("/door");
  std::string config;
  // Entry 7 is 40000, above the largest value of 32767, and fails the run. Entry 13 is 1 and the
  // score file has one answer, so too few answers cannot be why the puzzle stays.
  for (int line = 1; line <= 13; ++line) config += (line == 7 ? "40000" : "1") + std::string("\r\n");
  host.addFile("/door/DOOR.CFG", config);
  host.addFile("/door/VEXARO.SCO", "A,1,Y\r\n");
  host.addFile("/door/VEXARO.DAT", "Q\r\nit's\r\n");
  EXPECT_EQ(255, runEvent(host, host, "DOOR.CFG"));
  // The comparison is with the whole stream, so a line about "it's" would fail it: a phrase is
  // reported as dropped only once the rotation is made.
  EXPECT_EQ("vexaro-event: /door/DOOR.CFG: entry 7 is not a number from -32768 to 32767\n", host.standardError());
}

TEST(DroppedBecause, EachFateThatDropsHasItsWords) {
  EXPECT_EQ("not only letters and blanks", droppedBecause(doorfiles::PhraseFate::notOnlyLetters));
  EXPECT_EQ("longer than 66 bytes", droppedBecause(doorfiles::PhraseFate::tooLong));
  // A phrase with both faults has a fate of its own, and its words name the length first.
  EXPECT_EQ("longer than 66 bytes and not only letters and blanks",
            droppedBecause(doorfiles::PhraseFate::tooLongAndNotOnlyLetters));
}

}  // namespace
}  // namespace vexaro::event
