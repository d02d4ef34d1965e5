// SPDX-License-Identifier: MIT
#pragma once

// Scans that find the bytes of a small set in a run of text several bytes at
// a time: the line and field readers spend most of their time here.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/bytes.h"

namespace vexaro::text {

// A set of byte values, for scanning text a run at a time. When every member
// is below 80h, eight bytes at once are tested for being below the highest
// member and only those are looked up, so that a long run costs a fraction
// of a byte-by-byte loop.
class ByteSet {
 public:
  constexpr ByteSet(std::initializer_list<std::uint8_t> members) {
    for (std::uint8_t member : members) {
      members_[member] = true;
      if (member >= bound_) bound_ = static_cast<std::uint8_t>(member + 1);
    }
    if (bound_ > 0x80) bound_ = 0;  // byte by byte
  }

  constexpr bool contains(std::uint8_t byte) const { return members_[byte]; }

  // How many bytes from the start of `text` are not in the set:
  //   {CR, LF} over "AB\rC" -> 2,  over "ABC" -> 3,  over "" -> 0
  std::size_t spanOutside(std::string_view text) const {
    std::size_t at = 0;
    if (std::endian::native == std::endian::little && bound_ != 0) {
      constexpr std::uint64_t ones = 0x0101010101010101u;
      constexpr std::uint64_t highs = 0x8080808080808080u;
      while (at + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        // The high bit of each byte below the bound (for a bound up to 80h);
        // bits above the first such byte may be wrong, the lowest never is.
        const std::uint64_t below = (word - ones * bound_) & ~word & highs;
        if (below == 0) {
          at += 8;
          continue;
        }
        at += static_cast<std::size_t>(std::countr_zero(below)) / 8;
        if (contains(byteAt(text, at))) return at;
        ++at;
      }
    }
    while (at < text.size() && !contains(byteAt(text, at))) ++at;
    return at;
  }

 private:
  bool members_[256] = {};
  std::uint8_t bound_ = 0;
};

// How many bytes from the start of `text` are zero bytes, looked at eight at
// a time, so that a long run of them (what a sparse file reads as) costs a
// fraction of a byte-by-byte loop:
//   "\0\0A" -> 2,  "A\0" -> 0,  "\0\0" -> 2
inline std::size_t zeroRunLength(std::string_view text) {
  std::size_t at = 0;
  while (at + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if (word != 0) {
      const int zeroBits = std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word);
      return at + static_cast<std::size_t>(zeroBits) / 8;
    }
    at += 8;
  }
  while (at < text.size() && text[at] == '\0') ++at;
  return at;
}

// Up to four byte values, found sixteen bytes at a time in the vector
// registers every target has (SSE2, NEON), for scanning a short line in one
// pass: its separators and its end at once.
class ByteValues {
 public:
  constexpr ByteValues(std::uint8_t first, std::uint8_t second, std::uint8_t third, std::uint8_t fourth)
      : values_{first, second, third, fourth} {}

  static constexpr std::size_t spanBytes = 64;

  // Bit i is set when byte i of the 64 at `bytes` is one of the values.
  std::uint64_t positionsIn64(const char* bytes) const {
    std::uint64_t positions = 0;
    for (std::size_t chunk = 0; chunk < spanBytes / 16; ++chunk) {
      positions |= std::uint64_t{positionsIn16(bytes + 16 * chunk)} << (16 * chunk);
    }
    return positions;
  }

 private:
  // Sixteen bytes in one register: GCC's and Clang's vector types.
  using Chunk = std::uint8_t __attribute__((vector_size(16)));

  std::uint32_t positionsIn16(const char* bytes) const {
    if constexpr (std::endian::native != std::endian::little) {
      std::uint32_t positions = 0;
      for (std::size_t at = 0; at < 16; ++at) {
        const auto byte = static_cast<std::uint8_t>(bytes[at]);
        for (std::uint8_t value : values_) {
          if (byte == value) positions |= 1u << at;
        }
      }
      return positions;
    } else {
      Chunk chunk;
      std::memcpy(&chunk, bytes, 16);
      const Chunk found = static_cast<Chunk>((chunk == splat(values_[0])) | (chunk == splat(values_[1])) |
                                             (chunk == splat(values_[2])) | (chunk == splat(values_[3])));
      // Each byte of `found` is FFh or 0; its high bits, gathered, are the positions.
#if defined(__SSE2__)
      __m128i bits;
      std::memcpy(&bits, &found, 16);
      return static_cast<std::uint32_t>(_mm_movemask_epi8(bits));
#else
      std::uint64_t halves[2];
      std::memcpy(halves, &found, 16);
      return gather(halves[0]) | gather(halves[1]) << 8;
#endif
    }
  }
  static Chunk splat(std::uint8_t value) { return Chunk{} + value; }
  // The high bit of each of the eight bytes, as eight bits (byte 0 lowest):
  // movemask's work where there is no SSE2.
  static std::uint32_t gather(std::uint64_t bytes) {
    constexpr std::uint64_t lows = 0x0101010101010101u;
    constexpr std::uint64_t spread = 0x0102040810204080u;
    return static_cast<std::uint32_t>((((bytes >> 7) & lows) * spread) >> 56);
  }

  std::uint8_t values_[4];
};

}  // namespace vexaro::text
