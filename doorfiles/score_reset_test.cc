// SPDX-License-Identifier: MIT
#include "doorfiles/score_reset.h"

#include <gtest/gtest.h>

#include "doorfiles/answer_tally.h"
#include "runerror/run_error_testing.h"
#include "textfile/text_file_testing.h"

namespace vexaro::doorfiles {
namespace {

using runerror::ErrorNumber;
using runerror::runErrorOf;

// Writes a number as the door writes one, in the current writing statement,
// which goes on.
void writeNumber(textfile::FileChannels& files, std::int16_t value) { files.writeText(numberItem(value)); }

// Gives the committed score file after a reset with `entry7` as the number of slots. The file
// holds an old line first, so an empty result means that the reset cleared it, not that it was
// never there.
std::string resetBytes(std::string entry7) {
  textfile::MemoryFiles m;
  m.host.addFile("/door/VEXARO.SCO", "old\r\n");
  text::StringSpace space;
  ConfigTable table(space);
  table.store(7, std::move(entry7));
  resetScores(m.files, table);
  m.door.commit(scoreFileName);
  return m.host.file("/door/VEXARO.SCO");
}

TEST(ResetScores, EmptyRecords) {
  const std::string record = ".............................., 0 ,N\r\n";
  // 30 dots, a comma, the three bytes " 0 ", a comma, "N" and CR LF: 30 + 1 + 3 + 1 + 1 + 2 = 38.
  ASSERT_EQ(38u, record.size());
  EXPECT_EQ(record + record + record, resetBytes("3"));
  EXPECT_EQ("", resetBytes("0"));
  EXPECT_EQ("", resetBytes("-5"));
  EXPECT_EQ("", resetBytes(""));
  const std::string largest = resetBytes("32767");
  // 32767 records of 38 bytes. The reset steps its slot number by several lines at a time and so
  // passes 32767 at the end, which a 16-bit counter could not hold.
  EXPECT_EQ(1245146u, largest.size());
  // The last write is cut to the lines still due, so the file has to end in a whole record.
  EXPECT_EQ(record, largest.substr(largest.size() - 38));
}

TEST(ResetScores, WritesThroughTheBufferAWholeBufferAtATime) {
  textfile::MemoryFiles m;
  text::StringSpace space;
  ConfigTable table(space);
  table.store(7, "32767");
  resetScores(m.files, table);
  // The division rounds up: 2431 full blocks of 512 bytes hold 1244672, and the 474 left over take
  // one more write, 2432 in all.
  EXPECT_EQ((1245146u + 511u) / 512u, m.host.writeCalls());
}

TEST(ResetScores, Entry7IsConvertedOnlyOnceTheFileIsOpen) {
  textfile::MemoryFiles m;
  m.host.addFile("/door/VEXARO.SCO", "old\r\n");
  text::StringSpace space;
  ConfigTable table(space);
  // 40000 is past the 16-bit range, so the conversion fails, and by then the file is open for
  // writing.
  table.store(7, "40000");
  EXPECT_EQ(ErrorNumber::overflow, runErrorOf([&] { resetScores(m.files, table); }));
  EXPECT_TRUE(m.files.isOpen(1)) << "the run's failure handling closes it";
  m.files.closeAllFilesAfterFailure();
  EXPECT_EQ("old\r\n", m.host.file("/door/VEXARO.SCO")) << "and commits nothing";
}

// The tally has to understand the lines the reset writes: the blanks around the 0 are gone from
// the score it reads back.
TEST(ResetScores, ReadsBackAsNoAnswers) {
  textfile::MemoryFiles m;
  text::StringSpace space;
  ConfigTable table(space);
  table.store(7, "4");
  resetScores(m.files, table);
  m.door.commit(scoreFileName);
  ScoreRecord record(space);
  EXPECT_EQ(TallyOutcome::tooFewAnswers, tallyAnswers(m.files, 1, record));
  EXPECT_EQ("N", record.answered.value());
  EXPECT_EQ("0", record.score.value());
}

TEST(NumberItem, SignPositionDigitsAndOneBlank) {
  // -32768 is the case that needs the wider type inside numberItem, as its magnitude does not fit
  // 16 bits.
  const std::pair<std::int16_t, std::string_view> cases[] = {
      {0, " 0 "}, {25, " 25 "}, {-3, "-3 "}, {32767, " 32767 "}, {-32768, "-32768 "}};
  for (const auto& [value, bytes] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(bytes, numberItem(value));
  }
  textfile::MemoryFiles m;
  m.files.openTextFile("O", 1, "N.TXT");
  m.files.selectOutputChannel(1);
  writeNumber(m.files, -3);
  m.files.writeText(",");
  writeNumber(m.files, 25);
  // The empty text adds nothing but the line end, which the numbers and the comma before it left
  // out.
  m.files.writeTextLine("");
  m.files.closeAllFiles();
  m.door.commit("N.TXT");
  EXPECT_EQ("-3 , 25 \r\n", m.host.file("/door/N.TXT"));
}

}  // namespace
}  // namespace vexaro::doorfiles
