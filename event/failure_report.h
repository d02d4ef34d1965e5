#pragma once

#include <cstdint>
#include <string>

#include "runerror/run_error.h"

namespace vexaro::event {

// The report line of a failed run, without line ends:
//   "File not found in module VXROMAIN at address 0002:0010"
// The address is the phase (0 before the first) and the failing step.
std::string reportLine(const runerror::RunError& error, runerror::Phase phase);

// Four capital hexadecimal digits: 0x2A -> "002A".
std::string fourHexDigits(std::uint16_t value);

}  // namespace vexaro::event
