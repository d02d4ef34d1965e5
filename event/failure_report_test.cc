// SPDX-License-Identifier: MIT
#include "event/failure_report.h"

#include <gtest/gtest.h>

#include "platform/faulty_file_host.h"
#include "platform/memory_file_host.h"

namespace vexaro::event {
namespace {

using runerror::ErrorNumber;
using runerror::Phase;
using runerror::RunError;
using runerror::Step;

TEST(ReportLine, MessageModuleAndAddressInCapitalHexadecimal) {
  EXPECT_EQ("File not found in module VXROMAIN at address 0002:0010",
            ReportLine(RunError(ErrorNumber::fileNotFound, Step::openFile), Phase::answerTally).text());
  EXPECT_EQ("Unprintable error in module VXROMAIN at address 00AB:0014",
            ReportLine(RunError(static_cast<ErrorNumber>(200), Step::readField), static_cast<Phase>(0xAB)).text());
  EXPECT_EQ("Overflow in module VXROMAIN at address BEEF:FFFF",
            ReportLine(RunError(ErrorNumber::overflow, static_cast<Step>(0xFFFF)), static_cast<Phase>(0xBEEF)).text());
}

TEST(DiagnosticReason, HostWordsThenTheRaisersThenPlainOnes) {
  platform::MemoryFileHost memory;
  platform::FaultyFileHost host(memory, platform::FaultyFileHost::Operation::read, 1, platform::HostError::ioError);
  const std::int32_t injected = platform::FaultyFileHost::injectedCode;
  struct Case {
    RunError error;
    Phase phase;
    std::string_view words;
  };
  const Case cases[] = {
      {RunError(ErrorNumber::deviceIoError, Step::readLine, {}, injected), Phase::phraseLoad, "injected failure"},
      {RunError(ErrorNumber::badFileMode, Step::readLine, "lines end with LF alone"), Phase::phraseLoad,
       "lines end with LF alone"},
      // A code the host has no words for leaves the plain ones.
      {RunError(ErrorNumber::fileNotFound, Step::openFile, {}, 12345), Phase::configuration, "File not found"},
      {RunError(ErrorNumber::overflow, Step::roundNumber), Phase::configuration,
       "entry 13 is not a number from -32768 to 32767"},
      {RunError(ErrorNumber::typeMismatch, Step::convertNumber), Phase::scoreReset,
       "entry 7 is not a number from -32768 to 32767"},
      {RunError(ErrorNumber::diskFull, Step::writeItem), Phase::scoreReset, "Disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(c.words, DiagnosticReason(c.error, c.phase, host).text());
  }
}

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

}  // namespace
}  // namespace vexaro::event
