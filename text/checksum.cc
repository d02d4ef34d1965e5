// SPDX-License-Identifier: MIT
#include "text/checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vexaro::text {

namespace {

// Odd constants with their bits well spread, as multiplicative hashing wants.
constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15u;
constexpr std::uint64_t mixer = 0xC2B2AE3D27D4EB4Fu;

// Eight bytes as a number, the first byte lowest on every host, so that one
// file gives one checksum whichever machine reads it.
std::uint64_t littleEndianWord(const char* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  } else {
    std::uint64_t word = 0;
    for (int at = 7; at >= 0; --at) word = word << 8 | static_cast<std::uint8_t>(bytes[at]);
    return word;
  }
}

std::uint64_t mixLane(std::uint64_t lane, std::uint64_t word) {
  return std::rotl(lane + word * mixer, 31) * multiplier;
}

// Spreads every input bit over the whole value.
std::uint64_t finish(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDu;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53u;
  value ^= value >> 33;
  return value;
}

}  // namespace

void Checksum::addStripe(const char* stripe) {
  for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
    lanes_[lane] = mixLane(lanes_[lane], littleEndianWord(stripe + 8 * lane));
  }
}

void Checksum::add(std::string_view bytes) {
  size_ += bytes.size();
  if (pendingBytes_ != 0) {
    const std::size_t taken = std::min(bytes.size(), stripeBytes - pendingBytes_);
    std::memcpy(pending_.data() + pendingBytes_, bytes.data(), taken);
    pendingBytes_ += taken;
    bytes.remove_prefix(taken);
    if (pendingBytes_ < stripeBytes) return;
    addStripe(pending_.data());
    pendingBytes_ = 0;
  }
  while (bytes.size() >= stripeBytes) {
    addStripe(bytes.data());
    bytes.remove_prefix(stripeBytes);
  }
  std::memcpy(pending_.data(), bytes.data(), bytes.size());
  pendingBytes_ = bytes.size();
}

std::uint64_t Checksum::value() const {
  std::uint64_t value = size_ * multiplier;
  for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
    value = std::rotl(value ^ mixLane(0, lanes_[lane]), 27) * multiplier + mixer;
  }
  // The bytes of an unfinished stripe, each in its place.
  for (std::size_t at = 0; at < pendingBytes_; ++at) {
    value = std::rotl(value ^ (static_cast<std::uint8_t>(pending_[at]) * mixer), 23) * multiplier;
  }
  return finish(value);
}

}  // namespace vexaro::text
