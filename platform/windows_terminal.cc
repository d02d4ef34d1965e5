// SPDX-License-Identifier: MIT
// The console side of the Windows host: break keys, keyboard modes, the
// screen buffer's window, the key wait, and putting it all back.
#include "platform/windows_terminal.h"

#include <fcntl.h>
#include <io.h>

#include <string>

namespace vexaro::platform {
namespace {

// The pause before the key wait, and the time the rest of a key's escape
// sequence may take to arrive (a terminal behind the console sends some keys
// as several bytes).
constexpr DWORD keyPauseMilliseconds = 250;
constexpr DWORD keyTailMilliseconds = 60;

BOOL WINAPI ignoreBreakKeys(DWORD event) {
  // Ctrl-C and Ctrl-Break do nothing during a run; closing the console or
  // logging off still ends it.
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

void writeToConsole(const std::string& bytes) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  ::WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// A key that DOS would have delivered: shift, control, alt and the lock keys
// alone are not keys to it.
bool isKey(const KEY_EVENT_RECORD& key) {
  switch (key.wVirtualKeyCode) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
    case VK_LWIN: case VK_RWIN:
      return false;
    default:
      return key.bKeyDown != FALSE;
  }
}

// Wine's console accepts ENABLE_VIRTUAL_TERMINAL_PROCESSING but does not
// act on the sequences: it shows them as text. Wine is known by the export
// its ntdll adds.
bool consoleShowsSequencesAsText() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

HANDLE standardHandle(StandardStream stream) {
  return ::GetStdHandle(stream == StandardStream::input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
}

// False when the bytes could not all be written.
bool writeAllTo(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

WindowsTerminal::WindowsTerminal() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool WindowsTerminal::isTerminal(StandardStream stream) {
  const HANDLE handle = standardHandle(stream);
  DWORD mode = 0;
  return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != FALSE;
}

void WindowsTerminal::writeStandardOutput(std::string_view bytes) {
  if (!writeAllTo(::GetStdHandle(STD_OUTPUT_HANDLE), bytes)) outputLost_ = true;
}

void WindowsTerminal::writeStandardError(std::string_view bytes) {
  writeAllTo(::GetStdHandle(STD_ERROR_HANDLE), bytes);
}

void WindowsTerminal::ignoreBreakSignals() { ::SetConsoleCtrlHandler(ignoreBreakKeys, TRUE); }

void WindowsTerminal::silenceKeyboard() {
  // Keys typed during the run stay in the console's input buffer, for the
  // shell; nothing reads them, and nothing echoes them.
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!isTerminal(StandardStream::input) || !::GetConsoleMode(input, &inputMode_)) return;
  inputModeSaved_ = true;
  ::SetConsoleMode(input, inputMode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

bool WindowsTerminal::openScreen(ScreenGeometry& geometry) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO buffer{};
  if (!isTerminal(StandardStream::output) || !::GetConsoleScreenBufferInfo(output, &buffer)) return false;
  // The window onto the screen buffer is what the user sees: its rows and
  // columns are the screen, and the cursor counts from its top left corner.
  geometry.columns = buffer.srWindow.Right - buffer.srWindow.Left + 1;
  geometry.rows = buffer.srWindow.Bottom - buffer.srWindow.Top + 1;
  geometry.cursorRow = buffer.dwCursorPosition.Y - buffer.srWindow.Top + 1;
  geometry.cursorColumn = buffer.dwCursorPosition.X - buffer.srWindow.Left + 1;
  windowTop_ = buffer.srWindow.Top;
  windowLeft_ = buffer.srWindow.Left;
  if (geometry.columns < 1 || geometry.rows < 2) return false;  // no row would be left for output
  if (geometry.cursorRow < 1) geometry.cursorRow = 1;
  if (geometry.cursorRow > geometry.rows) geometry.cursorRow = geometry.rows;
  if (geometry.cursorColumn < 1) geometry.cursorColumn = 1;
  if (geometry.cursorColumn > geometry.columns) geometry.cursorColumn = geometry.columns;

  // Scrolling is confined with virtual-terminal sequences; a console that
  // does not take them gets plain lines.
  DWORD mode = 0;
  if (!::GetConsoleMode(output, &mode) || consoleShowsSequencesAsText()) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    if (!::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
    outputMode_ = mode;
    outputModeSaved_ = true;
  }
  return true;
}

void WindowsTerminal::setScrollingRows(int top, int bottom) {
  if (top == 0) {
    writeToConsole("\033[r");
    scrollingRowsSet_ = false;
  } else {
    scrollingRowsSet_ = true;
    writeToConsole("\033[" + std::to_string(top) + ";" + std::to_string(bottom) + "r");
  }
}

void WindowsTerminal::moveCursor(int row, int column) {
  // The console's own call rather than a sequence: Wine's console takes a
  // second positioning sequence in a row for a change of the line width.
  const COORD position{static_cast<SHORT>(windowLeft_ + column - 1), static_cast<SHORT>(windowTop_ + row - 1)};
  ::SetConsoleCursorPosition(::GetStdHandle(STD_OUTPUT_HANDLE), position);
}

void WindowsTerminal::waitForKey() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) return;
  // Ctrl-C is just a key here: without processed input it arrives as one.
  ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  ::Sleep(keyPauseMilliseconds);
  ::FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &count)) break;
    if (count == 1 && record.EventType == KEY_EVENT && isKey(record.Event.KeyEvent)) break;
  }
  ::Sleep(keyTailMilliseconds);
  ::FlushConsoleInputBuffer(input);
  ::SetConsoleMode(input, mode);
}

void WindowsTerminal::restoreTerminal() {
  if (scrollingRowsSet_) {
    writeToConsole("\0337\033[r\0338");  // the whole screen again, the cursor where it is
    scrollingRowsSet_ = false;
  }
  if (outputModeSaved_) {
    ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), outputMode_);
    outputModeSaved_ = false;
  }
  if (inputModeSaved_) {
    ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), inputMode_);
    inputModeSaved_ = false;
  }
}

}  // namespace vexaro::platform
