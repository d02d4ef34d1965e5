#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "event/run_error.h"

namespace vexaro::fuzz {

// Stops the fuzzer with a message when a property does not hold.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

// Runs `action`; gives the run error it raised, if any.
template <typename Action>
std::optional<event::ErrorNumber> runErrorOf(Action&& action) {
  try {
    action();
  } catch (const event::RunError& error) {
    return error.number();
  }
  return std::nullopt;
}

inline bool oneOf(std::optional<event::ErrorNumber> error, std::set<event::ErrorNumber> allowed) {
  return !error || allowed.count(*error) != 0;
}

}  // namespace vexaro::fuzz
