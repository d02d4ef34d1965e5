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

}  // namespace vexaro::event
