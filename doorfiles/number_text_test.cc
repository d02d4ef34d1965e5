// SPDX-License-Identifier: MIT
#include "doorfiles/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

#include "runerror/run_error_testing.h"

namespace vexaro::doorfiles {
namespace {

using runerror::ErrorNumber;
using runerror::runErrorOf;

// Checks textToNumber and roundToInt16 against tables of inputs and expected outcomes, first each
// alone and then chained as a setting is read. An outcome is a variant of a value or an
// ErrorNumber, so one table can mix results with raised errors. expectNumbers runs the three
// textToNumber tables; the chained test has its own loop because its results are ints. In both
// loops runErrorOf gives the error a call raised, or nothing, and that decides which half of the
// variant is compared.
struct NumberCase {
  std::string text;
  std::variant<double, ErrorNumber> result;
};

void expectNumbers(const std::vector<NumberCase>& cases) {
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // NaN equals nothing, itself included, so a value that was never assigned cannot pass for an
    // expected result such as 0.0.
    double value = std::numeric_limits<double>::quiet_NaN();
    const auto error = runErrorOf([&] { value = textToNumber(c.text); });
    if (std::holds_alternative<ErrorNumber>(c.result)) {
      EXPECT_EQ(std::get<ErrorNumber>(c.result), error);
    } else {
      EXPECT_EQ(std::nullopt, error);
      // The comparison is exact, so a result one bit off fails. Negative zero still equals 0.0:
      // "-" and "-@" come back as -0.0 and match.
      EXPECT_EQ(std::get<double>(c.result), value);
    }
  }
}

// Zeros before the first significant digit only lower the scale: 0.000000000000000000001234 is
// read as 1234 x 10^-24. In "12 each" the "e" is taken as an exponent without digits, which counts
// as 0. "0E99999" returns before its exponent matters, while "1E-99999" is capped at 10^-32767 and
// underflows to 0.
TEST(TextToNumber, DecimalForm) {
  const std::vector<NumberCase> cases = {
      {" 12", 12.0},
      {"12 players", 12.0},
      {"1 2", 12.0},
      {"1 000", 1000.0},
      {"- 2 . 5", -2.5},
      {"+7", 7.0},
      {"", 0.0},
      {"abc", 0.0},
      {"\t\n 5", 5.0},
      {"\r5", 5.0},
      {"1\r2", 12.0},
      {"1-2", 1.0},
      {"1.2.3", 1.2},
      {".5", 0.5},
      {"1E1", 10.0},
      {"1d1", 10.0},
      {"12 e5", 1.2e6},
      {"12 each", 12.0},
      {"1E", 1.0},
      {"1E+", 1.0},
      {"1e-2", 0.01},
      {"1E - 2", 0.01},
      {"E5", 0.0},
      {".", 0.0},
      {"-", 0.0},
      {"0E99999", 0.0},
      {"1E-99999", 0.0},
      {"4.9e-324", 4.9e-324},
      {"2e-324", 0.0},
      {"0.000000000000000000001234", 1.234e-21},
      {"12345678901234567890", 12345678901234567890.0},   // the 20th digit only counts ten
      {"12345678901234567899", 12345678901234567890.0},
      {"1234567890123456789.99", 1234567890123456789.0},  // digits after the 19th are ignored
      {"123456789012345", 123456789012345.0},
      {"1.797693134862315e308", 1.797693134862315e308},
      {"1.7976931348623157e308", ErrorNumber::overflow},  // reaches the largest finite double
      {"1E309", ErrorNumber::overflow},
      {"1E400", ErrorNumber::overflow},
      {"-1E400", ErrorNumber::overflow},
      {"1E99999", ErrorNumber::overflow},
      {"1" + std::string(126, ' ') + "5", 15.0},  // byte 128 still takes part
      {"1" + std::string(127, ' ') + "5", 1.0},   // byte 129 does not
      {std::string(300, ' ') + "7", 7.0},         // leading white space is not counted
      {"\r" + std::string(127, ' ') + "5", 0.0},  // a CR in front is not leading white space: it is counted
  };
  expectNumbers(cases);
}

// Without a minus sign, a pattern up to FFFF is read as 16 bits, so &H8000 is -32768, and a larger
// one as 32 bits. With the sign the digits are negated modulo 2^32: &o-1 gives FFFFFFFF, which is
// -1. A byte that is no digit of the base ends the number, so "&9" has no octal digit and gives 0.
TEST(TextToNumber, PrefixForm) {
  const std::vector<NumberCase> cases = {
      {"&H1A", 26.0},         {"&h1a", 26.0},       {"&hffff", -1.0},     {"&H8000", -32768.0},
      {"&H10000", 65536.0},   {"&HFFFFFFFF", -1.0}, {"&H80000000", -2147483648.0},
      {"&H-1A", -26.0},       {"&17", 15.0},        {"&O17", 15.0},       {"&o-1", -1.0},
      {"&H", 0.0},            {"&H-", 0.0},         {"&9", 0.0},          {"& H1A", 0.0},
      {"&H1 2", 1.0},         {"&H1G", 1.0},        {"&H100000000", 0.0},  // past 32 bits the low bits stay
      {" &H10", 16.0},        {"\n&H10", 16.0},    {"\r&H10", 0.0},     // a CR in front hides the "&"
  };
  expectNumbers(cases);
}

// A mark is examined only once something was taken. A lone sign counts, so "-%" fails for want of
// a digit, while "-@" passes because "@" asks for none. "12.%" fails on the point alone. The "@"
// limit is on the value times 10000, which must stay below 2^63: 922337203685477 fits and
// 922337203685478 does not. "1E400!" overflows during conversion, before its mark is looked at.
TEST(TextToNumber, TypeMarks) {
  const std::vector<NumberCase> cases = {
      {"12%", 12.0},
      {"12 %", 12.0},
      {"32767%", 32767.0},
      {"-32768%", -32768.0},
      {"32768%", ErrorNumber::typeMismatch},
      {"1.5%", ErrorNumber::typeMismatch},
      {"12.%", ErrorNumber::typeMismatch},
      {"1E2%", ErrorNumber::typeMismatch},
      {"-%", ErrorNumber::typeMismatch},
      {"%", 0.0},  // nothing taken: no mark is examined
      {"x%", 0.0},
      {"2147483647&", 2147483647.0},
      {"-2147483648&", -2147483648.0},
      {"2147483648&", ErrorNumber::typeMismatch},
      {"99999999999&", ErrorNumber::typeMismatch},
      {"12!", 12.0},
      {"1.5#", 1.5},
      {"1E400!", ErrorNumber::overflow},
      {"1.5@", 1.5},
      {"1.2345@", 1.2345},
      {"1.23456@", ErrorNumber::typeMismatch},
      {"1E2@", ErrorNumber::typeMismatch},
      {"922337203685477@", 922337203685477.0},
      {"922337203685478@", ErrorNumber::typeMismatch},
      {"-@", 0.0},
      {"&HFFFF%", -1.0},
      {"&H10000%", ErrorNumber::typeMismatch},
      {"&H%", 0.0},
      {"&H-%", ErrorNumber::typeMismatch},
      {"&H7FFFFFFF&", 2147483647.0},
      {"&H80000000&", ErrorNumber::typeMismatch},
      {"&H-80000000&", -2147483648.0},
      {"&H1FFFFFFFF&", ErrorNumber::typeMismatch},
      {"&H10@", 16.0},
      {"&H10 %", 16.0},  // the blank ends the number; the mark is not behind it
  };
  expectNumbers(cases);
}

// The two ends differ because halves go to the even neighbour. -32768.5 rounds to -32768 and fits,
// but 32767.5 would go to 32768 and must raise. -32767.5 is cut to the odd -32767, so it moves
// away from zero to -32768.
TEST(RoundToInt16, NearestWithHalvesToEven) {
  const std::pair<double, int> cases[] = {
      {0.5, 0},     {1.5, 2},       {2.5, 2},       {-2.5, -2},         {-3.5, -4},
      {0.49999, 0}, {32767.4, 32767}, {-32768.5, -32768}, {-0.0, 0}, {-32767.5, -32768},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(expected, roundToInt16(value));
  }
  for (double value : {32767.5, 40000.0, -32768.51, 1e300, -1e300}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ErrorNumber::overflow, runErrorOf([&] { roundToInt16(value); }));
  }
}

// Either step can raise. "1E400" overflows in textToNumber, while "40000" converts and then
// overflows in roundToInt16. "3000000000&" is a type mismatch because its mark is checked before
// the value reaches the rounding.
TEST(EntryConversion, SettingsAsTheDoorReadsThem) {
  const std::pair<std::string_view, std::variant<int, ErrorNumber>> cases[] = {
      {" 12", 12},  {"12 players", 12}, {"1 2", 12},     {"+7", 7},       {"", 0},
      {"abc", 0},   {"2.5", 2},         {"3.5", 4},      {"-2.5", -2},    {"0.5", 0},
      {"1E1", 10},  {"1d1", 10},        {"&H1A", 26},    {"&hffff", -1},  {"&17", 15},
      {"12%", 12},  {"32767", 32767},   {"-32768.5", -32768},
      {"32767.5", ErrorNumber::overflow}, {"40000", ErrorNumber::overflow}, {"1E400", ErrorNumber::overflow},
      {"1.5%", ErrorNumber::typeMismatch}, {"3000000000&", ErrorNumber::typeMismatch},
  };
  for (const auto& [entry, expected] : cases) {
    SCOPED_TRACE(std::string(entry));
    int value = 0;
    const auto error = runErrorOf([&] { value = roundToInt16(textToNumber(entry)); });
    if (std::holds_alternative<ErrorNumber>(expected)) {
      EXPECT_EQ(std::get<ErrorNumber>(expected), error);
    } else {
      EXPECT_EQ(std::nullopt, error);
      EXPECT_EQ(std::get<int>(expected), value);
    }
  }
}

}  // namespace
}  // namespace vexaro::doorfiles
