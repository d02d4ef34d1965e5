// SPDX-License-Identifier: MIT
#include "doorfiles/number_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "runerror/run_error.h"
#include "text/bytes.h"

namespace vexaro::doorfiles {

using runerror::ErrorNumber;
using runerror::Step;

namespace {

// Only this much of a text, after its leading white space, can make a number.
constexpr std::size_t maxNumberBytes = 128;
// Significant digits beyond these no longer change the significand.
constexpr int maxSignificantDigits = 19;
constexpr int maxExponent = 32767;

[[noreturn]] void typeMismatch() { runerror::raiseRunError(ErrorNumber::typeMismatch, Step::convertNumber); }
[[noreturn]] void overflow(Step step) { runerror::raiseRunError(ErrorNumber::overflow, step); }

constexpr bool isDecimalDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Two sets of white space, for two steps, and they differ in CR alone. The
// text of a number starts behind blanks, tabs and LFs, but not behind a CR;
// the decimal form passes over all four anywhere, even between its digits.
// So a CR in front stays part of the text: it hides the "&" of a prefix
// number and counts towards the 128 bytes, though the decimal form then
// passes over it:
//   "\r&H1A" -> 0 (" &H1A" -> 26),  "\r5" -> 5,  "1\r2" -> 12
constexpr bool isLeadingWhiteSpace(char byte) { return byte == ' ' || byte == '\t' || byte == '\n'; }
constexpr bool isWhiteSpaceInNumber(char byte) { return isLeadingWhiteSpace(byte) || byte == '\r'; }

// The value of a digit of base 8 or 16, in either case.
std::optional<std::uint32_t> digitValue(std::uint8_t byte, std::uint32_t base) {
  const auto upper = static_cast<std::uint8_t>(text::upperCaseByte(static_cast<char>(byte)));
  std::uint32_t value;
  if (isDecimalDigit(upper)) {
    value = upper - std::uint32_t{'0'};
  } else if (upper >= 'A' && upper <= 'F') {
    value = upper - std::uint32_t{'A'} + 10;
  } else {
    return std::nullopt;
  }
  return value < base ? std::optional(value) : std::nullopt;
}

bool withinInt16(double value) { return value >= -32768.0 && value <= 32767.0; }
bool withinInt32(double value) { return value >= -2147483648.0 && value <= 2147483647.0; }

// significand x 10^exponent, rounded once to the nearest double.
double scaled(std::uint64_t significand, int digits, int exponent, bool negative) {
  if (significand == 0) return negative ? -0.0 : 0.0;
  // The digits are assembled by hand first because the door's number syntax
  // (blanks inside numbers, the D exponent, the 19-digit cut, the capped
  // exponent) is not the standard one; the one correctly rounded step from
  // decimal to binary is then left to the C library's strtod (the program
  // never changes the locale, so the string is read the C way). strtod and
  // not from_chars: the C++ library's from_chars asks the math library for
  // the rounding mode, and loading that library is much of a short run.
  const std::string decimal = std::to_string(significand) + "e" + std::to_string(exponent);
  errno = 0;
  double value = std::strtod(decimal.c_str(), nullptr);
  if (errno == ERANGE && (value == 0.0 || value > 1.0)) {
    // Out of range: too large for a double, or too small even for a
    // subnormal one (a subnormal result is in range and kept).
    if (digits - 1 + exponent > 0) overflow(Step::convertNumber);
    value = 0.0;
  }
  if (value >= std::numeric_limits<double>::max()) overflow(Step::convertNumber);
  return negative ? -value : value;
}

// The type mark behind a number may restrict what the number may be.
struct NumberShape {
  bool anyDigit = false;
  bool point = false;
  bool exponent = false;
  int digitsAfterPoint = 0;
};

void checkDecimalTypeMark(std::optional<std::uint8_t> mark, const NumberShape& shape, double value) {
  if (!mark) return;
  const bool whole = shape.anyDigit && !shape.point && !shape.exponent;
  switch (*mark) {
    case '%':
      if (!whole || !withinInt16(value)) typeMismatch();
      return;
    case '&':
      if (!whole || !withinInt32(value)) typeMismatch();
      return;
    case '@': {
      const double tenThousandths = value * 10000.0;
      if (shape.exponent || shape.digitsAfterPoint > 4 || !(tenThousandths >= -9223372036854775808.0) ||
          !(tenThousandths < 9223372036854775808.0)) {
        typeMismatch();
      }
      return;
    }
    default:
      return;  // "!" and "#" allow anything; any other byte simply ends the number
  }
}

// "&H1A", "&O17", "&17": no white space is passed over in this form.
double prefixNumber(std::string_view text) {
  std::size_t at = 1;  // behind the "&"
  std::uint32_t base = 8;
  if (at < text.size()) {
    const char letter = text::upperCaseByte(text[at]);
    if (letter == 'H') base = 16;
    if (letter == 'H' || letter == 'O') ++at;
  }
  bool negative = false;
  bool taken = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    taken = true;
    ++at;
  }
  std::uint32_t digits = 0;
  bool anyDigit = false;
  bool beyond32Bits = false;
  for (; at < text.size(); ++at) {
    const auto digit = digitValue(text::byteAt(text, at), base);
    if (!digit) break;
    const std::uint64_t next = std::uint64_t{digits} * base + *digit;
    beyond32Bits = beyond32Bits || next > 0xFFFFFFFFu;
    digits = static_cast<std::uint32_t>(next & 0xFFFFFFFFu);
    anyDigit = true;
    taken = true;
  }
  if (!taken) return 0.0;

  // Negation is modulo 2^32; four hex digits or fewer without a sign read as
  // a 16-bit pattern, so &HFFFF is -1 while &H10000 is 65536.
  const std::uint32_t pattern = negative ? 0u - digits : digits;
  const double value = (!negative && pattern <= 0xFFFFu)
                           ? static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(pattern)))
                           : static_cast<double>(static_cast<std::int32_t>(pattern));

  if (at < text.size()) {
    switch (text::byteAt(text, at)) {
      case '%':
        if (!anyDigit || !withinInt16(value)) typeMismatch();
        break;
      case '&':
        if (!anyDigit || beyond32Bits || digits > (negative ? 0x80000000u : 0x7FFFFFFFu)) typeMismatch();
        break;
      default:
        break;  // "!", "#" and "@" allow any prefix number
    }
  }
  return value;
}

// The decimal form: white space is passed over anywhere, even inside digits.
double decimalNumber(std::string_view text) {
  std::size_t at = 0;
  auto peek = [&]() -> std::optional<std::uint8_t> {
    while (at < text.size() && isWhiteSpaceInNumber(text[at])) ++at;
    if (at == text.size()) return std::nullopt;
    return text::byteAt(text, at);
  };

  NumberShape shape;
  bool taken = false;
  bool negative = false;
  if (const auto sign = peek(); sign && (*sign == '+' || *sign == '-')) {
    negative = *sign == '-';
    taken = true;
    ++at;
  }

  std::uint64_t significand = 0;
  int significantDigits = 0;
  int scale = 0;  // the value is significand x 10^(scale + exponent)
  for (auto byte = peek(); byte; byte = peek()) {
    if (isDecimalDigit(*byte)) {
      const int digit = *byte - '0';
      const bool leadingZero = significand == 0 && digit == 0;
      if (shape.point) ++shape.digitsAfterPoint;
      if (!leadingZero && significantDigits < maxSignificantDigits) {
        significand = significand * 10 + static_cast<std::uint64_t>(digit);
        ++significantDigits;
        if (shape.point) --scale;
      } else if (leadingZero && shape.point) {
        --scale;
      } else if (!leadingZero && !shape.point) {
        ++scale;  // a digit past the 19th, before the point, still counts ten
      }
      shape.anyDigit = true;
    } else if (*byte == '.' && !shape.point) {
      shape.point = true;
    } else {
      break;
    }
    taken = true;
    ++at;
  }

  int exponent = 0;
  if (const auto letter = peek(); letter && (text::upperCaseByte(static_cast<char>(*letter)) == 'E' ||
                                             text::upperCaseByte(static_cast<char>(*letter)) == 'D')) {
    shape.exponent = true;
    taken = true;
    ++at;
    bool exponentNegative = false;
    if (const auto sign = peek(); sign && (*sign == '+' || *sign == '-')) {
      exponentNegative = *sign == '-';
      ++at;
    }
    for (auto byte = peek(); byte && isDecimalDigit(*byte); byte = peek()) {
      exponent = std::min(exponent * 10 + (*byte - '0'), maxExponent + 1);
      ++at;
    }
    exponent = std::min(exponent, maxExponent);
    if (exponentNegative) exponent = -exponent;
  }
  if (!taken) return 0.0;

  const double value = scaled(significand, significantDigits, scale + exponent, negative);
  checkDecimalTypeMark(peek(), shape, value);
  return value;
}

}  // namespace

double textToNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isLeadingWhiteSpace(text[start])) ++start;
  text = text.substr(start, maxNumberBytes);
  if (!text.empty() && text.front() == '&') return prefixNumber(text);
  return decimalNumber(text);
}

std::int16_t roundToInt16(double value) {
  if (!(value < 32767.5) || value < -32768.5) overflow(Step::roundNumber);
  // To nearest, a half to the even neighbour, as std::nearbyint rounds, but
  // by hand: nearbyint lives in the math library, and loading that library
  // was much of what a short run costs. The one correctly rounded step, from
  // decimal to binary, is strtod's (in scaled, above); this one is integer
  // rounding to even. Within these bounds the cut towards zero and the
  // distance from it are exact.
  const auto toward = static_cast<std::int32_t>(value);
  const double distance = value >= 0 ? value - toward : toward - value;
  const std::int32_t away = value >= 0 ? toward + 1 : toward - 1;
  const bool takeAway = distance > 0.5 || (distance == 0.5 && toward % 2 != 0);
  return static_cast<std::int16_t>(takeAway ? away : toward);
}

}  // namespace vexaro::doorfiles
