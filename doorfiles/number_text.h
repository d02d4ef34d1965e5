// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace vexaro::doorfiles {

// The number at the front of a text, as the door reads its settings. What
// follows the number is ignored; a text without one gives 0.
//   "12 players" -> 12,   "1 000" -> 1000,   "- 2 . 5" -> -2.5,   "1d1" -> 10
//   "12 e5" -> 1.2e6,     "1-2" -> 1,        "&H1A" -> 26,       "&hffff" -> -1
//   "&17" -> 15 (octal),  "&H10000" -> 65536, "abc" -> 0
// Raises "Overflow" (6) when the magnitude reaches the largest finite double,
// and "Type mismatch" (13) when the byte after the number is a type mark that
// the number does not allow ("1.5%", "99999999999&").
double textToNumber(std::string_view text);

// The nearest 16-bit integer, halves to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// Raises "Overflow" (6) from 32767.5 up and below -32768.5.
std::int16_t roundToInt16(double value);

}  // namespace vexaro::doorfiles
