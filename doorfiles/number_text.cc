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

// The digits of a prefix number, as a 32-bit pattern.
struct PrefixDigits {
  std::uint32_t digits = 0;
  bool anyDigit = false;
  bool beyond32Bits = false;
};

PrefixDigits takePrefixDigits(std::string_view text, std::size_t& at, std::uint32_t base) {
  PrefixDigits taken;
  for (; at < text.size(); ++at) {
    const auto digit = digitValue(text::byteAt(text, at), base);
    if (!digit) break;
    const std::uint64_t next = std::uint64_t{taken.digits} * base + *digit;
    taken.beyond32Bits = taken.beyond32Bits || next > 0xFFFFFFFFu;
    taken.digits = static_cast<std::uint32_t>(next & 0xFFFFFFFFu);
    taken.anyDigit = true;
  }
  return taken;
}

void checkPrefixTypeMark(std::optional<std::uint8_t> mark, const PrefixDigits& taken, bool negative, double value) {
  if (!mark) return;
  switch (*mark) {
    case '%':
      if (!taken.anyDigit || !withinInt16(value)) typeMismatch();
      return;
    case '&':
      if (!taken.anyDigit || taken.beyond32Bits || taken.digits > (negative ? 0x80000000u : 0x7FFFFFFFu)) {
        typeMismatch();
      }
      return;
    default:
      return;  // "!", "#" and "@" allow any prefix number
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
  const bool hasSign = at < text.size() && (text[at] == '+' || text[at] == '-');
  if (hasSign) {
    negative = text[at] == '-';
    ++at;
  }
  const PrefixDigits taken = takePrefixDigits(text, at, base);
  if (!hasSign && !taken.anyDigit) return 0.0;

  // Negation is modulo 2^32; four hex digits or fewer without a sign read as
  // a 16-bit pattern, so &HFFFF is -1 while &H10000 is 65536.
  const std::uint32_t pattern = negative ? 0u - taken.digits : taken.digits;
  const double value = (!negative && pattern <= 0xFFFFu)
                           ? static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(pattern)))
                           : static_cast<double>(static_cast<std::int32_t>(pattern));
  checkPrefixTypeMark(at < text.size() ? std::optional(text::byteAt(text, at)) : std::nullopt, taken, negative, value);
  return value;
}

// The significant digits of a decimal number: its value is
// significand x 10^(scale + exponent).
struct Mantissa {
  std::uint64_t significand = 0;
  int significantDigits = 0;
  int scale = 0;
};

// A reading of the decimal form, one part after another: white space is
// passed over anywhere, even inside digits.
class DecimalReader {
 public:
  explicit DecimalReader(std::string_view text) : text_(text) {}

  // The next byte that is not white space; nothing at the end.
  std::optional<std::uint8_t> peek() {
    while (at_ < text_.size() && isWhiteSpaceInNumber(text_[at_])) ++at_;
    if (at_ == text_.size()) return std::nullopt;
    return text::byteAt(text_, at_);
  }
  // Whether any part of a number was read.
  bool tookAny() const { return tookAny_; }

  // "+" or "-": whether the number is negative.
  bool takeSign() {
    const auto sign = peek();
    if (!sign || (*sign != '+' && *sign != '-')) return false;
    take();
    return *sign == '-';
  }
  Mantissa takeMantissa(NumberShape& shape);
  // "E" or "D", a sign and digits, capped at the largest exponent.
  int takeExponent(NumberShape& shape);

 private:
  void take() {
    ++at_;
    tookAny_ = true;
  }
  void addDigit(int digit, NumberShape& shape, Mantissa& mantissa);

  std::string_view text_;
  std::size_t at_ = 0;
  bool tookAny_ = false;
};

void DecimalReader::addDigit(int digit, NumberShape& shape, Mantissa& mantissa) {
  const bool leadingZero = mantissa.significand == 0 && digit == 0;
  if (shape.point) ++shape.digitsAfterPoint;
  if (!leadingZero && mantissa.significantDigits < maxSignificantDigits) {
    mantissa.significand = mantissa.significand * 10 + static_cast<std::uint64_t>(digit);
    ++mantissa.significantDigits;
    if (shape.point) --mantissa.scale;
  } else if (leadingZero && shape.point) {
    --mantissa.scale;
  } else if (!leadingZero && !shape.point) {
    ++mantissa.scale;  // a digit past the 19th, before the point, still counts ten
  }
  shape.anyDigit = true;
}

Mantissa DecimalReader::takeMantissa(NumberShape& shape) {
  Mantissa mantissa;
  for (auto byte = peek(); byte; byte = peek()) {
    if (isDecimalDigit(*byte)) {
      addDigit(*byte - '0', shape, mantissa);
    } else if (*byte == '.' && !shape.point) {
      shape.point = true;
    } else {
      break;
    }
    take();
  }
  return mantissa;
}

int DecimalReader::takeExponent(NumberShape& shape) {
  const auto letter = peek();
  if (!letter || (text::upperCaseByte(static_cast<char>(*letter)) != 'E' &&
                  text::upperCaseByte(static_cast<char>(*letter)) != 'D')) {
    return 0;
  }
  shape.exponent = true;
  take();
  const bool negative = takeSign();
  int exponent = 0;
  for (auto byte = peek(); byte && isDecimalDigit(*byte); byte = peek()) {
    exponent = std::min(exponent * 10 + (*byte - '0'), maxExponent + 1);
    ++at_;
  }
  exponent = std::min(exponent, maxExponent);
  return negative ? -exponent : exponent;
}

double decimalNumber(std::string_view text) {
  DecimalReader reader(text);
  NumberShape shape;
  const bool negative = reader.takeSign();
  const Mantissa mantissa = reader.takeMantissa(shape);
  const int exponent = reader.takeExponent(shape);
  if (!reader.tookAny()) return 0.0;
  const double value = scaled(mantissa.significand, mantissa.significantDigits, mantissa.scale + exponent, negative);
  checkDecimalTypeMark(reader.peek(), shape, value);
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
