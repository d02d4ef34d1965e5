// SPDX-License-Identifier: MIT
#include "event/console.h"

#include <gtest/gtest.h>

#include "platform/testing/memory_terminal.h"

namespace vexaro::event {
namespace {

using platform::MemoryTerminal;
using platform::ScreenGeometry;

// A console started on a screen of the given size. The host is set up before the console is built,
// because the console asks it in its constructor whether the output is a terminal. The console
// keeps a reference to the host, so `host` has to stay declared first.
struct OnScreen {
  explicit OnScreen(ScreenGeometry geometry) : host(withScreen(geometry)), console(host) { console.start(); }
  static MemoryTerminal withScreen(ScreenGeometry geometry) {
    MemoryTerminal screen;
    screen.setScreen(geometry);
    return screen;
  }
  MemoryTerminal host;
  Console console;
};

// 300 bytes would start or fill rows on a screen; here they pass through whole, and start and
// finish add nothing of their own.
TEST(Console, RedirectedOutputIsTheBytesAndCrLf) {
  MemoryTerminal host;
  Console console(host);
  console.start();
  console.writeItem(std::string(300, 'x'));
  console.endLine();
  console.finish();
  EXPECT_EQ(std::string(300, 'x') + "\r\n", host.standardOutput());
}

TEST(Console, StartedOnTheLastRowTheUsableRowsMoveUpFirst) {
  // The geometry is columns, rows, cursor row, cursor column. Row 5 of 5 is never used, so the
  // cursor goes to row 4 and a line feed there scrolls the rows up. "ABC" takes columns 3 to 5 and
  // "12345" columns 6 to 10, which leaves no room for "X".
  OnScreen s({10, 5, 5, 3});
  s.console.writeItem("ABC");    // fits the 8 columns left: stays on the row
  s.console.writeItem("12345");  // exactly fills the row
  s.console.writeItem("X");      // no room left: a new row first
  s.console.endLine();
  s.console.finish();
  EXPECT_EQ("<rows 1-4><at 4,1>\n<at 4,3>ABC12345\r\nX\r\n<rows 0-0><at 4,1>", s.host.standardOutput());
}

TEST(Console, ATextLongerThanTheRoomLeftStartsANewRow) {
  // From column 6 of 10 there are 10 - 6 + 1 = 5 columns left, one too few for six bytes. The text
  // is not split but moves whole to row 4 and ends with the cursor at column 7.
  OnScreen s({10, 25, 3, 6});
  s.console.writeItem("123456");  // 5 columns left
  s.console.finish();
  EXPECT_EQ("<rows 1-24><at 3,6>\r\n123456<rows 0-0><at 4,7>", s.host.standardOutput());
}

TEST(Console, TextsOf256BytesOrMoreAlwaysStartANewRow) {
  // 399 columns are left from column 2 of 400, so the 256 bytes would fit; the new row comes from
  // their length alone.
  OnScreen s({400, 25, 1, 2});
  s.console.writeItem(std::string(256, 'x'));
  s.console.finish();
  EXPECT_EQ("<rows 1-24><at 1,2>\r\n" + std::string(256, 'x') + "<rows 0-0><at 2,257>", s.host.standardOutput());
}

TEST(Console, CharactersPastTheWidthGoToTheNextRow) {
  // The text starts in column 1, so no new row comes before it, and it is cut at every fourth
  // byte. "WXYZ" fills its row exactly, but the next row starts only when something more is
  // written: endLine then gives one line end and no blank row.
  OnScreen s({4, 25, 1, 1});
  s.console.writeItem("ABCDEFGHIJ");
  s.console.endLine();
  s.console.writeItem("WXYZ");
  s.console.endLine();
  s.console.finish();
  EXPECT_EQ("<rows 1-24><at 1,1>ABCD\r\nEFGH\r\nIJ\r\nWXYZ\r\n<rows 0-0><at 5,1>", s.host.standardOutput());
}

TEST(Console, TheCursorNeverLeavesTheUsableRows) {
  // Of three rows only 1 and 2 are used. The cursor row stops at 2 while later line ends scroll,
  // so finish puts the cursor at row 2 and not at row 6.
  OnScreen s({10, 3, 1, 1});
  for (int line = 0; line < 5; ++line) {
    s.console.writeItem("L");
    s.console.endLine();
  }
  s.console.finish();
  EXPECT_EQ("<rows 1-2><at 1,1>L\r\nL\r\nL\r\nL\r\nL\r\n<rows 0-0><at 2,1>", s.host.standardOutput());
}

// `journal` says whether standard error is the journal's stream; `written` is everything expected
// on it.
struct StandardErrorLinesCase {
  bool journal;
  JournalPriority priority;
  std::string_view lines;
  std::string_view written;
};
// The prefix belongs to a line, not to a call: two lines get two, a line holding only LF gets one,
// and an empty text gets none, since it starts no line.
constexpr StandardErrorLinesCase standardErrorLinesCases[] = {
    {false, JournalPriority::error, "vexaro-event: a\n", "vexaro-event: a\n"},
    {false, JournalPriority::warning, "vexaro-event: a\nvexaro-event: b\n", "vexaro-event: a\nvexaro-event: b\n"},
    {true, JournalPriority::error, "vexaro-event: a\n", "<3>vexaro-event: a\n"},
    {true, JournalPriority::warning, "vexaro-event: a\nvexaro-event: b\n", "<4>vexaro-event: a\n<4>vexaro-event: b\n"},
    {true, JournalPriority::notice, "vexaro-event: a\n", "<5>vexaro-event: a\n"},
    // The start of a line whose rest follows in pieces.
    {true, JournalPriority::error, "vexaro-event: ", "<3>vexaro-event: "},
    {true, JournalPriority::warning, "a\nb", "<4>a\n<4>b"},
    {true, JournalPriority::warning, "\n", "<4>\n"},
    {true, JournalPriority::warning, "", ""},
};

TEST(StandardErrorLines, OnTheJournalsStreamEachLineBeginsWithItsPriority) {
  for (const StandardErrorLinesCase& c : standardErrorLinesCases) {
    SCOPED_TRACE(std::string(c.lines) + (c.journal ? " (journal)" : ""));
    MemoryTerminal host;
    // Standard output being the journal's says nothing of standard error.
    host.setJournalStreams({.output = true, .error = c.journal});
    writeStandardErrorLines(host, c.priority, c.lines);
    EXPECT_EQ(c.written, host.standardError());
    EXPECT_EQ("", host.standardOutput());
  }
}

TEST(EmptyLine, IsCrLfButOnTheJournalsStream) {
  const std::pair<bool, std::string_view> cases[] = {{false, "\r\n"}, {true, "\n"}};
  for (const auto& [journal, written] : cases) {
    SCOPED_TRACE(journal);
    MemoryTerminal host;
    // Standard error is given the opposite answer, so asking about the wrong stream would turn
    // both results round.
    host.setJournalStreams({.output = journal, .error = !journal});
    writeEmptyLine(host);
    EXPECT_EQ(written, host.standardOutput());
  }
}

}  // namespace
}  // namespace vexaro::event
