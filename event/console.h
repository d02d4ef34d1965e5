// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "platform/terminal_host.h"

namespace vexaro::event {

// The writer of the event's progress lines.
//
// With standard output redirected (not a terminal), or on a terminal that
// cannot be driven, every byte goes out as it is and a line ends with CR LF.
// On a screen the writer keeps the cursor itself: a text that does not fit
// the rest of a row that already holds text starts a new row, a character
// past the last column goes to the next row, and output uses every row but
// the last, which is never touched.
class Console final {
 public:
  explicit Console(platform::TerminalHost& host);

  // Learns the screen and prepares it; when the cursor stands on the last
  // row, the usable rows move up by one first.
  void start();
  // Gives the screen back: the whole screen scrolls again, and the cursor
  // stands where the event's output ended.
  void finish();

  void writeItem(std::string_view text);
  void endLine();
  void writeLine(std::string_view text) {
    writeItem(text);
    endLine();
  }

  bool outputRedirected() const { return outputRedirected_; }
  bool inputRedirected() const { return inputRedirected_; }

 private:
  void nextRow();
  // Columns left on the cursor's row.
  std::size_t roomLeft() const;

  platform::TerminalHost& host_;
  bool outputRedirected_;
  bool inputRedirected_;
  bool onScreen_ = false;
  platform::ScreenGeometry screen_;
};

// The priority a line on standard error gets in the journal, as the "<N>"
// prefix that systemd reads from a service's stream (SyslogLevelPrefix=, on
// by default). Without one a line is info, as the console lines are.
enum class JournalPriority : char {
  error = '3',    // the diagnostic line of a failure
  warning = '4',  // a rotation's warnings: something the sysop has to mend
  // Worth knowing, nothing to mend: finishing the rotation an interrupted
  // event had begun. That event's own failure, if it lived to write one, is
  // in the journal already, and the door is in one piece again.
  notice = '5',
};

// Writes `lines` on standard error, starting at the start of a line. When
// standard error is the journal's stream, each line begins with the
// priority's prefix; anywhere else the bytes go out as they are. A text that
// does not end in LF leaves its last line open for what follows it (the
// diagnostic line comes in pieces, since nothing on a failure's path may
// allocate). Journal, warning:
//   "vexaro-event: a\nvexaro-event: b\n" -> "<4>vexaro-event: a\n<4>vexaro-event: b\n"
void writeStandardErrorLines(platform::TerminalHost& host, JournalPriority priority, std::string_view lines);

// Writes an empty line, CR LF, on standard output. The journal keeps a line
// holding nothing but a CR as it is, which journalctl shows as blob data (it
// drops the CR of a line that holds text): on the journal's stream the CR is
// left out, and the journal keeps no entry for the empty line. Anywhere else
// the bytes are CR LF, as the DOS event wrote them.
void writeEmptyLine(platform::TerminalHost& host);

}  // namespace vexaro::event
