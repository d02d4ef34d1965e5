// SPDX-License-Identifier: MIT
#include "text/checksum.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vexaro::text {
namespace {

std::string bytesOfLength(std::size_t length) {
  std::string bytes;
  for (std::size_t at = 0; at < length; ++at) bytes.push_back(static_cast<char>((at * 7 + 3) % 251));
  return bytes;
}

TEST(Checksum, TheSameHoweverTheBytesArriveInPieces) {
  for (const std::size_t length : {0u, 1u, 7u, 31u, 32u, 33u, 64u, 100u, 1000u}) {
    SCOPED_TRACE(length);
    const std::string bytes = bytesOfLength(length);
    const std::uint64_t whole = checksumOf(bytes);
    for (const std::size_t piece : {1u, 3u, 8u, 31u, 32u, 33u}) {
      Checksum pieces;
      for (std::size_t at = 0; at < bytes.size(); at += piece) pieces.add(std::string_view(bytes).substr(at, piece));
      EXPECT_EQ(whole, pieces.value()) << "pieces of " << piece;
      EXPECT_EQ(length, pieces.size());
    }
  }
}

// The changes a damaged or truncated file shows: one byte changed anywhere,
// a byte missing or added at the end, two bytes swapped, a stray zero byte.
TEST(Checksum, TellsApartFilesThatDifferByOneByteOrInLength) {
  const std::string base = bytesOfLength(200);
  std::set<std::uint64_t> seen = {checksumOf(base)};
  std::size_t variants = 1;
  auto add = [&](const std::string& variant) {
    ++variants;
    seen.insert(checksumOf(variant));
  };
  for (std::size_t at = 0; at < base.size(); ++at) {
    std::string changed = base;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    add(changed);
  }
  add(base.substr(0, base.size() - 1));
  add(base + '\0');
  add(std::string(32, '\0'));
  add(std::string(33, '\0'));
  std::string swapped = base;
  std::swap(swapped[10], swapped[11]);
  add(swapped);
  EXPECT_EQ(variants, seen.size());
}

TEST(Checksum, KnownValuesAreTheSameOnEveryHost) {
  // A record written on one machine may be checked on another that shares
  // the door: the values must not depend on the host's byte order or word
  // size (these run on every build: x86-64, arm64, 32-bit ARM, Windows).
  EXPECT_EQ(0x790D16CCA040F40Cu, checksumOf(""));
  EXPECT_EQ(0x5B081FCE6CDC73C0u, checksumOf("A Penny Saved Is A Penny Earned\r\n"));
  EXPECT_EQ(0x7EB0AD3A0FCB7228u, checksumOf(bytesOfLength(1000)));
}

}  // namespace
}  // namespace vexaro::text
