// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

namespace vexaro::platform {

// Where a VT100-style terminal says its cursor stands, counted from 1.
struct CursorPosition {
  int row = 0;
  int column = 0;
};

// The terminal's answer to the cursor query "ESC [ 6 n", which is
// "ESC [ row ; column R" with decimal row and column of at least 1; nothing
// for anything else, a number too large for an int included:
//   "\033[12;40R" -> {12, 40},  "\033[0;5R" -> nothing,
//   "\033[99999999999;1R" -> nothing,  "\033[12R" -> nothing
std::optional<CursorPosition> parseCursorAnswer(std::string_view answer);

}  // namespace vexaro::platform
