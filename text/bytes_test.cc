// SPDX-License-Identifier: MIT
#include "text/bytes.h"

#include <gtest/gtest.h>

#include "text/int16.h"

namespace vexaro::text {
namespace {

// Checks the byte helpers against stated results: upper-casing over all 256 byte values in one
// string, the search over a table of cases, and sixteen-bit wrapping at both limits.
TEST(UpperCase, OnlySmallAsciiLettersChange) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
  const std::string upper = upperCase(every);
  // An assertion, not an expectation: the loop below indexes up to 255 and must not run on a
  // shorter result.
  ASSERT_EQ(256u, upper.size());
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const int expected = (byte >= 'a' && byte <= 'z') ? byte - 0x20 : byte;
    EXPECT_EQ(expected, static_cast<std::uint8_t>(upper[static_cast<std::size_t>(byte)]));
  }
}

struct FindCase {
  std::string_view subject;
  std::string_view pattern;
  std::size_t position;
};
constexpr FindCase findCases[] = {
    {"C:\\DOOR\\GTUSER.BBS", "GTUSER.BBS", 9},
    {"GTUSER.BBS", "GTUSER.BBS", 1},
    {"GTUSER BBS", "GTUSER.BBS", 0},
    {"GTUSER.BB", "GTUSER.BBS", 0},
    {"gtuser.bbs", "GTUSER.BBS", 0},
    {"AB", "", 1},
    {"", "", 0},
    {"", "A", 0},
    {"AAB", "AB", 2},
};

TEST(FindText, FirstExactOccurrenceCountedFromOne) {
  for (const FindCase& c : findCases) {
    SCOPED_TRACE(std::string(c.subject) + " / " + std::string(c.pattern));
    EXPECT_EQ(c.position, findText(c.subject, c.pattern));
  }
}

TEST(WrapAdd, WrapsAtSixteenBits) {
  EXPECT_EQ(-32768, wrapIncrement(32767));
  EXPECT_EQ(0, wrapIncrement(-1));
  // -32769 does not fit in sixteen bits; adding 65536 brings it round to 32767.
  EXPECT_EQ(32767, wrapAdd(-32768, -1));
}

}  // namespace
}  // namespace vexaro::text
