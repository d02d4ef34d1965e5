// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexaro::text {

// A 64-bit checksum of a byte stream, the same however the stream is cut
// into pieces. It tells whether a file holds the bytes a run wrote into it
// (a commit record lists the checksum of each file it will put in place),
// which takes no cryptographic strength: nobody but the run writes the
// files it checks, and a file of another owner is refused before it is read.
// It has to cost little next to writing the bytes: four lanes take eight
// bytes each per step, so a 1.2 MB score file adds a fraction of a
// millisecond to the run.
//   "" -> checksumOf("") (a fixed value),  "abc" in one piece or as "a" + "bc" -> the same value
class Checksum {
 public:
  void add(std::string_view bytes);
  // The checksum of everything added so far; adding may go on after it.
  std::uint64_t value() const;
  std::uint64_t size() const { return size_; }

 private:
  static constexpr std::size_t stripeBytes = 32;  // four lanes of eight bytes
  void addStripe(const char* stripe);

  std::array<std::uint64_t, 4> lanes_{0x243F6A8885A308D3u, 0x13198A2E03707344u, 0xA4093822299F31D0u,
                                      0x082EFA98EC4E6C89u};
  std::array<char, stripeBytes> pending_{};
  std::size_t pendingBytes_ = 0;
  std::uint64_t size_ = 0;
};

inline std::uint64_t checksumOf(std::string_view bytes) {
  Checksum checksum;
  checksum.add(bytes);
  return checksum.value();
}

}  // namespace vexaro::text
