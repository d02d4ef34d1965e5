// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace vexaro::event {

// Bytes as a line of the program's own words shows them, a phrase or a
// file name that the sysop typed: every control byte (below 20h) and every
// byte from 7Fh up becomes "\x" and two capital hex digits, so that no text
// can end the line early or move a terminal's cursor;
// every other byte stays as it is, a backslash too (a DOS path reads as
// the sysop wrote it):
//   "Don't count" -> "Don't count",  "caf" E9h -> "caf\xE9",  "A" 0Ah "B" -> "A\x0AB",
//   7Fh -> "\x7F",  "C:\DOOR" -> "C:\DOOR"
std::string escapedText(std::string_view bytes);

}  // namespace vexaro::event
