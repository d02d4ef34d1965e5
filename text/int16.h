// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace vexaro::text {

// Adds modulo 2^16, as the event's unchecked 16-bit counters do: the sum is
// formed unsigned, where it cannot overflow, and the conversion back to a
// signed value is modular.
constexpr std::int16_t wrapAdd(std::int16_t a, std::int16_t b) {
  const auto sum = static_cast<std::uint16_t>(static_cast<std::uint16_t>(a) + static_cast<std::uint16_t>(b));
  return static_cast<std::int16_t>(sum);
}

constexpr std::int16_t wrapIncrement(std::int16_t value) { return wrapAdd(value, 1); }

}  // namespace vexaro::text
