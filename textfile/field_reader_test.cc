#include "textfile/field_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "runerror/run_error_testing.h"
#include "textfile/text_file_testing.h"

namespace vexaro::textfile {
namespace {

using runerror::ErrorNumber;
using runerror::runErrorOf;

// Reads `count` fields in one statement from a file of `bytes`.
std::vector<std::string> fieldsOf(std::string bytes, int count) {
  MemoryFiles m;
  m.host.addFile("/door/VEXARO.SCO", std::move(bytes));
  m.files.openTextFile("I", 1, "VEXARO.SCO");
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

TEST(ReadField, ScanAndTrim) {
  const FieldCase cases[] = {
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
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(c.fields, fieldsOf(c.bytes, static_cast<int>(c.fields.size())));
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
