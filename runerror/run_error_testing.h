// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "runerror/run_error.h"

namespace vexaro::runerror {

// Runs `action` and gives the number of the run error it raised, or nothing
// when it returned normally. For tests only.
template <typename Action>
std::optional<ErrorNumber> runErrorOf(Action&& action) {
  try {
    action();
  } catch (const RunError& error) {
    return error.number();
  }
  return std::nullopt;
}

}  // namespace vexaro::runerror
