// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "platform/terminal_host.h"

namespace vexaro::platform {

// The terminal side of a POSIX host: the standard streams, the signals a run
// meets, the keyboard modes and the screen of a VT100-style terminal.
class PosixTerminal final : public TerminalHost {
 public:
  PosixTerminal() = default;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;
  ~PosixTerminal() override { restoreTerminal(); }

  // Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that
  // no file the run opens can take one of their numbers (the console lines
  // and the failure report would be written into it). Called first thing.
  static void fillStandardDescriptors();

  bool isTerminal(StandardStream stream) override;
  void writeStandardOutput(std::string_view bytes) override;
  void writeStandardError(std::string_view bytes) override;
  bool standardOutputWritten() override { return !outputLost_; }
  // Compares JOURNAL_STREAM's "DEVICE:INODE" with the descriptors 1 and 2,
  // once: systemd sets it for a service whose output goes to the journal.
  JournalStreams journalStreams() override;
  void ignoreBreakSignals() override;
  void silenceKeyboard() override;
  bool openScreen(ScreenGeometry& geometry) override;
  void setScrollingRows(int top, int bottom) override;
  void moveCursor(int row, int column) override;
  // A terminal on both streams is someone's.
  bool canAnswerKeyWait() override { return true; }
  void waitForKey() override;
  void restoreTerminal() override;

 private:
  bool outputLost_ = false;
  std::optional<JournalStreams> journalStreams_;
};

}  // namespace vexaro::platform
