// SPDX-License-Identifier: MIT
#include "text/bytes.h"

#include <gtest/gtest.h>

#include "text/int16.h"

namespace vexaro::text {
namespace {

TEST(UpperCase, OnlySmallAsciiLettersChange) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
  const std::string upper = upperCase(every);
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

TEST(ByteSet, SpanOutsideStopsAtTheFirstMemberWhereverItStands) {
  // Members below 80h are found eight bytes at a time, others byte by byte.
  const ByteSet sets[] = {{',', '\r', '\n', 0}, {'"', 0}, {0xE4, 'x'}};
  // Fillers above the highest member, below it, and with the high bit set.
  const char fillers[] = {'a', ' ', '\xAC'};
  constexpr std::size_t length = 19;
  for (const ByteSet& set : sets) {
    for (const char filler : fillers) {
      if (set.contains(static_cast<std::uint8_t>(filler))) continue;
      EXPECT_EQ(length, set.spanOutside(std::string(length, filler)));
      for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at = 0; at < length; ++at) {
          std::string text(length, filler);
          text[at] = static_cast<char>(byte);
          const std::size_t expected = set.contains(static_cast<std::uint8_t>(byte)) ? at : length;
          ASSERT_EQ(expected, set.spanOutside(text)) << "byte " << byte << " at " << at << ", filler " << int(filler);
        }
      }
    }
  }
  const ByteSet lineEnds = {'\r', '\n'};
  EXPECT_EQ(2u, lineEnds.spanOutside("AB\rC"));
  EXPECT_EQ(9u, lineEnds.spanOutside("ABCDEFGHI\n\r")) << "the first of two in one word";
  EXPECT_EQ(0u, lineEnds.spanOutside(""));
}

TEST(ByteValues, PositionsAreEveryByteOfTheValuesAndNoOther) {
  const ByteValues values = {',', '\r', '\n', 0};
  auto expected = [](const std::string& bytes) {
    std::uint64_t positions = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      const char byte = bytes[at];
      if (byte == ',' || byte == '\r' || byte == '\n' || byte == '\0') positions |= std::uint64_t{1} << at;
    }
    return positions;
  };
  // Every byte value at every position, on fillers beside the values and with the high bit set.
  for (const char filler : {'a', ' ', '-', '\x0B', '\xAC', '\xFF'}) {
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t at = 0; at < ByteValues::spanBytes; ++at) {
        std::string bytes(ByteValues::spanBytes, filler);
        bytes[at] = static_cast<char>(byte);
        ASSERT_EQ(expected(bytes), values.positionsIn64(bytes.data())) << "byte " << byte << " at " << at;
      }
    }
  }
  constexpr char recordBytes[] = ".............................., 0 ,N\r\n..............,,\r\n\r\n\0\0,\n\r,";
  const std::string record(recordBytes, sizeof recordBytes - 1);
  ASSERT_EQ(ByteValues::spanBytes, record.size());
  EXPECT_EQ(expected(record), values.positionsIn64(record.data()));
  EXPECT_EQ(std::uint64_t{1} << 30 | std::uint64_t{1} << 34 | std::uint64_t{1} << 36 | std::uint64_t{1} << 37,
            values.positionsIn64(record.data()) & 0xFFFFFFFFFFu);
  EXPECT_EQ(0u, values.positionsIn64(std::string(ByteValues::spanBytes, 'x').data()));
}

TEST(WrapAdd, WrapsAtSixteenBits) {
  EXPECT_EQ(-32768, wrapIncrement(32767));
  EXPECT_EQ(0, wrapIncrement(-1));
  EXPECT_EQ(32767, wrapAdd(-32768, -1));
}

}  // namespace
}  // namespace vexaro::text
