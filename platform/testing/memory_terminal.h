// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/terminal_host.h"

namespace vexaro::platform {

// A terminal host held in memory, for tests: the standard streams are byte
// strings, and the screen control shows in the standard output as
// "<rows T-B>", "<at R,C>", "<key>" and "<restored>".
class MemoryTerminal : public TerminalHost {
 public:
  void setTerminals(bool input, bool output) {
    inputIsTerminal_ = input;
    outputIsTerminal_ = output;
  }
  // Standard output becomes a screen of this geometry.
  void setScreen(ScreenGeometry geometry) {
    screen_ = geometry;
    hasScreen_ = true;
    outputIsTerminal_ = true;
  }

  // Whether someone could answer a key wait (true unless told otherwise).
  void setKeyWaitAnswerable(bool answerable) { keyWaitAnswerable_ = answerable; }
  // From now on standard output takes no bytes, as a full disk (/dev/full)
  // takes none: they are dropped, and standardOutputWritten says so.
  void refuseStandardOutput() { outputRefused_ = true; }
  // Which standard streams stand for the journal's stream (none unless told).
  void setJournalStreams(JournalStreams streams) { journalStreams_ = streams; }

  const std::string& standardOutput() const { return standardOutput_; }
  const std::string& standardError() const { return standardError_; }
  bool breakSignalsIgnored() const { return breakSignalsIgnored_; }
  int keyWaits() const { return keyWaits_; }
  bool keyboardSilenced() const { return keyboardSilenced_; }

  bool isTerminal(StandardStream stream) override {
    return stream == StandardStream::input ? inputIsTerminal_ : outputIsTerminal_;
  }
  void writeStandardOutput(std::string_view bytes) override;
  void writeStandardError(std::string_view bytes) override { standardError_.append(bytes); }
  bool standardOutputWritten() override { return !outputLost_; }
  JournalStreams journalStreams() override { return journalStreams_; }
  void ignoreBreakSignals() override { breakSignalsIgnored_ = true; }
  void silenceKeyboard() override { keyboardSilenced_ = inputIsTerminal_; }
  bool openScreen(ScreenGeometry& geometry) override;
  void setScrollingRows(int top, int bottom) override;
  void moveCursor(int row, int column) override;
  bool canAnswerKeyWait() override { return keyWaitAnswerable_; }
  void waitForKey() override;
  void restoreTerminal() override;

 private:
  std::string standardOutput_;
  std::string standardError_;
  bool inputIsTerminal_ = false;
  bool outputIsTerminal_ = false;
  bool outputRefused_ = false;
  bool outputLost_ = false;
  bool breakSignalsIgnored_ = false;
  bool keyboardSilenced_ = false;
  bool hasScreen_ = false;
  ScreenGeometry screen_;
  int keyWaits_ = 0;
  bool keyWaitAnswerable_ = true;
  JournalStreams journalStreams_;
};

}  // namespace vexaro::platform
