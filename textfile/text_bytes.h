// SPDX-License-Identifier: MIT
#pragma once

// The bytes and the limit that both readers of a text file, the line reader
// and the field reader, keep: defined here once.

#include <cstddef>
#include <cstdint>

#include "runerror/run_error.h"

namespace vexaro::textfile {

constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t lineFeed = 0x0A;

// The longest line or field: with its terminating zero it must fit the
// 32,767-byte string limit.
constexpr std::size_t maxGatheredBytes = 32766;

// Raises "Illegal function call" (5) at `step` when a line or field of `held`
// bytes would pass maxGatheredBytes with `more` bytes added to it, as adding
// them one by one would at its 32,767th byte:
//   (32765, 1) -> nothing,  (32766, 1) -> 5,  (0, 32767) -> 5
inline void requireRoomToGather(std::size_t held, std::size_t more, runerror::Step step) {
  if (more > maxGatheredBytes - held) runerror::raiseRunError(runerror::ErrorNumber::illegalFunctionCall, step);
}

}  // namespace vexaro::textfile
