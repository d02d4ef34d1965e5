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

// A console that throws its lines away.
class SilentConsole final : public textfile::ConsoleOutput {
 public:
  void writeItem(std::string_view) override {}
  void endLine() override {}
};

inline bool oneOf(std::optional<runerror::ErrorNumber> error, std::set<runerror::ErrorNumber> allowed) {
  return !error || allowed.count(*error) != 0;
}

}  // namespace vexaro::fuzz
