#include "event/failure_report.h"

namespace vexaro::event {

std::string fourHexDigits(std::uint16_t value) {
  constexpr char digits[] = "0123456789ABCDEF";
  std::string text(4, '0');
  for (int place = 3; place >= 0; --place) {
    text[static_cast<std::size_t>(place)] = digits[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return text;
}

std::string reportLine(const runerror::RunError& error, runerror::Phase phase) {
  return std::string(runerror::messageText(error.number())) + " in module VXROMAIN at address " + fourHexDigits(static_cast<std::uint16_t>(phase)) + ":" +
         fourHexDigits(static_cast<std::uint16_t>(error.step()));
}

}  // namespace vexaro::event
