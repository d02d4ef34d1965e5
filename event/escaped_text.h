// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexaro::event {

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

// A whole text escaped as EscapedPiece does it, for the lines that may
// allocate (the warnings after a rotation, the report of a check): a file
// name as host text, a phrase as door text.
std::string escapedText(std::string_view text, DiagnosticText kind);

}  // namespace vexaro::event
