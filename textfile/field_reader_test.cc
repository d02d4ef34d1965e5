#include "textfile/field_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runerror/run_error_testing.h"
#include "textfile/text_file_testing.h"

namespace vexaro::textfile {
namespace {

using runerror::ErrorNumber;
using runerror::runErrorOf;

// How the host gives a file: as a pipe would (512-byte blocks), as a regular
// file (64 KiB blocks), or as a character device (a byte at a time).
enum class FileKind { buffered, regular, device };

// Reads `count` fields in one statement from a file of `bytes`, after
// `skipped` statements of three fields.
std::vector<std::string> fieldsOf(std::string bytes, int count, FileKind kind = FileKind::buffered,
                                  int skipped = 0) {
  MemoryFiles m;
  if (kind == FileKind::device) {
    m.host.addCharacterDevice("/door/VEXARO.SCO", std::move(bytes));
  } else {
    m.host.setRegularFiles(kind == FileKind::regular);
    m.host.addFile("/door/VEXARO.SCO", std::move(bytes));
  }
  m.files.openTextFile("I", 1, "VEXARO.SCO");
  for (int statement = 0; statement < skipped; ++statement) {
    m.files.selectInputChannel(1);
    for (int i = 0; i < 3; ++i) readField(m.files);
    endFieldRead(m.files);
  }
  m.files.selectInputChannel(1);
  std::vector<std::string> fields;
  for (int i = 0; i < count; ++i) fields.push_back(readField(m.files));
  endFieldRead(m.files);
  return fields;
}

struct FieldCase {
  std::string bytes;
  std::vector<std::string> fields;
};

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
      for (std::size_t into = 0; into <= c.bytes.size(); ++into) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " with a block ending after byte " + std::to_string(into) +
                     " of it, blocks of " + std::to_string(kind.blockBytes));
        std::string before;
        int records = 0;
        for (std::size_t left = std::max<std::size_t>(kind.blockBytes, 100) - into; left > 0; ++records) {
          const std::size_t length = std::min<std::size_t>(left, 1000);
          before += std::string(length - 6, 'p') + ",q,r\r\n";
          left -= length;
        }
        EXPECT_EQ(c.fields, fieldsOf(before + c.bytes, static_cast<int>(c.fields.size()), kind.kind, records));
      }
    }
  }
}

TEST(ReadField, LeavesTheRestOfTheLineForTheNextStatement) {
  MemoryFiles m;
  m.host.addFile("/door/VEXARO.SCO", "A,B,C,D\r\nE,F\r\n");
  m.files.openTextFile("I", 1, "VEXARO.SCO");
  m.files.selectInputChannel(1);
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
  EXPECT_EQ(ErrorNumber::inputPastEndOfFile, runErrorOf([] { fieldsOf("A,B,   ", 3); }));
  EXPECT_EQ(ErrorNumber::inputPastEndOfFile, runErrorOf([] { fieldsOf("", 1); }));
}

TEST(ReadField, LongestFieldCountsTheOpeningQuote) {
  EXPECT_EQ(32766u, fieldsOf(std::string(32766, 'x') + ",", 1).at(0).size());
  EXPECT_EQ(ErrorNumber::illegalFunctionCall, runErrorOf([] { fieldsOf(std::string(32767, 'x'), 1); }));
  EXPECT_EQ(32765u, fieldsOf("\"" + std::string(32765, 'x') + "\"", 1).at(0).size());
  EXPECT_EQ(ErrorNumber::illegalFunctionCall, runErrorOf([] { fieldsOf("\"" + std::string(32766, 'x'), 1); }));
}

}  // namespace
}  // namespace vexaro::textfile
