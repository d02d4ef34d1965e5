// SPDX-License-Identifier: MIT
#pragma once

#include "platform/terminal_host.h"

namespace vexaro::platform {

// Forwards every call to another terminal host. A test double derives from
// it and overrides only what it changes.
class TerminalHostWrapper : public TerminalHost {
 public:
  // Only a reference is kept, so `inner` must outlive the wrapper. Calls made here and calls made
  // on the wrapped host directly act on the same host and its state.
  explicit TerminalHostWrapper(TerminalHost& inner) : inner_(inner) {}

  bool isTerminal(StandardStream stream) override { return inner_.isTerminal(stream); }
  void writeStandardOutput(std::string_view bytes) override { inner_.writeStandardOutput(bytes); }
  void writeStandardError(std::string_view bytes) override { inner_.writeStandardError(bytes); }
  bool standardOutputWritten() override { return inner_.standardOutputWritten(); }
  JournalStreams journalStreams() override { return inner_.journalStreams(); }
  void ignoreBreakSignals() override { inner_.ignoreBreakSignals(); }
  void silenceKeyboard() override { inner_.silenceKeyboard(); }
  bool openScreen(ScreenGeometry& geometry) override { return inner_.openScreen(geometry); }
  void setScrollingRows(int top, int bottom) override { inner_.setScrollingRows(top, bottom); }
  void moveCursor(int row, int column) override { inner_.moveCursor(row, column); }
  bool canAnswerKeyWait() override { return inner_.canAnswerKeyWait(); }
  void waitForKey() override { inner_.waitForKey(); }
  // Runs only when called: destroying the wrapper does not restore the terminal, which stays the
  // business of the wrapped host.
  void restoreTerminal() override { inner_.restoreTerminal(); }

 protected:
  // For an override that adds to a call instead of replacing it: after its own work it can pass
  // the call on to the wrapped host.
  TerminalHost& inner() { return inner_; }

 private:
  TerminalHost& inner_;
};

}  // namespace vexaro::platform
