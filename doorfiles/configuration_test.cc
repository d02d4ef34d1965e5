// SPDX-License-Identifier: MIT
#include "doorfiles/configuration.h"

#include <gtest/gtest.h>

#include "runerror/run_error_testing.h"
#include "textfile/text_file_testing.h"

namespace vexaro::doorfiles {
namespace {

using runerror::ErrorNumber;
using runerror::runErrorOf;

// Lines "L1", "L2", ... with CR LF, some replaced by the given texts.
std::string configLines(int count, std::map<int, std::string> replaced = {}) {
  std::string bytes;
  for (int line = 1; line <= count; ++line) {
    // The lookup goes through count first because operator[] would insert an empty text for a line
    // that is not replaced. The map is a copy, so the caller's own stays as it was.
    if (replaced.count(line) != 0) {
      bytes += replaced[line];
    } else {
      bytes += 'L';
      bytes += std::to_string(line);
    }
    bytes += "\r\n";
  }
  return bytes;
}

// Members are built in the order they are declared, so space must stay ahead of line and table,
// which are constructed from it.
struct Loaded {
  textfile::MemoryFiles m;
  text::StringSpace space;
  text::KeptText line{space};
  ConfigTable table{space};
  std::int16_t requiredAnswers = 0;
};

// The object lives on the heap, so handing it to the caller moves only the pointer and not the
// string space its texts were built from. A run error from readConfiguration passes through to the
// caller. Entry 13 is converted on each load, so even filler such as "L13" has to convert without
// raising.
std::unique_ptr<Loaded> load(std::string bytes) {
  auto loaded = std::make_unique<Loaded>();
  loaded->m.host.addFile("/door/DOOR.CFG", std::move(bytes));
  loaded->requiredAnswers = readConfiguration(loaded->m.files, "DOOR.CFG", loaded->line, loaded->table);
  return loaded;
}

// Only the entries listed are compared, so a case names just those that show its shift.
struct MarkerCase {
  std::string name;
  std::map<int, std::string> replaced;
  std::map<int, std::string> entries;  // entry number -> expected text
};

TEST(ReadConfiguration, MarkerRule) {
  const MarkerCase cases[] = {
      {"none", {}, {{5, "L5"}, {7, "L7"}, {13, "L13"}}},
      {"line 1", {{1, "GTUSER.BBS"}}, {{1, "GTUSER.BBS"}, {4, "L4"}, {5, "L7"}, {7, "L9"}, {13, "L15"}}},
      {"lower case in a path on line 3",
       {{3, "C:\\DOOR\\gtuser.bbs"}},
       {{3, "C:\\DOOR\\gtuser.bbs"}, {7, "L9"}, {13, "L15"}}},
      {"first on line 5", {{5, "x GtUser.Bbs x"}}, {{4, "L4"}, {5, "L7"}, {7, "L9"}, {13, "L15"}}},
      {"first on line 6", {{6, "GTUSER.BBS"}}, {{5, "L5"}, {6, "L7"}, {7, "L8"}, {13, "L14"}}},
      {"line 7", {{7, "GTUSER.BBS"}}, {{5, "L5"}, {6, "L6"}, {7, "GTUSER.BBS"}, {13, "L13"}}},
      {"blank for point", {{1, "GTUSER BBS"}}, {{5, "L5"}, {7, "L7"}}},
      {"shorter", {{1, "GTUSER.BB"}}, {{5, "L5"}, {7, "L7"}}},
      {"case and blanks kept", {{2, "  Mixed Case\t "}}, {{2, "  Mixed Case\t "}}},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = load(configLines(20, c.replaced));
    for (const auto& [number, text] : c.entries) {
      SCOPED_TRACE(number);
      EXPECT_EQ(text, loaded->table.entry(number));
    }
  }
}

TEST(ReadConfiguration, SixLinesWithTheMarkerFillFourEntries) {
  const auto loaded = load(configLines(6, {{1, "gtuser.bbs"}}));
  EXPECT_EQ("L4", loaded->table.entry(4));
  EXPECT_EQ("", loaded->table.entry(5));
}

TEST(ReadConfiguration, RequiredAnswersFromEntry13) {
  EXPECT_EQ(0, load("")->requiredAnswers);
  EXPECT_EQ(0, load(configLines(12))->requiredAnswers);
  EXPECT_EQ(3, load(configLines(13, {{13, "3 players"}}))->requiredAnswers);
  EXPECT_EQ(-2, load(configLines(15, {{1, "GTUSER.BBS"}, {13, "99"}, {15, "-2"}}))->requiredAnswers);
}

TEST(ReadConfiguration, LinesPastEntry50AreReadAndIgnored) {
  const auto loaded = load(configLines(70));
  EXPECT_EQ("L50", loaded->table.entry(50));
  EXPECT_EQ("", loaded->table.entry(51));
  EXPECT_EQ("L70", loaded->line.value()) << "every line still went through the reader";
  EXPECT_EQ(ErrorNumber::illegalFunctionCall,
            runErrorOf([] { load(configLines(60, {{55, std::string(40000, 'x')}})); }));
}

TEST(ReadConfiguration, FailuresLeaveNoFileOpen) {
  const std::pair<std::string, ErrorNumber> cases[] = {
      {configLines(13, {{13, "40000"}}), ErrorNumber::overflow},
      {configLines(13, {{13, "1.5%"}}), ErrorNumber::typeMismatch},
  };
  for (const auto& [bytes, number] : cases) {
    // The parts are set up here rather than through load, whose object is destroyed when the error
    // passes through it, and the host must still be there to be asked for open files.
    textfile::MemoryFiles m;
    m.host.addFile("/door/DOOR.CFG", bytes);
    text::StringSpace space;
    text::KeptText line(space);
    ConfigTable table(space);
    EXPECT_EQ(number, runErrorOf([&] { readConfiguration(m.files, "DOOR.CFG", line, table); }));
    EXPECT_EQ(0u, m.host.openFileCount()) << "entry 13 is converted after the file is closed";
  }
}

// Opening the file is the first step of readConfiguration, so these calls fail before line or
// table is touched and can share them.
TEST(ReadConfiguration, MissingFileOrDirectory) {
  textfile::MemoryFiles m;
  text::StringSpace space;
  text::KeptText line(space);
  ConfigTable table(space);
  EXPECT_EQ(ErrorNumber::fileNotFound, runErrorOf([&] { readConfiguration(m.files, "DOOR.CFG", line, table); }));
  EXPECT_EQ(ErrorNumber::pathNotFound,
            runErrorOf([&] { readConfiguration(m.files, "C:\\NONE\\DOOR.CFG", line, table); }));
  EXPECT_EQ(ErrorNumber::badFileNameOrNumber, runErrorOf([&] { readConfiguration(m.files, "", line, table); }));
}

}  // namespace
}  // namespace vexaro::doorfiles
