// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <string_view>

#include "platform/terminal_host.h"

namespace vexaro::platform {

// The calls the terminal makes on the process's console and standard
// handles, one for each Win32 call it needs. The terminal makes them through
// this interface so that a console double can stand in for the console in a
// test: Wine's console shows virtual-terminal sequences as text and keeps a
// screen of its own, so the code that drives a real Windows console cannot
// run against it. A stream is STD_INPUT_HANDLE, STD_OUTPUT_HANDLE or
// STD_ERROR_HANDLE.
class ConsoleCalls {
 public:
  virtual ~ConsoleCalls() = default;
  // The stream is a console: a character device with a console mode.
  virtual bool isConsole(DWORD stream) = 0;
  virtual bool getMode(DWORD stream, DWORD& mode) = 0;  // GetConsoleMode
  virtual bool setMode(DWORD stream, DWORD mode) = 0;   // SetConsoleMode
  // GetConsoleScreenBufferInfo and SetConsoleCursorPosition, on standard output.
  virtual bool screenBufferInfo(CONSOLE_SCREEN_BUFFER_INFO& info) = 0;
  virtual void setCursorPosition(COORD position) = 0;
  // WriteFile: how many of the bytes went out (0: none could).
  virtual DWORD write(DWORD stream, std::string_view bytes) = 0;
  // WriteConsoleW, on a stream that is a console.
  virtual bool writeWide(DWORD stream, std::wstring_view text) = 0;
  virtual bool readInput(INPUT_RECORD& record) = 0;  // ReadConsoleInputW, one record
  virtual void flushInput() = 0;                     // FlushConsoleInputBuffer
  virtual void pause(DWORD milliseconds) = 0;        // Sleep
  // GetConsoleOutputCP: 0 when the process has no console.
  virtual UINT outputCodePage() = 0;
  // Whether the console takes virtual-terminal processing but shows the
  // sequences as text (Wine's does).
  virtual bool showsSequencesAsText() = 0;
  // Whether the process's window station is interactive, one a user sees and
  // types into: not a service's, nor that of a task run whether the user is
  // logged on or not.
  virtual bool windowStationIsInteractive() = 0;
};

// The console of this process, through the Win32 calls themselves.
ConsoleCalls& processConsole();

// The console side of the Windows host: the standard handles, the break
// keys, the keyboard modes, the screen buffer's window and the key wait.
// Standard output is bytes: no CR is put before the LF of a CR LF line.
// Standard error gets the diagnostic line as one text: its pieces are the
// host's names and words in UTF-8 and, where a name as it was given is
// shown, the OEM code page's bytes; a piece that is valid UTF-8 is taken as
// UTF-8 (a name in the OEM code page hardly ever is: its bytes above 7Fh
// would have to fall into UTF-8's lead and continuation pattern), any other
// as the OEM code page. On a console it is written as wide characters;
// redirected, in the console's output code page, as the console lines are
// shown there (the OEM code page when the process has no console).
class WindowsTerminal final : public TerminalHost {
 public:
  WindowsTerminal();
  explicit WindowsTerminal(ConsoleCalls& console) : console_(console) {}
  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;
  ~WindowsTerminal() override { restoreTerminal(); }

  bool isTerminal(StandardStream stream) override;
  void writeStandardOutput(std::string_view bytes) override;
  void writeStandardError(std::string_view bytes) override;
  bool standardOutputWritten() override { return !outputLost_; }
  // Windows has no journal: the event log is written through its own calls.
  JournalStreams journalStreams() override { return {}; }
  void ignoreBreakSignals() override;
  void silenceKeyboard() override;
  bool openScreen(ScreenGeometry& geometry) override;
  void setScrollingRows(int top, int bottom) override;
  void moveCursor(int row, int column) override;
  // Only where someone can press a key: in an interactive window station.
  bool canAnswerKeyWait() override;
  void waitForKey() override;
  void restoreTerminal() override;

 private:
  // False when the bytes could not all be written.
  bool writeToStream(DWORD stream, std::string_view bytes);

  ConsoleCalls& console_;
  // What the run changed on the console, put back by restoreTerminal.
  bool outputLost_ = false;  // a write to standard output failed
  bool inputModeSaved_ = false;
  DWORD inputMode_ = 0;
  bool outputModeSaved_ = false;
  DWORD outputMode_ = 0;
  bool scrollingRowsSet_ = false;
  int windowTop_ = 0;  // where the window onto the screen buffer begins
  int windowLeft_ = 0;
};

}  // namespace vexaro::platform
