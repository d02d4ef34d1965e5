#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

// A set of byte values, for scanning text a run at a time.
class ByteSet {
 public:
  constexpr ByteSet(std::initializer_list<std::uint8_t> members) {
    for (std::uint8_t member : members) members_[member] = true;
  }
  constexpr bool contains(std::uint8_t byte) const { return members_[byte]; }
  // How many bytes from the start of `text` are not in the set:
  //   {CR, LF} over "AB\rC" -> 2,  over "ABC" -> 3,  over "" -> 0
  constexpr std::size_t spanOutside(std::string_view text) const {
    std::size_t length = 0;
    while (length < text.size() && !members_[byteAt(text, length)]) ++length;
    return length;
  }

 private:
  bool members_[256] = {};
};

// Equal length and equal bytes: no case folding, no trimming.
constexpr bool textsEqual(std::string_view a, std::string_view b) { return a == b; }

}  // namespace vexaro::text
