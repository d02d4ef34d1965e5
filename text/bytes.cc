// SPDX-License-Identifier: MIT
#include "text/bytes.h"

namespace vexaro::text {

// Upper-cases text and finds substrings, the copying form working through the in-place one.
std::string upperCase(std::string_view text) {
  std::string result(text);
  upperCaseInPlace(result);
  return result;
}

void upperCaseInPlace(std::string& text) {
  for (char& byte : text) byte = upperCaseByte(byte);
}

std::size_t findText(std::string_view subject, std::string_view pattern) {
  // Without this, an empty pattern would be found in an empty subject and give 1.
  if (subject.empty()) return 0;
  const std::size_t at = subject.find(pattern);
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace vexaro::text
