// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexaro::text {

// All text is single-byte; only the ASCII letters have a case.
constexpr std::uint8_t byteAt(std::string_view text, std::size_t index) {
  return static_cast<std::uint8_t>(text[index]);
}

constexpr bool isSmallLetter(std::uint8_t byte) { return byte >= 0x61 && byte <= 0x7A; }
constexpr bool isCapitalLetter(std::uint8_t byte) { return byte >= 0x41 && byte <= 0x5A; }

// "a".."z" become "A".."Z"; every other byte, 80h-FFh included, is kept.
constexpr char upperCaseByte(char byte) {
  const auto value = static_cast<std::uint8_t>(byte);
  return isSmallLetter(value) ? static_cast<char>(value - 0x20) : byte;
}

// A copy of `text` of the same length with its small letters made capitals:
//   "Gtuser.bbs" -> "GTUSER.BBS",  "\xE4x" -> "\xE4X"
std::string upperCase(std::string_view text);

// Upper-cases `text` in place; its length does not change.
void upperCaseInPlace(std::string& text);

// Position, counted from 1, of the first occurrence of `pattern` in `subject`,
// bytes compared exactly; 0 when it does not occur or `subject` is empty.
//   ("C:\DOOR\GTUSER.BBS", "GTUSER.BBS") -> 9,  ("AB", "") -> 1,  ("", "") -> 0
std::size_t findText(std::string_view subject, std::string_view pattern);

}  // namespace vexaro::text
