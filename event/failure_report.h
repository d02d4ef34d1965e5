// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runerror/run_error.h"

namespace vexaro::event {

// The report line of a failed run, without line ends, built in place so that
// reporting a failure needs no memory it does not already have:
//   "File not found in module VXROMAIN at address 0002:0010"
// The address is the phase (0 before the first) and the failing step.
class ReportLine {
 public:
  ReportLine(const runerror::RunError& error, runerror::Phase phase);
  std::string_view text() const { return {bytes_.data(), length_}; }

 private:
  void append(std::string_view piece);

  std::array<char, 96> bytes_{};
  std::size_t length_ = 0;
};

inline std::string reportLine(const runerror::RunError& error, runerror::Phase phase) {
  return std::string(ReportLine(error, phase).text());
}

// Four capital hexadecimal digits: 0x2A -> "002A".
std::string fourHexDigits(std::uint16_t value);

// What the diagnostic line on standard error says of a failure after the name
// of the file it concerns: the raiser's reason, or else plain words for the
// error in its phase:
//   (overflow, configuration) -> "entry 13 is not a number from -32768 to 32767"
std::string_view diagnosticReason(const runerror::RunError& error, runerror::Phase phase);

}  // namespace vexaro::event
