// SPDX-License-Identifier: MIT
#include "text/string_space.h"

#include <gtest/gtest.h>

#include <vector>

#include "runerror/run_error_testing.h"

namespace vexaro::text {
namespace {

using runerror::ErrorNumber;
using runerror::runErrorOf;

// Pins the string space's accounting to the byte: texts are assigned, reassigned and destroyed,
// and the total, or the point where space runs out, is compared with figures worked out
// beforehand. Refused assignments are observed through runErrorOf, which yields the error number,
// or nothing when none was raised. Reassignment is also checked for the bytes it leaves behind,
// since equal lengths bypass the accounting and take KeptText's own copying path.
TEST(StringSpace, CostsOfHandlesAndBlocks) {
  StringSpace space;
  EXPECT_EQ(44u, space.used());
  KeptText empty(space);
  EXPECT_EQ(44u, space.used()) << "no handle before the first assignment";
  empty.assign("");
  EXPECT_EQ(44u + 66u, space.used()) << "an empty text costs its handle alone";
  KeptText odd(space);
  odd.assign("ABC");
  EXPECT_EQ(44u + 66u + 8u, space.used()) << "3 bytes round up to 4, plus 4";
  odd.assign("ABCD");
  EXPECT_EQ(44u + 66u + 8u, space.used()) << "the freed block is reused";
  odd.assign("");
  EXPECT_EQ(44u + 66u, space.used());
}

TEST(StringSpace, HandlesAreReservedThirtyTwoAtATime) {
  StringSpace space;
  std::vector<KeptText> texts;
  texts.reserve(65);
  for (int i = 0; i < 65; ++i) {
    texts.emplace_back(space);
    texts.back().assign("");
    // Rounds up: 32 texts make one group and 110 bytes in all, and the 33rd opens a second group
    // and brings 174.
    const std::size_t groups = (texts.size() + 31) / 32;
    ASSERT_EQ(44u + 2u + 64u * groups, space.used()) << texts.size();
  }
}

TEST(StringSpace, FillsToTheLastByteAndNotOneMore) {
  // 44 bookkeeping + 66 for the first 32 handles leaves 65,410 bytes of blocks.
  StringSpace space;
  KeptText first(space);
  KeptText second(space);
  first.assign(std::string(32766, 'A'));   // block 32,770
  second.assign(std::string(32636, 'B'));  // block 32,640: exactly full
  EXPECT_EQ(StringSpace::capacity, space.used());

  KeptText third(space);
  EXPECT_EQ(std::nullopt, runErrorOf([&] { third.assign(""); })) << "its handle is already reserved";
  EXPECT_EQ(ErrorNumber::outOfStringSpace, runErrorOf([&] { third.assign("A"); }));
  // 32,637 bytes need a block of 32,642, two bytes more than the one given back, and the space has
  // none free.
  EXPECT_EQ(ErrorNumber::outOfStringSpace, runErrorOf([&] { second.assign(std::string(32637, 'B')); }));
  EXPECT_EQ(32636u, second.value().size()) << "a failed assignment keeps the old value";
  EXPECT_EQ(StringSpace::capacity, space.used());
  EXPECT_EQ(std::nullopt, runErrorOf([&] { second.assign(std::string(32635, 'B')); }))
      << "an odd length takes the same even block";
}

TEST(StringSpace, PhrasesOfSixtySixBytesCostSeventyTwoEach) {
  StringSpace space;
  std::vector<KeptText> phrases;
  phrases.reserve(1000);
  std::size_t stored = 0;
  auto error = runErrorOf([&] {
    for (; stored < 1000; ++stored) {
      phrases.emplace_back(space);
      phrases.back().assign(std::string(66, 'P'));
    }
  });
  // At 908 texts the total is 65,462; the 909th would bring 65,532. Its assignment raises before
  // the loop's increment, so stored counts the texts that fit.
  EXPECT_EQ(ErrorNumber::outOfStringSpace, error);
  // 44 + 2 + 64 * ceil(n / 32) + 70 * n <= 65,520 holds up to n = 908.
  EXPECT_EQ(908u, stored);
}

TEST(KeptText, ReassignedAtTheSameLengthTakesTheNewBytes) {
  StringSpace space;
  KeptText text(space);
  text.assign("ABC");
  const std::size_t used = space.used();
  text.assign("XYZ");
  EXPECT_EQ("XYZ", text.value());
  EXPECT_EQ(used, space.used());
  text.assign(text.value());
  EXPECT_EQ("XYZ", text.value()) << "its own value";
  // A new length goes through assignAccounted, here with the source lying inside the string being
  // overwritten.
  text.assign(std::string_view(text.value()).substr(1));
  EXPECT_EQ("YZ", text.value()) << "a part of its own value";
  EXPECT_EQ(used - 2, space.used()) << "3 bytes took 8, 2 take 6";
}

TEST(KeptText, ReassignedAtEveryLengthItHasTakesExactlyTheNewBytes) {
  // Short texts are moved a word at a time: every length, and the bytes around them untouched.
  StringSpace space;
  // Runs through the branches of moveBytes, which change at 1, 4, 8, 16 and 33 bytes.
  for (std::size_t length = 0; length <= 70; ++length) {
    KeptText text(space);
    text.assign(std::string(length, '.'));
    const std::size_t used = space.used();
    std::string bytes;
    for (std::size_t at = 0; at < length; ++at) bytes.push_back(static_cast<char>('A' + at % 26));
    // The brackets border the source bytes, so a read one byte off would show up in the value.
    const std::string around = "<" + bytes + ">";
    text.assign(std::string_view(around).substr(1, length));
    ASSERT_EQ(bytes, text.value()) << length;
    ASSERT_EQ(used, space.used()) << length;
    text.assign(text.value());
    ASSERT_EQ(bytes, text.value()) << "its own value, " << length;
  }
}

TEST(StringSpace, DestroyedTextsGiveTheirSpaceBack) {
  StringSpace space;
  {
    KeptText text(space);
    text.assign("HELLO");
  }
  // Back to bookkeeping alone: with no handles left, even the 66 reserved bytes go.
  EXPECT_EQ(44u, space.used());
}

}  // namespace
}  // namespace vexaro::text
