// SPDX-License-Identifier: MIT
#include "platform/cursor_answer.h"

#include <gtest/gtest.h>

namespace vexaro::platform {
namespace {

// Checks parseCursorAnswer against a table that pairs each answer with the row and column it must
// give, or with nothing. The loop first compares whether there is a position at all, and then its
// two numbers.
struct AnswerCase {
  std::string_view answer;
  std::optional<std::pair<int, int>> position;  // row, column
};

// "+12" is refused because from_chars takes no plus sign, while "-3" is read as a number and then
// refused as below 1. In "40x" the number ends at the x and not at the final R.
TEST(ParseCursorAnswer, RowAndColumnOrNothing) {
  constexpr AnswerCase cases[] = {
      {"\033[12;40R", std::pair{12, 40}},
      {"\033[1;1R", std::pair{1, 1}},
      {"\033[25;132R", std::pair{25, 132}},
      {"\033[2147483647;2147483647R", std::pair{2147483647, 2147483647}},
      // Too large for an int, or not a position on a screen.
      {"\033[2147483648;1R", std::nullopt},
      {"\033[1;99999999999999999999R", std::nullopt},
      {"\033[0;5R", std::nullopt},
      {"\033[5;0R", std::nullopt},
      {"\033[-3;5R", std::nullopt},
      // Not the answer's shape.
      {"\033[12R", std::nullopt},
      {"\033[12;R", std::nullopt},
      {"\033[;40R", std::nullopt},
      {"\033[R", std::nullopt},
      {"\033[12;40", std::nullopt},
      {"\033[12;40xR", std::nullopt},
      {"\033[12:40R", std::nullopt},
      {"\033[ 12;40R", std::nullopt},
      {"\033[+12;40R", std::nullopt},
      {"\033O12;40R", std::nullopt},
      {"12;40R", std::nullopt},
      {"", std::nullopt},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.answer)));
    const std::optional<CursorPosition> position = parseCursorAnswer(c.answer);
    // An ASSERT, since the comparison below dereferences c.position on the strength of position
    // alone; a mismatch here ends the test.
    ASSERT_EQ(c.position.has_value(), position.has_value());
    if (position) {
      EXPECT_EQ(*c.position, std::make_pair(position->row, position->column));
    }
  }
}

}  // namespace
}  // namespace vexaro::platform
