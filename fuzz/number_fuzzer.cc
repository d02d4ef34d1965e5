// SPDX-License-Identifier: MIT
// textToNumber and roundToInt16 on any bytes: a value or error 6 or 13, and
// for plain decimal numbers the same result as an independent oracle.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doorfiles/number_text.h"
#include "fuzz/fuzz_support.h"

namespace {

using vexaro::runerror::ErrorNumber;

// Digits with at most one point, an optional sign in front, nothing else,
// and at most 19 significant digits (the conversion keeps no more).
bool isPlainDecimal(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  bool point = false;
  int digits = 0;
  int significant = 0;
  for (; at < text.size(); ++at) {
    const char byte = text[at];
    if (byte == '.' && !point) {
      point = true;
    } else if (byte >= '0' && byte <= '9') {
      ++digits;
      if (significant > 0 || byte != '0') ++significant;
    } else {
      return false;
    }
  }
  return digits > 0 && significant <= 19;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int result = 0;
  const auto error = vexaro::fuzz::runErrorOf(
      [&] { result = vexaro::doorfiles::roundToInt16(vexaro::doorfiles::textToNumber(text)); });
  vexaro::fuzz::require(vexaro::fuzz::oneOf(error, {ErrorNumber::overflow, ErrorNumber::typeMismatch}),
                        "only Overflow or Type mismatch");
  vexaro::fuzz::require(result >= -32768 && result <= 32767, "a 16-bit result");

  if (text.size() <= 128 && isPlainDecimal(text)) {
    const std::string_view unsigned_text = (text[0] == '+' || text[0] == '-') ? text.substr(1) : text;
    double value = 0.0;
    const auto parsed = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value,
                                        std::chars_format::fixed);
    vexaro::fuzz::require(parsed.ec == std::errc() || parsed.ec == std::errc::result_out_of_range,
                          "the oracle parses the number");
    if (parsed.ec == std::errc::result_out_of_range) value = HUGE_VAL;
    if (text[0] == '-') value = -value;
    if (value >= 32767.5 || value < -32768.5) {
      vexaro::fuzz::require(error == ErrorNumber::overflow, "out of range gives Overflow");
    } else {
      vexaro::fuzz::require(!error, "in range converts");
      vexaro::fuzz::require(result == static_cast<int>(std::nearbyint(value)), "agrees with the oracle");
    }
  }
  return 0;
}
