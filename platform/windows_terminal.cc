// SPDX-License-Identifier: MIT
// The console side of the Windows host: break keys, keyboard modes, the
// screen buffer's window, the diagnostic line's encoding, the key wait and
// whether anyone can answer it, and putting it all back.
#include "platform/windows_terminal.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "platform/windows_code_page.h"

namespace vexaro::platform {
namespace {

// The pause before the key wait, and the time the rest of a key's escape
// sequence may take to arrive (a terminal behind the console sends some keys
// as several bytes).
constexpr DWORD keyPauseMilliseconds = 250;
constexpr DWORD keyTailMilliseconds = 60;

// The most one WriteFile call is given.
constexpr std::size_t writeChunkBytes = 0x10000;
// The bytes of text converted at a time, in buffers of the stack: the
// diagnostic line is written while a failure is reported, which may be that
// memory ran out.
constexpr std::size_t textChunkBytes = 256;

BOOL WINAPI ignoreBreakKeys(DWORD event) {
  // Ctrl-C and Ctrl-Break do nothing during a run. Closing the console,
  // logging off and shutting down go on to the file host's handler, which
  // settles the door before the process ends.
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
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

// Whether the bytes are UTF-8 throughout (MB_ERR_INVALID_CHARS turns a
// conversion of anything else down). Allocates nothing.
bool isUtf8(std::string_view bytes) {
  if (bytes.empty()) return true;
  if (bytes.size() > 0x7FFFFFFF) return false;
  return codePageCalls().toWide(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                0) != 0;
}

// How many of the first `limit` bytes of `text` make whole characters of the
// code page: a cut never splits a UTF-8 sequence or a double-byte character.
std::size_t wholeCharacters(UINT codePage, std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = 0;
  if (codePage == CP_UTF8) {
    end = limit;
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  } else {
    while (end < limit) {
      const std::size_t step = ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[end])) ? 2 : 1;
      if (end + step > limit) break;
      end += step;
    }
  }
  return end == 0 ? limit : end;
}

// Wine's console accepts ENABLE_VIRTUAL_TERMINAL_PROCESSING but does not
// act on the sequences: it shows them as text. Wine is known by the export
// its ntdll adds.
bool runsUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A function of a system library, by name, as the type it has.
template <typename Function>
Function systemFunction(HMODULE library, const char* name) {
  // Through the generic function type, which any function pointer may be cast to and from.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

// The process's window station lets a user see and answer it: WSF_VISIBLE
// (only the interactive WinSta0 has it). user32 is loaded only here, after a
// failure: a run that goes well never needs it. It is one of the system's
// known DLLs, which Windows loads from its own directory only, never from the
// door's. Without it (a system with no window stations), nobody can answer.
bool processWindowStationIsInteractive() {
  const HMODULE user32 = ::LoadLibraryW(L"user32.dll");
  if (user32 == nullptr) return false;
  using GetStation = HWINSTA(WINAPI*)();
  using GetInformation = BOOL(WINAPI*)(HANDLE, int, PVOID, DWORD, LPDWORD);
  const auto getStation = systemFunction<GetStation>(user32, "GetProcessWindowStation");
  const auto getInformation = systemFunction<GetInformation>(user32, "GetUserObjectInformationW");
  bool interactive = false;
  if (getStation != nullptr && getInformation != nullptr) {
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    const HWINSTA station = getStation();
    interactive = station != nullptr && getInformation(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
                  (flags.dwFlags & WSF_VISIBLE) != 0;
  }
  ::FreeLibrary(user32);
  return interactive;
}

// The console through the Win32 calls themselves.
class Win32Console final : public ConsoleCalls {
 public:
  bool isConsole(DWORD stream) override {
    const HANDLE handle = ::GetStdHandle(stream);
    DWORD mode = 0;
    return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != FALSE;
  }
  bool getMode(DWORD stream, DWORD& mode) override { return ::GetConsoleMode(::GetStdHandle(stream), &mode) != FALSE; }
  bool setMode(DWORD stream, DWORD mode) override { return ::SetConsoleMode(::GetStdHandle(stream), mode) != FALSE; }
  bool screenBufferInfo(CONSOLE_SCREEN_BUFFER_INFO& info) override {
    return ::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info) != FALSE;
  }
  void setCursorPosition(COORD position) override {
    ::SetConsoleCursorPosition(::GetStdHandle(STD_OUTPUT_HANDLE), position);
  }
  DWORD write(DWORD stream, std::string_view bytes) override {
    DWORD written = 0;
    if (!::WriteFile(::GetStdHandle(stream), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      return 0;
    }
    return written;
  }
  bool writeWide(DWORD stream, std::wstring_view text) override {
    DWORD written = 0;
    return ::WriteConsoleW(::GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) !=
           FALSE;
  }
  bool readInput(INPUT_RECORD& record) override {
    DWORD count = 0;
    return ::ReadConsoleInputW(::GetStdHandle(STD_INPUT_HANDLE), &record, 1, &count) != FALSE && count == 1;
  }
  void flushInput() override { ::FlushConsoleInputBuffer(::GetStdHandle(STD_INPUT_HANDLE)); }
  void pause(DWORD milliseconds) override { ::Sleep(milliseconds); }
  UINT outputCodePage() override { return ::GetConsoleOutputCP(); }
  bool showsSequencesAsText() override { return runsUnderWine(); }
  bool windowStationIsInteractive() override { return processWindowStationIsInteractive(); }
};

}  // namespace

ConsoleCalls& processConsole() {
  static Win32Console console;
  return console;
}

WindowsTerminal::WindowsTerminal() : console_(processConsole()) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool WindowsTerminal::isTerminal(StandardStream stream) {
  return console_.isConsole(stream == StandardStream::input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
}

bool WindowsTerminal::writeToStream(DWORD stream, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD written = console_.write(stream, bytes.substr(0, writeChunkBytes));
    if (written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

void WindowsTerminal::writeStandardOutput(std::string_view bytes) {
  if (!writeToStream(STD_OUTPUT_HANDLE, bytes)) outputLost_ = true;
}

void WindowsTerminal::writeStandardError(std::string_view bytes) {
  CodePageCalls& calls = codePageCalls();
  const UINT oem = calls.oemCodePage();
  const UINT source = isUtf8(bytes) ? CP_UTF8 : oem;
  const bool onConsole = console_.isConsole(STD_ERROR_HANDLE);
  UINT target = console_.outputCodePage();
  if (target == 0) target = oem;
  if (!onConsole && target == source) {
    writeToStream(STD_ERROR_HANDLE, bytes);
    return;
  }
  wchar_t wide[textChunkBytes];
  char narrow[4 * textChunkBytes];
  while (!bytes.empty()) {
    const std::size_t taken = wholeCharacters(source, bytes, textChunkBytes);
    // Flags 0: a byte that is no character of the code page shows as U+FFFD
    // rather than leaving the whole piece out.
    const int units = calls.toWide(source, 0, bytes.data(), static_cast<int>(taken), wide,
                                   static_cast<int>(std::size(wide)));
    bytes.remove_prefix(taken);
    if (units <= 0) continue;
    if (onConsole) {
      console_.writeWide(STD_ERROR_HANDLE, {wide, static_cast<std::size_t>(units)});
      continue;
    }
    // Without best fit, as everywhere in this host; some code pages take no
    // flags at all.
    int length = calls.fromWide(target, target == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, units, narrow,
                                static_cast<int>(sizeof narrow), nullptr, nullptr);
    if (length == 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
      length = calls.fromWide(target, 0, wide, units, narrow, static_cast<int>(sizeof narrow), nullptr, nullptr);
    }
    if (length > 0) writeToStream(STD_ERROR_HANDLE, {narrow, static_cast<std::size_t>(length)});
  }
}

void WindowsTerminal::ignoreBreakSignals() { ::SetConsoleCtrlHandler(ignoreBreakKeys, TRUE); }

void WindowsTerminal::silenceKeyboard() {
  // Keys typed during the run stay in the console's input buffer, for the
  // shell; nothing reads them, and nothing echoes them.
  if (!console_.isConsole(STD_INPUT_HANDLE) || !console_.getMode(STD_INPUT_HANDLE, inputMode_)) return;
  inputModeSaved_ = true;
  console_.setMode(STD_INPUT_HANDLE, inputMode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

bool WindowsTerminal::openScreen(ScreenGeometry& geometry) {
  CONSOLE_SCREEN_BUFFER_INFO buffer{};
  if (!console_.isConsole(STD_OUTPUT_HANDLE) || !console_.screenBufferInfo(buffer)) return false;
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
  // does not take them (before Windows 10) gets plain lines. Without
  // DISABLE_NEWLINE_AUTO_RETURN the console moves to the next row as soon as
  // a row's last column is written, so a line that fills its row exactly
  // would be followed by an empty one; with it the console waits for the
  // next character, as a terminal does.
  DWORD mode = 0;
  if (!console_.getMode(STD_OUTPUT_HANDLE, mode) || console_.showsSequencesAsText()) return false;
  const DWORD wanted = mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
  if (wanted != mode) {
    if (!console_.setMode(STD_OUTPUT_HANDLE, wanted)) return false;
    outputMode_ = mode;
    outputModeSaved_ = true;
  }
  return true;
}

void WindowsTerminal::setScrollingRows(int top, int bottom) {
  if (top == 0) {
    writeToStream(STD_OUTPUT_HANDLE, "\033[r");
    scrollingRowsSet_ = false;
  } else {
    scrollingRowsSet_ = true;
    writeToStream(STD_OUTPUT_HANDLE, "\033[" + std::to_string(top) + ";" + std::to_string(bottom) + "r");
  }
}

void WindowsTerminal::moveCursor(int row, int column) {
  // The console's own call rather than a sequence: Wine's console takes a
  // second positioning sequence in a row for a change of the line width.
  console_.setCursorPosition(
      COORD{static_cast<SHORT>(windowLeft_ + column - 1), static_cast<SHORT>(windowTop_ + row - 1)});
}

bool WindowsTerminal::canAnswerKeyWait() { return console_.windowStationIsInteractive(); }

void WindowsTerminal::waitForKey() {
  DWORD mode = 0;
  if (!console_.getMode(STD_INPUT_HANDLE, mode)) return;
  // Ctrl-C is just a key here: without processed input it arrives as one.
  console_.setMode(STD_INPUT_HANDLE,
                   mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  console_.pause(keyPauseMilliseconds);
  console_.flushInput();
  for (;;) {
    INPUT_RECORD record{};
    if (!console_.readInput(record)) break;
    if (record.EventType == KEY_EVENT && isKey(record.Event.KeyEvent)) break;
  }
  console_.pause(keyTailMilliseconds);
  console_.flushInput();
  console_.setMode(STD_INPUT_HANDLE, mode);
}

void WindowsTerminal::restoreTerminal() {
  if (scrollingRowsSet_) {
    writeToStream(STD_OUTPUT_HANDLE, "\0337\033[r\0338");  // the whole screen again, the cursor where it is
    scrollingRowsSet_ = false;
  }
  if (outputModeSaved_) {
    console_.setMode(STD_OUTPUT_HANDLE, outputMode_);
    outputModeSaved_ = false;
  }
  if (inputModeSaved_) {
    console_.setMode(STD_INPUT_HANDLE, inputMode_);
    inputModeSaved_ = false;
  }
}

}  // namespace vexaro::platform
