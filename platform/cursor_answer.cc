// SPDX-License-Identifier: MIT
#include "platform/cursor_answer.h"

#include <charconv>
#include <system_error>

namespace vexaro::platform {

namespace {

// Reads a decimal number of at least 1 from [at, end); gives the first byte
// after it, or nullptr when there is none, it overflows or it is below 1.
const char* readCount(const char* at, const char* end, int& value) {
  const auto [after, error] = std::from_chars(at, end, value);
  if (error != std::errc{} || value < 1) return nullptr;
  return after;
}

}  // namespace

std::optional<CursorPosition> parseCursorAnswer(std::string_view answer) {
  if (!answer.starts_with("\033[") || !answer.ends_with('R')) return std::nullopt;
  const char* const end = answer.data() + answer.size() - 1;  // the R
  CursorPosition position;
  const char* at = readCount(answer.data() + 2, end, position.row);
  if (at == nullptr || at == end || *at != ';') return std::nullopt;
  at = readCount(at + 1, end, position.column);
  if (at != end) return std::nullopt;
  return position;
}

}  // namespace vexaro::platform
