// SPDX-License-Identifier: MIT
#include "doorfiles/answer_tally.h"

#include <gtest/gtest.h>

#include "runerror/run_error_testing.h"
#include "textfile/text_file_testing.h"

namespace vexaro::doorfiles {
namespace {

using runerror::ErrorNumber;
using runerror::runErrorOf;

// One score file and what the tally must make of it. The variant holds either the way the tally
// ended or the number of the run error it raised, and the test picks its checks by which of the
// two is present.
struct TallyCase {
  std::int16_t requiredAnswers;
  std::string scoreFile;
  std::variant<TallyOutcome, ErrorNumber> outcome;
};

// The cases fix the order of the two tests in countAnswers. With 0 required, an empty file gives
// tooFewAnswers because the end of the file is tested before a record is read. "A,0,N" is
// satisfied, since the count is still 0 after that record, and the cut record behind it is not
// reached. "A,0,Y" takes the count from 0 to 1, and as it only rises from there, the short file
// ends without a match.
TEST(TallyAnswers, Outcomes) {
  const TallyCase cases[] = {
      {1, "A,0,Y\r\nB,0", TallyOutcome::satisfied},  // the malformed rest is never read
      {3, "A,0,Y\r\nB,0,N\r\nC,0,Y\r\nD,0,Y\r\n", TallyOutcome::satisfied},
      {3, "A,0,Y\r\nB,0,N\r\nC,0,Y\r\n", TallyOutcome::tooFewAnswers},
      {5, "", TallyOutcome::tooFewAnswers},
      {0, "", TallyOutcome::tooFewAnswers},
      {0, "A,0,N\r\nB,0", TallyOutcome::satisfied},
      {0, "A,0,Y\r\nB,0,N\r\n", TallyOutcome::tooFewAnswers},
      {-1, "A,0,Y\r\nB,0,N\r\n", TallyOutcome::tooFewAnswers},
      {1, "A,0,y\r\n", TallyOutcome::tooFewAnswers},
      {1, "A,0,YES\r\n", TallyOutcome::tooFewAnswers},
      {1, "A,0,\r\n", TallyOutcome::tooFewAnswers},
      {1, "A,0, Y \r\n", TallyOutcome::satisfied},
      {1, "A,0,\"Y\"\r\n", TallyOutcome::satisfied},
      {1, "\"Smith, J\",lots,Y", TallyOutcome::satisfied},
      {1, "A\r\n0\r\nY\r\n", TallyOutcome::satisfied},
      {2, "A,0,Y\r\nB,0", ErrorNumber::inputPastEndOfFile},
      {1, ".............................., 0 ,N\r\n", TallyOutcome::tooFewAnswers},
  };
  for (const TallyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requiredAnswers << " " << testing::PrintToString(c.scoreFile));
    textfile::MemoryFiles m;
    m.host.addFile("/door/VEXARO.SCO", c.scoreFile);
    text::StringSpace space;
    ScoreRecord record(space);
    // The initial value is satisfied, the enumerator with value 0, and it stays so when the call
    // raises. The outcome therefore means something only together with the check that no error
    // came.
    TallyOutcome outcome{};
    const auto error = runErrorOf([&] { outcome = tallyAnswers(m.files, c.requiredAnswers, record); });
    if (std::holds_alternative<ErrorNumber>(c.outcome)) {
      EXPECT_EQ(std::get<ErrorNumber>(c.outcome), error);
    } else {
      EXPECT_EQ(std::nullopt, error);
      EXPECT_EQ(std::get<TallyOutcome>(c.outcome), outcome);
      // A satisfied tally leaves its loop with records possibly unread, so this shows that the
      // early way out closes the file as well as the end of the file does.
      EXPECT_EQ(0u, m.host.openFileCount());
    }
    // Checked after an error too: the score file must keep its bytes however the tally ended.
    EXPECT_EQ(c.scoreFile, m.host.file("/door/VEXARO.SCO"));
  }
}

// The count stops where the tally stops: with 2 required and three marks of Y, the third record is
// not counted and the result is 2. When 0 is required and the first record is a Y, the match is
// missed and the count runs on to 2 at the end of the file.
TEST(CountAnswers, TheCountWhereTheTallyEnded) {
  struct Case {
    std::int16_t required;
    std::string scoreFile;
    Tally tally;
  };
  const Case cases[] = {
      {2, "A,0,Y\r\nB,0,Y\r\nC,0,Y\r\n", {TallyOutcome::satisfied, 2}},
      {3, "A,0,Y\r\nB,0,N\r\n", {TallyOutcome::tooFewAnswers, 1}},
      {0, "A,0,N\r\n", {TallyOutcome::satisfied, 0}},
      {0, "A,0,Y\r\nB,0,Y\r\n", {TallyOutcome::tooFewAnswers, 2}},
      {1, "", {TallyOutcome::tooFewAnswers, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.scoreFile));
    textfile::MemoryFiles m;
    m.host.addFile("/door/VEXARO.SCO", c.scoreFile);
    text::StringSpace space;
    ScoreRecord record(space);
    const Tally tally = countAnswers(m.files, c.required, record);
    EXPECT_EQ(c.tally.outcome, tally.outcome);
    EXPECT_EQ(c.tally.answered, tally.answered);
  }
}

// The blocks add up to the limit: 32,770 for the name, 32,634 for a score of 32,630 and 6 for the
// mark make 65,410. One more score byte rounds up to an even size and takes two bytes too many. An
// empty mark takes no block, so the score may then grow to 32,636 bytes: 32,770 + 32,640 is again
// 65,410.
TEST(TallyAnswers, OutOfStringSpaceExactlyWhereTheRecordNoLongerFits) {
  // Three handles leave 65,410 bytes of blocks; a name of 32,766 bytes takes
  // 32,770 of them and a mark of "Y" 6, so a score of up to 32,630 bytes fits.
  const std::string name(32766, 'N');
  // In the last case, a first name still held beside the second record would need 32,770 + 6 +
  // 32,634 + 6 = 65,416 bytes, which is over the limit.
  const struct {
    std::string scoreFile;
    std::optional<ErrorNumber> error;
  } cases[] = {
      {name + "," + std::string(32630, '0') + ",Y\r\n", std::nullopt},
      {name + "," + std::string(32631, '0') + ",Y\r\n", ErrorNumber::outOfStringSpace},
      {name + "," + std::string(32636, '0') + ",\r\n", std::nullopt},
      // Small records first: the large one is accounted when its lengths change.
      {"A,0,N\r\nB,1,N\r\n" + name + "," + std::string(32630, '0') + ",Y\r\n", std::nullopt},
      {"A,0,N\r\nB,1,N\r\n" + name + "," + std::string(32631, '0') + ",Y\r\n", ErrorNumber::outOfStringSpace},
      // A large record first, then one that fits only because the first one's blocks are freed.
      {name + ",0,N\r\n" + "A," + std::string(32630, '0') + ",Y\r\n" + "A," + name + ",Y\r\n", std::nullopt},
  };
  for (const bool regular : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (regular ? "regular file, " : "") << c.scoreFile.size() << " bytes");
      textfile::MemoryFiles m;
      m.host.setRegularFiles(regular);
      m.host.addFile("/door/VEXARO.SCO", c.scoreFile);
      text::StringSpace space;
      ScoreRecord record(space);
      // Two answers are required so that a single Y does not end the tally. The last case reaches
      // 2 only at its final record, so there too the large score has to be stored.
      EXPECT_EQ(c.error, runErrorOf([&] { (void)tallyAnswers(m.files, 2, record); }));
    }
  }
}

// Five plain records stand before each odd one and after the last, so a reader that loses its
// place in an odd record also misreads what follows.
TEST(TallyAnswers, EveryFormOfTheMarkCountsTheSameInALongFile) {
  // Long enough that most records are taken a whole line at a time; the odd
  // ones are read field by field in the middle of it.
  const std::string plain = ".............................., 0 ,N\r\n";
  const struct {
    std::string record;
    bool answered;
  } records[] = {
      {".............................., 0 ,Y\r\n", true},
      {"A,0, Y \r\n", true},
      {"A,0,\"Y\"\r\n", true},
      {"\"Smith, J\",lots,Y\r\n", true},
      {"A\r\n0\r\nY\r\n", true},
      {"A,0,\tY\r\n", true},  // a leading tab is trimmed
      {"A,0,Y\t\r\n", false},  // a trailing one is not
      {std::string(80, 'n') + ",0,Y\r\n", true},
      {"A,0,y\r\n", false},
      {"A,0,YY\r\n", false},
      {"A,0,\"Y\r\n\"\r\n", false},
  };
  std::string scoreFile;
  int answered = 0;
  for (const auto& record : records) {
    for (int i = 0; i < 5; ++i) scoreFile += plain;
    scoreFile += record.record;
    // The expected count is taken from the table, so a new record needs only its own flag. The
    // table as it stands gives 7.
    answered += record.answered ? 1 : 0;
  }
  for (int i = 0; i < 5; ++i) scoreFile += plain;
  for (const bool regular : {false, true}) {
    // The two runs pin the count exactly: requiring 7 fails if fewer are counted, and requiring 8
    // is wrongly satisfied if more are.
    for (const int required : {answered, answered + 1}) {
      SCOPED_TRACE(testing::Message() << (regular ? "regular file, " : "") << required << " required");
      textfile::MemoryFiles m;
      m.host.setRegularFiles(regular);
      m.host.addFile("/door/VEXARO.SCO", scoreFile);
      text::StringSpace space;
      ScoreRecord record(space);
      EXPECT_EQ(required == answered ? TallyOutcome::satisfied : TallyOutcome::tooFewAnswers,
                tallyAnswers(m.files, static_cast<std::int16_t>(required), record));
    }
  }
}

// After 32,767 answers the count is at the top of its 16 bits, and the next one wraps it to
// -32768, the number required here.
TEST(TallyAnswers, CountWrapsAtSixteenBits) {
  std::string scoreFile;
  for (int record = 0; record < 32768; ++record) scoreFile += "A,0,Y\r\n";
  textfile::MemoryFiles m;
  // The cut record at the end proves where the tally stops: reading on past the 32,768th answer
  // would raise error 62 instead of giving an outcome.
  m.host.addFile("/door/VEXARO.SCO", scoreFile + "A,0");
  text::StringSpace space;
  ScoreRecord record(space);
  EXPECT_EQ(TallyOutcome::satisfied, tallyAnswers(m.files, -32768, record))
      << "the 32,768th answer brings the 16-bit count to -32768";
}

}  // namespace
}  // namespace vexaro::doorfiles
