// SPDX-License-Identifier: MIT
#include "event/escaped_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vexaro::event {
namespace {

// `text` escaped whole, piece by piece as the diagnostic line writes it.
std::string escaped(std::string_view text, DiagnosticText kind) {
  EscapedPiece piece;
  std::string whole;
  for (int pieces = 0; !text.empty() && pieces < 1000; ++pieces) whole += piece.next(text, kind);
  return whole;
}

TEST(EscapedPiece, ControlBytesAndWhatIsNoTextAreEscaped) {
  struct Case {
    std::string_view text;
    std::string_view host;  // as host text
    std::string_view door;  // as door text
  };
  const Case cases[] = {
      {"VEXARO.SCO", "VEXARO.SCO", "VEXARO.SCO"},
      {"NODIR\\DOOR.CFG", "NODIR\\DOOR.CFG", "NODIR\\DOOR.CFG"},  // a backslash stays
      {"VEXARO.SCO\x9b 2J", "VEXARO.SCO\\x9b 2J", "VEXARO.SCO\\x9b 2J"},  // a lone C1 byte: no UTF-8
      {"A\x1b[2J\r\n\t", "A\\x1b[2J\\x0d\\x0a\\x09", "A\\x1b[2J\\x0d\\x0a\\x09"},
      {std::string_view("\0\x1f\x20\x7e\x7f", 5), "\\x00\\x1f ~\\x7f", "\\x00\\x1f ~\\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf\\xc3\\xa9"},
      {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f\xc2\xa0",
       "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f\\xc2\\xa0"},
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80", "\\xe2\\x82\\xac \\xf0\\x9f\\x98\\x80"},
      {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},                  // an overlong form
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},    // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xe2\x82", "\\xe2\\x82", "\\xe2\\x82"},                  // cut short
      {"\xe2\x82Z", "\\xe2\\x82Z", "\\xe2\\x82Z"},
      {"CAF\x82", "CAF\\x82", "CAF\\x82"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(c.host, escaped(c.text, DiagnosticText::hostText));
    EXPECT_EQ(c.door, escaped(c.text, DiagnosticText::doorText));
  }
}

TEST(EscapedPiece, ALongTextComesInPiecesThatNeverSplitACharacter) {
  std::string text;
  std::string expected;
  for (int index = 0; index < 300; ++index) {
    text += "\xe2\x82\xac\x01";
    expected += "\xe2\x82\xac\\x01";
  }
  EscapedPiece piece;
  std::string_view rest = text;
  std::string whole;
  int pieces = 0;
  while (!rest.empty()) {
    const std::string_view next = piece.next(rest, DiagnosticText::hostText);
    ASSERT_FALSE(next.empty());
    ASSERT_LE(next.size(), 256u);
    whole += next;
    ++pieces;
  }
  EXPECT_EQ(expected, whole);
  EXPECT_GT(pieces, 1);
}

// The whole text as the lines that may allocate show it: a phrase as door
// text, so that every byte a terminal may take for a control shows as hex.
TEST(EscapedText, EveryByteOfDoorTextShowsAsPrintableAscii) {
  for (int value = 0; value < 256; ++value) {
    const std::string shown = escapedText(std::string(1, static_cast<char>(value)), DiagnosticText::doorText);
    SCOPED_TRACE(value);
    for (const char byte : shown) {
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F);
    }
    EXPECT_EQ(value >= 0x20 && value < 0x7F ? 1u : 4u, shown.size());
  }
  EXPECT_EQ("Don't count your chickens", escapedText("Don't count your chickens", DiagnosticText::doorText));
  EXPECT_EQ("caf\\xe9 A\\x0aB", escapedText("caf\xe9 A\nB", DiagnosticText::doorText));
}

}  // namespace
}  // namespace vexaro::event
