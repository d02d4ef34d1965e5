// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "runerror/run_error.h"
#include "runerror/run_error_testing.h"
#include "textfile/text_file.h"

namespace vexaro::fuzz {

// Stops the fuzzer with a message when a property does not hold.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

using runerror::runErrorOf;

inline bool oneOf(std::optional<runerror::ErrorNumber> error, std::set<runerror::ErrorNumber> allowed) {
  return !error || allowed.count(*error) != 0;
}

}  // namespace vexaro::fuzz
