// SPDX-License-Identifier: MIT
// The Windows terminal against a console double: a screen buffer with a
// window onto it, console modes, virtual-terminal processing as the Windows
// console documents it, and the console's input records. Wine's console shows
// the sequences as text and keeps a screen of its own, so this is where the
// code that drives a real Windows console runs in a test.
#include "platform/windows_terminal.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "event/event_run.h"
#include "platform/testing/memory_file_host.h"
#include "tests/support/console_lines.h"
#include "tests/support/door_files.h"

namespace vexaro::platform {
namespace {

using Rows = std::vector<std::string>;

// A console as the Windows documentation describes it: WriteFile moves the
// cursor and scrolls; with ENABLE_VIRTUAL_TERMINAL_PROCESSING it takes the
// sequences the terminal uses (DECSTBM margins of the window, which home the
// cursor as on a VT100; DECSC and DECRC); writing a row's last column moves
// to the next row at once, unless DISABLE_NEWLINE_AUTO_RETURN makes it wait
// for the next character; a line feed on the bottom margin scrolls the
// margins' rows, and on the window's last row the window's. Anything else
// the terminal writes is recorded as unexpected.
class ConsoleDouble final : public ConsoleCalls {
 public:
  // A buffer `bufferRows` high, `columns` wide, of which rows windowTop..
  // windowTop+windowRows-1 show.
  ConsoleDouble(int columns, int windowRows, int windowTop = 0, int bufferRows = 300)
      : columns_(columns),
        windowRows_(windowRows),
        windowTop_(windowTop),
        cells_(static_cast<std::size_t>(bufferRows), std::string(static_cast<std::size_t>(columns), ' ')) {
    cursorY_ = windowTop;
  }

  // What the user sees: the window's rows, trailing blanks removed.
  Rows window() const {
    Rows rows;
    for (int row = 0; row < windowRows_; ++row) {
      std::string text = cells_[static_cast<std::size_t>(windowTop_ + row)];
      while (!text.empty() && text.back() == ' ') text.pop_back();
      rows.push_back(text);
    }
    return rows;
  }
  // The cursor in the window, row and column counted from 1.
  std::pair<int, int> cursor() const { return {cursorY_ - windowTop_ + 1, cursorX_ + 1}; }
  // Puts text on a window row (counted from 1), as earlier output left it.
  void show(int row, const std::string& text) {
    cells_[static_cast<std::size_t>(windowTop_ + row - 1)].replace(0, text.size(), text);
  }
  void placeCursor(int row, int column) {
    cursorY_ = windowTop_ + row - 1;
    cursorX_ = column - 1;
  }

  bool takesVirtualTerminal = true;  // false: a console before Windows 10
  bool showsSequences = false;       // Wine's
  bool interactive = true;
  UINT codePage = 437;
  bool standardStreamsAreConsoles[3] = {true, true, true};  // input, output, error
  DWORD inputMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  DWORD outputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  bool marginsSet = false;
  std::string unexpected;               // sequences the console would not know, or calls it would not take
  std::string errorBytes;               // standard error, redirected
  std::wstring errorText;               // standard error, a console
  std::deque<INPUT_RECORD> typedAhead;  // in the input buffer before the wait
  std::deque<INPUT_RECORD> typedWhileWaiting;
  int flushes = 0;
  int reads = 0;
  DWORD modeWhileReading = 0;

  bool isConsole(DWORD stream) override { return standardStreamsAreConsoles[indexOf(stream)]; }
  bool getMode(DWORD stream, DWORD& mode) override {
    if (!isConsole(stream) || stream == STD_ERROR_HANDLE) return false;
    mode = stream == STD_INPUT_HANDLE ? inputMode : outputMode;
    return true;
  }
  bool setMode(DWORD stream, DWORD mode) override {
    if (!isConsole(stream)) return false;
    if (stream == STD_INPUT_HANDLE) {
      inputMode = mode;
      return true;
    }
    if (!takesVirtualTerminal && (mode & (ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN)) != 0) {
      return false;  // ERROR_INVALID_PARAMETER, as Windows 7 and 8 answer
    }
    outputMode = mode;
    return true;
  }
  bool screenBufferInfo(CONSOLE_SCREEN_BUFFER_INFO& info) override {
    info = {};
    info.dwSize = {static_cast<SHORT>(columns_), static_cast<SHORT>(cells_.size())};
    info.dwCursorPosition = {static_cast<SHORT>(cursorX_), static_cast<SHORT>(cursorY_)};
    info.srWindow = {0, static_cast<SHORT>(windowTop_), static_cast<SHORT>(columns_ - 1),
                     static_cast<SHORT>(windowTop_ + windowRows_ - 1)};
    return isConsole(STD_OUTPUT_HANDLE);
  }
  void setCursorPosition(COORD position) override {
    if (position.X < 0 || position.X >= columns_ || position.Y < 0 || position.Y >= static_cast<int>(cells_.size())) {
      unexpected += "<cursor outside the buffer>";
      return;
    }
    cursorX_ = position.X;
    cursorY_ = position.Y;
    wrapPending_ = false;
  }
  DWORD write(DWORD stream, std::string_view bytes) override {
    if (stream == STD_ERROR_HANDLE) {
      errorBytes.append(bytes);
      return static_cast<DWORD>(bytes.size());
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      const char byte = bytes[at];
      if (byte == '\033' && (outputMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        at = sequence(bytes, at);
      } else if (byte == '\r') {
        cursorX_ = 0;
        wrapPending_ = false;
      } else if (byte == '\n') {
        wrapPending_ = false;
        lineFeed();
      } else {
        put(byte);
      }
    }
    return static_cast<DWORD>(bytes.size());
  }
  bool writeWide(DWORD stream, std::wstring_view text) override {
    if (stream != STD_ERROR_HANDLE || !isConsole(stream)) unexpected += "<wide text not to a console's standard error>";
    errorText.append(text);
    return true;
  }
  bool readInput(INPUT_RECORD& record) override {
    modeWhileReading = inputMode;
    ++reads;
    if (typedAhead.empty()) typedAhead.swap(typedWhileWaiting);
    if (typedAhead.empty()) {
      unexpected += "<a read that would wait for ever>";
      return false;
    }
    record = typedAhead.front();
    typedAhead.pop_front();
    return true;
  }
  void flushInput() override {
    ++flushes;
    typedAhead.clear();
  }
  void pause(DWORD) override {}
  UINT outputCodePage() override { return isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE) ? codePage : 0; }
  bool showsSequencesAsText() override { return showsSequences; }
  bool windowStationIsInteractive() override { return interactive; }

 private:
  static std::size_t indexOf(DWORD stream) {
    return stream == STD_INPUT_HANDLE ? 0 : stream == STD_OUTPUT_HANDLE ? 1 : 2;
  }
  int windowBottom() const { return windowTop_ + windowRows_ - 1; }

  // The sequence that starts at `at`; where it ends.
  std::size_t sequence(std::string_view bytes, std::size_t at) {
    if (at + 1 < bytes.size() && (bytes[at + 1] == '7' || bytes[at + 1] == '8')) {
      if (bytes[at + 1] == '7') {
        savedX_ = cursorX_;
        savedY_ = cursorY_;
      } else {
        cursorX_ = savedX_;
        cursorY_ = savedY_;
        wrapPending_ = false;
      }
      return at + 1;
    }
    std::size_t end = at + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
    const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[' || end >= bytes.size() || bytes[end] != 'r') {
      unexpected += "<" + std::string(bytes.substr(at + 1, end - at)) + ">";
      return end;
    }
    if (parameters.empty()) {
      marginsSet = false;
    } else {
      const std::size_t semicolon = parameters.find(';');
      marginTop_ = std::stoi(std::string(parameters.substr(0, semicolon)));
      marginBottom_ = std::stoi(std::string(parameters.substr(semicolon + 1)));
      marginsSet = marginTop_ >= 1 && marginTop_ < marginBottom_ && marginBottom_ <= windowRows_;
      if (!marginsSet) unexpected += "<margins outside the window>";
    }
    cursorX_ = 0;
    cursorY_ = windowTop_;
    wrapPending_ = false;
    return end;
  }

  void put(char byte) {
    if (wrapPending_) {
      cursorX_ = 0;
      wrapPending_ = false;
      lineFeed();
    }
    cells_[static_cast<std::size_t>(cursorY_)][static_cast<std::size_t>(cursorX_)] = byte;
    if (cursorX_ < columns_ - 1) {
      ++cursorX_;
    } else if ((outputMode & DISABLE_NEWLINE_AUTO_RETURN) != 0) {
      wrapPending_ = true;
    } else {
      cursorX_ = 0;
      lineFeed();
    }
  }

  void lineFeed() {
    if (marginsSet && cursorY_ == windowTop_ + marginBottom_ - 1) {
      scrollUp(windowTop_ + marginTop_ - 1, cursorY_);
    } else if (cursorY_ == windowBottom()) {
      scrollUp(windowTop_, cursorY_);
    } else {
      ++cursorY_;
    }
  }
  void scrollUp(int top, int bottom) {
    for (int row = top; row < bottom; ++row) {
      cells_[static_cast<std::size_t>(row)] = cells_[static_cast<std::size_t>(row + 1)];
    }
    cells_[static_cast<std::size_t>(bottom)] = std::string(static_cast<std::size_t>(columns_), ' ');
  }

  int columns_;
  int windowRows_;
  int windowTop_;
  std::vector<std::string> cells_;
  int cursorX_ = 0;
  int cursorY_ = 0;
  bool wrapPending_ = false;
  int marginTop_ = 0;
  int marginBottom_ = 0;
  int savedX_ = 0;
  int savedY_ = 0;
};

INPUT_RECORD keyRecord(WORD virtualKey, bool down, wchar_t character = 0) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  return record;
}

// The sample door, in memory.
MemoryFileHost sampleDoor() {
  MemoryFileHost door("/door");
  for (const auto& [name, bytes] : testing_support::snapshotOf(testing_support::sampleDoor())) {
    door.addFile("/door/" + name, bytes);
  }
  return door;
}

// A door whose entry 13 overflows: the run fails in its first phase.
MemoryFileHost failingDoor() {
  MemoryFileHost door("/door");
  door.addFile("/door/DOOR.CFG", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n10\r\n8\r\n9\r\n10\r\n11\r\n12\r\n40000\r\n");
  return door;
}

Rows linesThenEmpty(int count, std::size_t rows) {
  Rows lines = testing_support::lineRows(count);
  lines.resize(rows);
  return lines;
}

TEST(WindowsConsole, AFullRunStartedOnTheLastRowLeavesThatRowFreeAndGivesTheScreenBack) {
  // The window shows rows 100 to 109 of the buffer, as a console that has
  // scrolled does; earlier output fills the rows above the cursor.
  ConsoleDouble console(40, 10, 100);
  for (int row = 1; row <= 9; ++row) console.show(row, "earlier " + std::to_string(row));
  console.placeCursor(10, 1);
  const DWORD inputMode = console.inputMode;
  const DWORD outputMode = console.outputMode;
  MemoryFileHost door = sampleDoor();
  {
    WindowsTerminal terminal(console);
    ASSERT_EQ(0, event::runEvent(door, terminal, "DOOR.CFG"));
  }
  // The usable rows moved up by one first, then scrolled by each line.
  Rows expected = {"earlier 9"};
  for (const std::string& line : testing_support::lineRows(7)) expected.push_back(line);
  expected.insert(expected.end(), {"", ""});
  EXPECT_EQ(expected, console.window());
  EXPECT_EQ(std::make_pair(9, 1), console.cursor()) << "the prompt goes right below the last line";
  EXPECT_FALSE(console.marginsSet) << "the whole window scrolls again";
  EXPECT_EQ(inputMode, console.inputMode);
  EXPECT_EQ(outputMode, console.outputMode);
  EXPECT_EQ("", console.unexpected);
}

TEST(WindowsConsole, LongLinesWrapAndScrollingNeverTouchesTheLastRow) {
  ConsoleDouble console(20, 6, 40);
  console.show(6, "LAST ROW");
  console.placeCursor(1, 1);
  MemoryFileHost door = sampleDoor();
  {
    WindowsTerminal terminal(console);
    ASSERT_EQ(0, event::runEvent(door, terminal, "DOOR.CFG"));
  }
  // "Resetting Hi Score F" fills its row exactly: the next row starts with
  // the rest, with no empty row between.
  EXPECT_EQ((Rows{"e", "Rewriting Database", "Resetting Hi Score F", "ile", "", "LAST ROW"}), console.window());
  EXPECT_EQ(std::make_pair(5, 1), console.cursor());
  EXPECT_EQ("", console.unexpected);
}

struct PlainConsoleCase {
  const char* name;
  bool takesVirtualTerminal;
  bool showsSequences;
};

TEST(WindowsConsole, AConsoleThatCannotKeepARowGetsPlainLines) {
  const PlainConsoleCase cases[] = {
      {"before Windows 10: no virtual-terminal processing", false, false},
      {"Wine: the sequences would show as text", true, true},
  };
  for (const PlainConsoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleDouble console(40, 10);
    console.takesVirtualTerminal = c.takesVirtualTerminal;
    console.showsSequences = c.showsSequences;
    const DWORD outputMode = console.outputMode;
    MemoryFileHost door = sampleDoor();
    {
      WindowsTerminal terminal(console);
      ASSERT_EQ(0, event::runEvent(door, terminal, "DOOR.CFG"));
    }
    EXPECT_EQ(linesThenEmpty(7, 10), console.window());
    EXPECT_EQ(std::make_pair(8, 1), console.cursor());
    EXPECT_EQ(outputMode, console.outputMode);
    EXPECT_FALSE(console.marginsSet);
    EXPECT_EQ("", console.unexpected);
  }
}

TEST(WindowsConsole, AFailureWaitsForOneKeyTypedAfterTheLine) {
  ConsoleDouble console(60, 10);
  const DWORD inputMode = console.inputMode;
  console.typedAhead = {keyRecord('X', true, L'x'), keyRecord('X', false, L'x')};
  // Shift alone is no key, nor is a key let go.
  console.typedWhileWaiting = {keyRecord(VK_SHIFT, true), keyRecord(VK_SHIFT, false), keyRecord('A', false, L'a'),
                               keyRecord(VK_RIGHT, true), keyRecord('B', true, L'b')};
  MemoryFileHost door = failingDoor();
  {
    WindowsTerminal terminal(console);
    EXPECT_EQ(255, event::runEvent(door, terminal, "DOOR.CFG"));
  }
  Rows expected = testing_support::lineRows(2);
  for (const char* row :
       {"", "Overflow in module VXROMAIN at address 0001:0021", "", "Hit any key to return to system"}) {
    expected.push_back(row);
  }
  expected.resize(10);
  EXPECT_EQ(expected, console.window());
  EXPECT_EQ(4, console.reads) << "the key typed ahead was thrown away, and the right arrow ended the wait";
  EXPECT_EQ(2, console.flushes);
  EXPECT_TRUE(console.typedAhead.empty()) << "what was typed after it is thrown away too";
  EXPECT_EQ(0u, console.modeWhileReading & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  EXPECT_EQ(inputMode, console.inputMode) << "the keyboard is put back";
  EXPECT_EQ("", console.unexpected);
}

TEST(WindowsConsole, NobodyIsWaitedForWhereTheWindowStationIsNotInteractive) {
  // A task run whether the user is logged on or not, or a service: the
  // console is there, but no one can see it or type into it.
  ConsoleDouble console(60, 10);
  console.interactive = false;
  MemoryFileHost door = failingDoor();
  {
    WindowsTerminal terminal(console);
    EXPECT_EQ(255, event::runEvent(door, terminal, "DOOR.CFG"));
  }
  Rows expected = testing_support::lineRows(2);
  for (const char* row : {"", "Overflow in module VXROMAIN at address 0001:0021"}) expected.push_back(row);
  expected.resize(10);
  EXPECT_EQ(expected, console.window());
  EXPECT_EQ(0, console.reads);
  EXPECT_EQ("", console.unexpected);
}

struct DiagnosticCase {
  const char* name;
  bool errorIsConsole;
  UINT codePage;
  std::string expectedBytes;
  std::wstring expectedText;
};

TEST(WindowsConsole, TheDiagnosticLineIsOneTextInTheConsolesEncoding) {
  // The pieces as the run writes them: the host's name of a file in UTF-8
  // ("CAFÉ" in a directory "ДВЕРЬ"), the OEM code page's bytes of a name as it
  // was given ("É" is 90h in code page 437, which Wine's OEM code page is).
  const std::string hostName = "\xD0\x94\xD0\x92\xD0\x95\xD0\xA0\xD0\xAC\\CAF\xC3\x89.CFG";
  const std::string givenName = "CAF\x90;.CFG";
  const DiagnosticCase cases[] = {
      {"on a console: wide characters", true, 437, "", L"\u0414\u0412\u0415\u0420\u042C\\CAF\u00C9.CFG|CAF\u00C9;.CFG"},
      {"redirected, a console in code page 1252", false, 1252, "?????\\CAF\xC9.CFG|CAF\xC9;.CFG", L""},
      {"redirected, a console in UTF-8", false, CP_UTF8, hostName + "|CAF\xC3\x89;.CFG", L""},
  };
  for (const DiagnosticCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleDouble console(60, 10);
    console.standardStreamsAreConsoles[2] = c.errorIsConsole;
    console.codePage = c.codePage;
    WindowsTerminal terminal(console);
    terminal.writeStandardError(hostName);
    terminal.writeStandardError("|");
    terminal.writeStandardError(givenName);
    EXPECT_EQ(c.expectedBytes, console.errorBytes);
    EXPECT_EQ(c.expectedText, console.errorText);
  }
  // No console at all: the OEM code page, which the OEM name is in already.
  ConsoleDouble none(60, 10);
  none.standardStreamsAreConsoles[0] = none.standardStreamsAreConsoles[1] = none.standardStreamsAreConsoles[2] = false;
  WindowsTerminal terminal(none);
  terminal.writeStandardError(givenName);
  EXPECT_EQ(givenName, none.errorBytes);
}

// The real console, under Wine: the window station is the system's own.
TEST(WindowsTerminal, OnlyAnInteractiveWindowStationCanAnswerTheKeyWait) {
  WindowsTerminal terminal;
  const HWINSTA interactive = ::GetProcessWindowStation();
  ASSERT_NE(nullptr, interactive);
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  ASSERT_TRUE(::GetUserObjectInformationW(interactive, UOI_FLAGS, &flags, sizeof flags, &needed));
  ASSERT_NE(0, flags.dwFlags & WSF_VISIBLE) << "the tests run in the interactive window station";
  EXPECT_TRUE(terminal.canAnswerKeyWait());
  // A window station of its own is as a service's: no one sees it.
  const HWINSTA hidden = ::CreateWindowStationW(nullptr, 0, WINSTA_ALL_ACCESS, nullptr);
  ASSERT_NE(nullptr, hidden);
  ASSERT_TRUE(::SetProcessWindowStation(hidden));
  EXPECT_FALSE(terminal.canAnswerKeyWait());
  ::SetProcessWindowStation(interactive);
  ::CloseWindowStation(hidden);
  EXPECT_TRUE(terminal.canAnswerKeyWait());
}

}  // namespace
}  // namespace vexaro::platform
