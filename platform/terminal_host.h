// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace vexaro::platform {

enum class StandardStream : std::uint8_t { input, output };

// The screen that standard output is: its size and where the cursor stands,
// rows and columns counted from 1.
struct ScreenGeometry {
  int columns = 80;
  int rows = 25;
  int cursorRow = 1;
  int cursorColumn = 1;
};

// Which of standard output and standard error are the stream that systemd
// gave the process to its journal (the one JOURNAL_STREAM names by device and
// inode): a line written there becomes a journal entry, and a "<N>" prefix
// gives its priority. A stream that was redirected since (to a file or a
// pipe) is not the journal's, whatever the environment says.
struct JournalStreams {
  bool output = false;
  bool error = false;
};

// What the console needs of its host: the standard streams, the break keys
// and signals, the keyboard, the screen and the key wait.
class TerminalHost {
 public:
  virtual ~TerminalHost() = default;

  virtual bool isTerminal(StandardStream stream) = 0;
  // Writes bytes to standard output as they are. A write that cannot be done
  // (a closed pipe, say) is skipped: the run's data work must go on.
  virtual void writeStandardOutput(std::string_view bytes) = 0;
  // The same for standard error, where the one diagnostic line of a failed
  // run goes.
  virtual void writeStandardError(std::string_view bytes) = 0;
  // Whether every byte given to writeStandardOutput so far was written:
  // false once a write could not be done. A run goes on regardless; a text
  // that is all a command line asked for (--help, --version, --check) is
  // lost then, and its exit status says so.
  virtual bool standardOutputWritten() = 0;
  // Which standard streams are the journal's (none where the host has no
  // journal). Asked again and again; the answer never changes during a run.
  virtual JournalStreams journalStreams() = 0;
  // Makes the break keys and the other signals a run can meet harmless.
  virtual void ignoreBreakSignals() = 0;

  // While standard input is a terminal, keys typed during the run are not
  // echoed and stay unread; restoreTerminal puts everything back.
  virtual void silenceKeyboard() = 0;
  // Learns the screen of standard output. False when there is none that can
  // be driven (not a terminal, a dumb one, or one that does not answer):
  // lines are then written as they are.
  virtual bool openScreen(ScreenGeometry& geometry) = 0;
  // Confines scrolling to rows top..bottom (0, 0: the whole screen again).
  virtual void setScrollingRows(int top, int bottom) = 0;
  virtual void moveCursor(int row, int column) = 0;
  // Whether anyone can answer a key wait with both streams a terminal: not a
  // console no user can see or type into (a service's, or that of a task run
  // whether the user is logged on or not), where the wait would last for ever.
  virtual bool canAnswerKeyWait() = 0;
  // The key wait after a failure: a short pause, type-ahead thrown away, one
  // key read without echo (a break key is just a key here), and type-ahead
  // thrown away again.
  virtual void waitForKey() = 0;
  // Puts back every terminal setting the run changed.
  virtual void restoreTerminal() = 0;
};

}  // namespace vexaro::platform
