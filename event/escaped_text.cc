// SPDX-License-Identifier: MIT
#include "event/escaped_text.h"

#include <cstdint>

namespace vexaro::event {

std::string escapedText(std::string_view bytes) {
  constexpr char digits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(bytes.size());
  for (const char byte : bytes) {
    const auto value = static_cast<std::uint8_t>(byte);
    if (value >= 0x20 && value < 0x7F) {
      shown.push_back(byte);
      continue;
    }
    shown += "\\x";
    shown.push_back(digits[value >> 4]);
    shown.push_back(digits[value & 0xF]);
  }
  return shown;
}

}  // namespace vexaro::event
