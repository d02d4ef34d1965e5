// SPDX-License-Identifier: MIT
#include "text/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace vexaro::text {
namespace {

// Checks the scans that work on several bytes at a time against answers worked out one byte at a
// time. The sweeps move a byte through every position of a text, so that a hit falls in each place
// of a word or a chunk as well as in the tail. Fillers are chosen around the searched values,
// where word arithmetic could mistake a neighbour for a hit.
TEST(ByteSet, SpanOutsideStopsAtTheFirstMemberWhereverItStands) {
  // Members below 80h are found eight bytes at a time, others byte by byte.
  const ByteSet sets[] = {{',', '\r', '\n', 0}, {'"', 0}, {0xE4, 'x'}};
  // Fillers above the highest member, below it, and with the high bit set.
  const char fillers[] = {'a', ' ', '\xAC'};
  // Two words of eight and a tail of three, so the sweep reaches both the word loop and the byte
  // loop.
  constexpr std::size_t length = 19;
  for (const ByteSet& set : sets) {
    for (const char filler : fillers) {
      // A filler in the set would stop the scan at 0, and the positions expected below would not
      // hold.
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

TEST(ZeroRunLength, CountsTheZeroBytesBeforeTheFirstOtherWhereverItStands) {
  EXPECT_EQ(0u, zeroRunLength(""));
  for (std::size_t zeros = 0; zeros <= 19; ++zeros) {
    for (const char other : {'A', '\x01', '\x80', '\xFF'}) {
      SCOPED_TRACE(std::to_string(zeros) + " zero bytes, then " + std::to_string(static_cast<unsigned char>(other)));
      const std::string run(zeros, '\0');
      EXPECT_EQ(zeros, zeroRunLength(run));
      // With nine zero bytes after it, the other byte lies within a full word for each count,
      // whereas the bare run above can end in the byte loop.
      EXPECT_EQ(zeros, zeroRunLength(run + other + std::string(9, '\0')));
    }
  }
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
  // The length is given because the text holds zero bytes, at which a plain C string would end;
  // the 1 taken off is the literal's own terminator.
  const std::string record(recordBytes, sizeof recordBytes - 1);
  ASSERT_EQ(ByteValues::spanBytes, record.size());
  EXPECT_EQ(expected(record), values.positionsIn64(record.data()));
  // Written out by hand, apart from the lambda: the mask keeps bytes 0 to 39, where commas stand
  // at 30 and 34, CR at 36 and LF at 37.
  EXPECT_EQ(std::uint64_t{1} << 30 | std::uint64_t{1} << 34 | std::uint64_t{1} << 36 | std::uint64_t{1} << 37,
            values.positionsIn64(record.data()) & 0xFFFFFFFFFFu);
  EXPECT_EQ(0u, values.positionsIn64(std::string(ByteValues::spanBytes, 'x').data()));
}

}  // namespace
}  // namespace vexaro::text
