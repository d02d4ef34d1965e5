// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/file_host.h"
#include "runerror/run_error.h"

namespace vexaro::event {

// The report line of a failed run, without line ends, built in place so that
// reporting a failure needs no memory it does not already have:
//   "File not found in module VXROMAIN at address 0002:0010"
// The address is the phase (0 before the first) and the failing step.
class ReportLine {
 public:
  ReportLine(const runerror::RunError& error, runerror::Phase phase);
  std::string_view text() const { return {bytes_.data(), length_}; }

 private:
  void append(std::string_view piece);

  // The longest message (22 bytes), " in module VXROMAIN at address " (31) and
  // the address (9) need 62 bytes; the rest is room to spare.
  std::array<char, 96> bytes_{};
  std::size_t length_ = 0;
};

// What the diagnostic line on standard error says of a failure after the name
// of the file it concerns, made in place like the report line: the host's own
// words for the failure's code where it has them, else the raiser's reason,
// else plain words for the error in its phase:
//   (61 with ENOSPC) -> "No space left on device"
//   (overflow, configuration) -> "entry 13 is not a number from -32768 to 32767"
class DiagnosticReason {
 public:
  DiagnosticReason(const runerror::RunError& error, runerror::Phase phase, platform::FileHost& host);
  std::string_view text() const { return text_; }

 private:
  // Room for the host's words: the C library's texts for errno fit in about
  // 50 bytes and Windows' messages for file errors in about 130; longer ones
  // are cut.
  std::array<char, 160> hostWords_{};
  std::string_view text_;
};

// What a text shown in the diagnostic line is.
enum class DiagnosticText : std::uint8_t {
  hostText,  // a name as the host spells it, or words: UTF-8, shown as it stands where it is valid
  doorText,  // bytes from a door file, in the DOS code page: only plain ASCII shown as it stands
};

// Makes a text safe to show in the diagnostic line, a piece at a time into a
// buffer of its own, so that reporting a failure allocates nothing: a byte a
// terminal would obey or that is no text is written as \xHH (two small hex
// digits). Always escaped: bytes below 20h and 7Fh. In host text also every
// byte that is not part of valid UTF-8, and the bytes of the characters
// U+0080 to U+009F (the C1 controls); in door text every byte from 80h up.
//   (host text) "VEXARO.SCO\x9b 2J" -> "VEXARO.SCO\\x9b 2J",  "caf\xc3\xa9" -> "caf\xc3\xa9",
//               "\xc2\x9b" -> "\\xc2\\x9b",  "A\x1b[2J" -> "A\\x1b[2J"
//   (door text) "CAF\x82" -> "CAF\\x82"
// Nothing else is changed, backslashes included (a Windows path has them).
class EscapedPiece {
 public:
  // The next piece of `text` escaped, taken off its front; an empty piece
  // only for an empty text. Valid until the next call.
  std::string_view next(std::string_view& text, DiagnosticText kind);

 private:
  // Room for 64 bytes of text escaped whole, four bytes each at most.
  std::array<char, 256> bytes_{};
};

}  // namespace vexaro::event
