// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include "platform/terminal_host.h"

namespace vexaro::platform {

// The console side of the Windows host: the standard handles, the break
// keys, the keyboard modes, the screen buffer's window and the key wait.
// Standard output and error are bytes: no CR is put before the LF of a
// CR LF line.
class WindowsTerminal final : public TerminalHost {
 public:
  WindowsTerminal();
  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;
  ~WindowsTerminal() override { restoreTerminal(); }

  bool isTerminal(StandardStream stream) override;
  void writeStandardOutput(std::string_view bytes) override;
  void writeStandardError(std::string_view bytes) override;
  bool standardOutputWritten() override { return !outputLost_; }
  void ignoreBreakSignals() override;
  void silenceKeyboard() override;
  bool openScreen(ScreenGeometry& geometry) override;
  void setScrollingRows(int top, int bottom) override;
  void moveCursor(int row, int column) override;
  void waitForKey() override;
  void restoreTerminal() override;

 private:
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
