// SPDX-License-Identifier: MIT
#include "textfile/field_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "runerror/run_error_testing.h"
#include "text/byte_scan.h"
#include "tests/support/file_layer.h"
#include "textfile/text_file_testing.h"

namespace vexaro::textfile {
namespace {

using runerror::ErrorNumber;
using runerror::runErrorOf;
using testing_support::fieldsOf;
using testing_support::FileKind;

// Feeds short byte strings to the field reader and checks the fields that come back. The table of
// FieldCase serves several tests: it is read as it stands, then with a block boundary moved
// through each case, then by the route that takes a whole line in one pass. That route is checked
// against fieldsOf on the same bytes, so the two must agree on the values and on where the next
// line starts. The other tests cover runs of zero bytes, the trimming rule, the end of the data
// and the longest field.
struct FieldCase {
  std::string bytes;
  std::vector<std::string> fields;
};

// Only as many fields are read as a row lists, so "A,B,C,D" with three leaves D unread. The row
// with zero bytes gives its length, 11, because a plain literal would stop at the first of them.
// "\x1A" and "D" are separate literals because the escape would otherwise take the D as another
// hex digit.
const FieldCase fieldCases[] = {
      {"  \"RED, BLUE\" , 42 ,Y\r\n", {"RED, BLUE", "42", "Y"}},
      {".............................., 0 ,N\r\n", {"..............................", "0", "N"}},
      {"A,,B\r\n", {"A", "", "B"}},
      {"A,   ,B\r\n", {"A", "", "B"}},
      {"\r\nA,B\r\n", {"", "A", "B"}},
      {"ABC,7\r\nY\r\n", {"ABC", "7", "Y"}},
      {"A,B,C,D\r\n", {"A", "B", "C"}},
      {"A,B,C", {"A", "B", "C"}},
      {"A,\"X\",B", {"A", "X", "B"}},
      {"A,  \"X\"  ,B", {"A", "X", "B"}},
      {"\"AB\"CD,EF\r\n", {"AB", "CD", "EF"}},
      {"\"A\r\nB\",C,D", {"A\r\nB", "C", "D"}},
      {"\"A\"\r\nB,C", {"A", "B", "C"}},
      {"\"A,B", {"A,B"}},
      {"A  ,\tB\t,\tC", {"A", "B\t", "C"}},
      {"\t\"AB\"CD,E,F", {"AB", "E", "F"}},
      {"A,B,C\nD,E", {"A", "B", "CD"}},
      {"A\n\rB,C,D", {"AB", "C", "D"}},
      {"A\rB,C", {"A", "B", "C"}},
      {std::string("A\0B,\"C\0D\",E", 11), {"AB", "CD", "E"}},
      {"a b,x\"y,y", {"a b", "x\"y", "y"}},
      {"A,B,C\x1A" "D", {"A", "B", "C"}},
      {"\"\",\" \",Y", {"", " ", "Y"}},
};

TEST(ReadField, ScanAndTrim) {
  for (const FieldCase& c : fieldCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(c.fields, fieldsOf(c.bytes, static_cast<int>(c.fields.size())));
  }
}

TEST(ReadField, TheSameWhereverABlockEnds) {
  // Records before the case fill the blocks up to a point inside its bytes.
  const struct {
    FileKind kind;
    std::size_t blockBytes;
  } kinds[] = {{FileKind::buffered, 512}, {FileKind::regular, 65536}, {FileKind::device, 1}};
  for (const auto& kind : kinds) {
    for (const FieldCase& c : fieldCases) {
      // On a device 1Ah is data.
      if (kind.kind == FileKind::device && c.bytes.find('\x1A') != std::string::npos) continue;
      // Both ends count: 0 puts the block's end just before the case, and the full size puts it
      // just after.
      for (std::size_t into = 0; into <= c.bytes.size(); ++into) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " with a block ending after byte " + std::to_string(into) +
                     " of it, blocks of " + std::to_string(kind.blockBytes));
        std::string before;
        int records = 0;
        // The filler and the first `into` bytes of the case fill the blocks exactly: with 512 and
        // into 3 it is 509 bytes. A device's block of 1 is raised to 100, as 1 - into would wrap
        // below zero.
        for (std::size_t left = std::max<std::size_t>(kind.blockBytes, 100) - into; left > 0; ++records) {
          const std::size_t length = std::min<std::size_t>(left, 1000);
          // The tail ",q,r" with its CR LF is 6 bytes, so the record is exactly `length` long and
          // holds three fields.
          before += std::string(length - 6, 'p') + ",q,r\r\n";
          left -= length;
        }
        EXPECT_EQ(c.fields, fieldsOf(before + c.bytes, static_cast<int>(c.fields.size()), kind.kind, records));
      }
    }
  }
}

// A run of zero bytes reads as one zero byte does, however long it is and
// wherever blocks end in it: each is dropped, and a run is skipped at once
// (what a sparse file's hole gives the file layer).
TEST(ReadField, ARunOfZeroBytesReadsAsOneZeroByte) {
  std::vector<std::string> cases = {
      std::string(" \0 X,Y,Z", 8),   std::string("\"A\"\0,B,C", 8), std::string("A\n\0\rB,C,D", 10),
      std::string("A\r\0\nB,C", 8),  std::string("\0", 1),          std::string("A,B,\0", 5),
      std::string("\0\"A\",B,C", 8), std::string("A\0\x1A,B,C", 7), std::string("\"A\0", 3),
  };
  for (const FieldCase& c : fieldCases) {
    if (c.bytes.find('\0') != std::string::npos) cases.push_back(c.bytes);
  }
  // Three fields are asked for even where the input has fewer: a lone zero byte gives one empty
  // field, and the next read is past the end.
  testing_support::expectZeroRunsReadAsOneZeroByte(
      cases, [](const std::string& bytes, FileKind kind) { return fieldsOf(bytes, 3, kind); });
}

TEST(PlainFieldValue, BetweenTheBlanksUnlessAQuoteOrATabStartsIt) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"  42 ", "42"},     {"A B", "A B"},        {"   ", ""},  {"", ""},
      {"Y", "Y"},          {"x\"y", "x\"y"},      {"B\t", "B\t"},  // a trailing tab stays
      {"\"A\"", std::nullopt}, {"  \"A", std::nullopt}, {"\tB", std::nullopt}, {"  \tB", std::nullopt},
  };
  for (const auto& [field, value] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(field)));
    EXPECT_EQ(value, plainFieldValue(field));
    // The last byte of the file is the field's end, so the general reader reads it: the same value.
    if (value) {
      EXPECT_EQ((std::vector<std::string>{std::string(*value)}), fieldsOf(std::string(field) + ",", 1));
    }
  }
  // The counter is an int because an 8-bit one would wrap to 0 and never reach 256.
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(byte == ',' || byte == '\r', endsPlainField(static_cast<std::uint8_t>(byte)));
  }
}

// Reads three fields as the tally does: the whole line in one pass where it
// is plain, field by field otherwise. Then reads the next line's three fields.
struct LineRead {
  std::vector<std::string> fields;
  bool inOnePass = false;
  std::vector<std::string> next;
};
LineRead readLineAsTheTallyDoes(const std::string& bytes) {
  MemoryFiles m;
  m.host.setRegularFiles(true);
  m.host.addFile("/door/VEXARO.SCO", bytes);
  m.files.openTextFile("I", 1, "VEXARO.SCO");
  m.files.selectInputChannel(1);
  LineRead read;
  {
    // The reader lives in a block of its own: its destructor tells the file how far it was read,
    // which must happen before endFieldRead.
    FieldReader reader(m.files);
    if (std::array<std::string_view, 3> line; reader.takePlainLine(line)) {
      read.inOnePass = true;
      // Copied into strings here, since the values are views that may not outlive the reads of the
      // next line below.
      read.fields.assign(line.begin(), line.end());
    } else {
      for (int i = 0; i < 3; ++i) read.fields.emplace_back(reader.next());
    }
    for (int i = 0; i < 3; ++i) read.next.emplace_back(reader.next());
  }
  endFieldRead(m.files);
  return read;
}

TEST(FieldReader, APlainLineInOnePassReadsAsFieldByField) {
  // The cases of three fields, each followed by enough lines to be looked at in one pass.
  const std::string after = "N,S,M\r\n" + std::string(70, 'x') + ",y,z\r\n";
  int inOnePass = 0;
  for (const FieldCase& c : fieldCases) {
    // The helper takes three fields from the first line, so cases listing another number do not
    // fit it.
    if (c.fields.size() != 3) continue;
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // In these files 1Ah ends the data and would hide the lines added below, so the case is cut in
    // front of it.
    const std::string bytes = c.bytes.find('\x1A') == std::string::npos ? c.bytes : c.bytes.substr(0, c.bytes.find('\x1A'));
    // The next line starts where the case's third field ended: read field by field, it is the same.
    const std::vector<std::string> expectedNext = fieldsOf(bytes + "\r\n" + after, 6, FileKind::regular);
    const LineRead read = readLineAsTheTallyDoes(bytes + "\r\n" + after);
    EXPECT_EQ(c.fields, read.fields);
    // The first three of the six are the case's own. For "A,B,C,D" the rest are D, an empty field
    // from the added CR LF, and N.
    EXPECT_EQ(std::vector<std::string>(expectedNext.begin() + 3, expectedNext.end()), read.next);
    inOnePass += read.inOnePass ? 1 : 0;
  }
  // The comparisons above would also hold if takePlainLine refused every line, so this makes sure
  // that it took some.
  EXPECT_LE(5, inOnePass) << "the plain lines are taken in one pass";

  // A CR without an LF still ends a line, and blank fields are taken as empty ones. A leading
  // quote or tab, a wrong number of fields, an LF or a zero byte inside the line each refuse it.
  // The line of 60 letters has commas at 60 and 62 and its CR at 64, just past the last byte
  // scanned, 63.
  const struct {
    std::string line;
    bool inOnePass;
  } lines[] = {
      {".............................., 0 ,N\r\n", true},
      {"A,B,C\r", true},
      {"   ,  , \r\n", true},
      {"A B, C\t,D\r\n", true},
      {"\"A\",B,C\r\n", false},
      {"A,\tB,C\r\n", false},
      {"A,B,C,D\r\n", false},
      {"A,B\r\nC\r\n", false},
      {"A,B\nC,D\r\n", false},
      {std::string("A,B\0C,D\r\n", 10), false},
      {std::string(60, 'n') + ",0,Y\r\n", false},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(testing::PrintToString(line.line));
    const std::string bytes = line.line + after;
    const std::vector<std::string> expected = fieldsOf(bytes, 6, FileKind::regular);
    const LineRead read = readLineAsTheTallyDoes(bytes);
    EXPECT_EQ(line.inOnePass, read.inOnePass);
    EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.begin() + 3), read.fields);
    EXPECT_EQ(std::vector<std::string>(expected.begin() + 3, expected.end()), read.next);
  }
}

TEST(FieldReader, APlainLineNeedsSixtyFiveBytesInTheBuffer) {
  // So the last lines of a file are read field by field.
  auto file = [](std::size_t size) { return "A,0,N\r\nB,C," + std::string(size - 13, 'x') + "\r\n"; };
  // The fixed parts take 7 + 4 + 2 = 13 bytes and the x's the rest, so file(size) is `size` bytes
  // long. Having 64 bytes left is refused and 65 is the least that passes.
  ASSERT_EQ(text::ByteValues::spanBytes, file(64).size());
  EXPECT_FALSE(readLineAsTheTallyDoes(file(64)).inOnePass);
  EXPECT_TRUE(readLineAsTheTallyDoes(file(65)).inOnePass);
  EXPECT_EQ((std::vector<std::string>{"B", "C", std::string(52, 'x')}), readLineAsTheTallyDoes(file(65)).next);
}

TEST(ReadField, LeavesTheRestOfTheLineForTheNextStatement) {
  MemoryFiles m;
  m.host.addFile("/door/VEXARO.SCO", "A,B,C,D\r\nE,F\r\n");
  m.files.openTextFile("I", 1, "VEXARO.SCO");
  m.files.selectInputChannel(1);
  // Each readField makes and destroys a reader of its own, so the position carries over from one
  // to the next through the file alone.
  for (const char* expected : {"A", "B", "C"}) EXPECT_EQ(expected, readField(m.files));
  endFieldRead(m.files);
  EXPECT_FALSE(m.files.isAtEndOfFile(1));
  m.files.selectInputChannel(1);
  for (const char* expected : {"D", "E", "F"}) EXPECT_EQ(expected, readField(m.files));
  endFieldRead(m.files);
  EXPECT_TRUE(m.files.isAtEndOfFile(1));
}

TEST(ReadField, NothingLeftIsInputPastEndOfFile) {
  EXPECT_EQ(ErrorNumber::inputPastEndOfFile, runErrorOf([] { fieldsOf("A,B", 3); }));
  // Blanks up to the end of the data are no field, whereas blanks before a comma are an empty one.
  EXPECT_EQ(ErrorNumber::inputPastEndOfFile, runErrorOf([] { fieldsOf("A,B,   ", 3); }));
  EXPECT_EQ(ErrorNumber::inputPastEndOfFile, runErrorOf([] { fieldsOf("", 1); }));
}

TEST(ReadField, LongestFieldCountsTheOpeningQuote) {
  // The limit is on stored bytes, 32,766 of them; the comma that ends the field is not stored.
  EXPECT_EQ(32766u, fieldsOf(std::string(32766, 'x') + ",", 1).at(0).size());
  EXPECT_EQ(ErrorNumber::illegalFunctionCall, runErrorOf([] { fieldsOf(std::string(32767, 'x'), 1); }));
  // The opening quote is stored and the closing one is not: 1 + 32,765 just fits, and one more x
  // below makes 32,767 and raises.
  EXPECT_EQ(32765u, fieldsOf("\"" + std::string(32765, 'x') + "\"", 1).at(0).size());
  EXPECT_EQ(ErrorNumber::illegalFunctionCall, runErrorOf([] { fieldsOf("\"" + std::string(32766, 'x'), 1); }));
}

}  // namespace
}  // namespace vexaro::textfile
