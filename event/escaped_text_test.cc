// SPDX-License-Identifier: MIT
#include "event/escaped_text.h"

#include <gtest/gtest.h>

namespace vexaro::event {
namespace {

TEST(EscapedText, ControlBytesAndBytesFrom7FhUpBecomeHexEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Don't count your chickens", "Don't count your chickens"},
      {" !~", " !~"},
      {"C:\\DOOR\\DOOR.CFG", "C:\\DOOR\\DOOR.CFG"},
      {std::string("A\0B", 3), "A\\x00B"},
      {"A\nB\rC\tD\x1A\x1B[2J", "A\\x0AB\\x0DC\\x09D\\x1A\\x1B[2J"},
      {"\x1F\x20\x7E\x7F\x80", "\\x1F ~\\x7F\\x80"},
      {"caf\xC3\xA9 \xFF", "caf\\xC3\\xA9 \\xFF"},
  };
  for (const auto& [bytes, shown] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(shown, escapedText(bytes));
  }
}

TEST(EscapedText, EveryByteShowsAsPrintableAscii) {
  for (int value = 0; value < 256; ++value) {
    const std::string shown = escapedText(std::string(1, static_cast<char>(value)));
    SCOPED_TRACE(value);
    for (const char byte : shown) {
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F);
    }
    EXPECT_EQ(value >= 0x20 && value < 0x7F ? 1u : 4u, shown.size());
  }
}

}  // namespace
}  // namespace vexaro::event
