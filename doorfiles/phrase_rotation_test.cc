// SPDX-License-Identifier: MIT
#include "doorfiles/phrase_rotation.h"

#include <gtest/gtest.h>

#include "runerror/run_error_testing.h"
#include "text/bytes.h"
#include "textfile/text_file_testing.h"

namespace vexaro::doorfiles {
namespace {

using runerror::ErrorNumber;
using runerror::runErrorOf;

// The phrase is judged as it stands, with no upper-casing first, so "abc" is refused here although
// a rewrite would keep it as "ABC". Blanks count towards the 66 bytes, hence the refusal of 67
// blanks. "@" and "[" are the bytes just before "A" and just after "Z", where a range test that is
// off by one would show.
TEST(IsShowablePhrase, CapitalsAndBlanksUpTo66Bytes) {
  const std::pair<std::string, bool> cases[] = {
      {std::string(66, 'A'), true},  {std::string(67, 'A'), false}, {std::string(67, ' '), false},
      {"THE CAT", true},             {"", true},                     {"   ", true},
      {" LEADING AND TRAILING ", true}, {"A,B", false},              {"R2D2", false},
      {"IT'S", false},               {"A\tB", false},                {"CAF\xC9", false},
      {"\xFF", false},               {"abc", false},                 {"A-B", false},
      {"@", false},                  {"[", false},
  };
  for (const auto& [phrase, showable] : cases) {
    SCOPED_TRACE(testing::PrintToString(phrase));
    EXPECT_EQ(showable, isShowablePhrase(phrase));
  }
}

TEST(PhraseFate, WhatTheRewriteDoesWithAPhraseAsRead) {
  // The length is that of the whole phrase: 66 letters and a "!" make 67 bytes, so both reasons
  // apply and the combined fate is due, not the first one found.
  const std::pair<std::string, PhraseFate> cases[] = {
      {"", PhraseFate::kept},
      {"THE CAT", PhraseFate::kept},
      {std::string(66, 'A'), PhraseFate::kept},
      {"   ", PhraseFate::kept},
      {"The Cat", PhraseFate::reCased},
      {std::string(66, 'z'), PhraseFate::reCased},
      {"it's", PhraseFate::notOnlyLetters},
      {"R2D2", PhraseFate::notOnlyLetters},
      {"caf\xE9", PhraseFate::notOnlyLetters},
      {"A\tB", PhraseFate::notOnlyLetters},
      {"@[`{", PhraseFate::notOnlyLetters},
      {std::string(67, 'A'), PhraseFate::tooLong},
      {std::string(67, 'a'), PhraseFate::tooLong},
      {std::string(67, ' '), PhraseFate::tooLong},
      {std::string(66, 'A') + "!", PhraseFate::tooLongAndNotOnlyLetters},
  };
  for (const auto& [phrase, fate] : cases) {
    SCOPED_TRACE(testing::PrintToString(phrase));
    EXPECT_EQ(fate, phraseFate(phrase));
    // A phrase is kept exactly when its capitals can be shown.
    EXPECT_EQ(!isDropped(fate), isShowablePhrase(text::upperCase(phrase)));
  }
}

// One whole rotation on files held in memory. The table keeps a reference to the string space, so
// `space` has to stay declared before `table`: it is then built first and destroyed last.
struct Rotation {
  textfile::MemoryFiles m;
  text::StringSpace space;
  PhraseTable table{space};
  DatabaseRewrite rewrite;

  // The steps run in this order because each needs the one before: the question is entry 1 of the
  // loaded table, and the rewrite takes its phrases from the same table.
  void run() {
    loadPhrases(m.files, table);
    writeQuestion(m.files, table);
    // Planned before the rewrite, which upper-cases the entries it keeps in the table. Planned
    // afterwards, "re case" would already read "RE CASE" and count as kept but not as re-cased,
    // and the two answers would differ.
    const DatabaseRewrite planned = plannedRewrite(table);
    rewrite = rewriteDatabase(m.files, table);
    EXPECT_EQ(planned, rewrite) << "the plan is what the rewrite does";
    // The tests look at the host's files, which hold the new bytes only once the transaction is
    // committed.
    m.door.commit(phraseFileName);
  }
};

// `database` is the file before the run; `question` and `rewritten` are the exact bytes expected
// in the question file and the database after it.
struct RotationCase {
  std::string name;
  std::string database;
  std::string question;
  std::string rewritten;
};

TEST(PhraseRotation, QuestionAndRewrittenDatabase) {
  // Entry 1 goes to the question file unfiltered and leaves the database: 70 "x" and "9,'" make 73
  // bytes that no rewrite would keep, yet they are written as read. An empty database still gives
  // a question file of one empty line, since an entry never filled reads as the empty text. A lone
  // LF ends no line, so "A", LF, "B" is one phrase and is dropped for the LF in it.
  const RotationCase cases[] = {
      {"four lines", "first one\r\nsecond phrase\r\nthird 3\r\nFOURTH\r\n", "first one\r\n",
       "SECOND PHRASE\r\nFOURTH\r\n"},
      {"empty", "", "\r\n", ""},
      {"one phrase", "only one\r\n", "only one\r\n", ""},
      {"first kept as read", std::string(70, 'x') + "9,'\r\nOK\r\n", std::string(70, 'x') + "9,'\r\n", "OK\r\n"},
      {"66 and 67 bytes", "Q\r\n" + std::string(66, 'a') + "\r\n" + std::string(67, 'B') + "\r\n", "Q\r\n",
       std::string(66, 'A') + "\r\n"},
      {"empty and blank lines", "Q\r\n\r\n   \r\n  pad  \r\n", "Q\r\n", "\r\n   \r\n  PAD  \r\n"},
      {"high bytes stay and are left out", "Q\r\ncaf\xE9\r\nfine\r\n", "Q\r\n", "FINE\r\n"},
      {"last line without line end, lone LF", "Q\r\nA\nB\r\nlast", "Q\r\n", "LAST\r\n"},
      {"Ctrl-Z ends the data", "Q\r\nkeep\r\n\x1A" "gone\r\n", "Q\r\n", "KEEP\r\n"},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rotation for each case: the table can only be appended to, so phrases of an earlier
    // case would stay in front.
    Rotation r;
    r.m.host.addFile("/door/VEXARO.DAT", c.database);
    r.run();
    EXPECT_EQ(c.question, r.m.host.file("/door/VEXARO.QUE"));
    EXPECT_EQ(c.rewritten, r.m.host.file("/door/VEXARO.DAT"));
    EXPECT_EQ(0u, r.m.host.openFileCount());
  }
}

// `count` lines of `length` times "P", each with its CR LF: phrases(2, 3) is "PPP\r\nPPP\r\n". A
// length of 0 gives bare line ends, which load as empty phrases.
std::string phrases(int count, std::size_t length) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += std::string(length, 'P') + "\r\n";
  return bytes;
}

TEST(RewriteDatabase, SaysWhatItKeptReCasedAndDropped) {
  Rotation r;
  r.m.host.addFile("/door/VEXARO.DAT", "Q\r\nKEEP\r\nit's\r\nre case\r\n" + std::string(67, 'A') + "\r\nR2\r\n\r\n");
  r.run();
  // Kept are "KEEP", "RE CASE" and the empty line at the end. The re-cased phrase is one of these
  // three, not a fourth.
  EXPECT_EQ(3, r.rewrite.kept);
  EXPECT_EQ(1, r.rewrite.reCased);
  const std::vector<DroppedPhrase> dropped = {
      {3, PhraseFate::notOnlyLetters}, {5, PhraseFate::tooLong}, {6, PhraseFate::notOnlyLetters}};
  EXPECT_EQ(dropped, r.rewrite.dropped);
  EXPECT_EQ("it's", r.table.entry(3)) << "a dropped phrase stays as the sysop wrote it";
  EXPECT_EQ("RE CASE", r.table.entry(4));
  EXPECT_EQ("KEEP\r\nRE CASE\r\n\r\n", r.m.host.file("/door/VEXARO.DAT"));
}

TEST(LoadPhrases, GivesTheBytesAfterTheEndOfDataMark) {
  // The mark itself is not counted: "B" and its CR LF after it make 3. The literal is split after
  // \x1A because a hex escape takes every hex digit that follows, and "B" is one.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"A\r\nB\r\n", 0}, {"A\r\n\x1A", 0}, {"A\r\n\x1A" "B\r\n", 3}, {"\x1A" + std::string(100000, 'x'), 100000}};
  for (const auto& [database, after] : cases) {
    SCOPED_TRACE(database.size());
    Rotation r;
    r.m.host.setRegularFiles(true);
    r.m.host.addFile("/door/VEXARO.DAT", database);
    // loadPhrases gives an optional, and an empty one equals no number, so a count that could not
    // be made fails even the cases that expect 0.
    EXPECT_EQ(after, loadPhrases(r.m.files, r.table));
    EXPECT_EQ(0u, r.m.host.openFileCount());
  }
}

// 900 phrases of 66 bytes are 59400 bytes of text and fit; 1000 of them are 66000 and do not. The
// table has room for 1000 entries either way, as the empty phrases show, so it is the string space
// that refuses the second database.
TEST(LoadPhrases, CapacityOfTheStringSpace) {
  {
    Rotation r;
    r.m.host.addFile("/door/VEXARO.DAT", phrases(900, 66));
    loadPhrases(r.m.files, r.table);
    EXPECT_EQ(900, r.table.phraseCount());
  }
  {
    Rotation r;
    r.m.host.addFile("/door/VEXARO.DAT", phrases(1000, 66));
    EXPECT_EQ(ErrorNumber::outOfStringSpace, runErrorOf([&] { loadPhrases(r.m.files, r.table); }));
  }
  {
    Rotation r;
    r.m.host.addFile("/door/VEXARO.DAT", phrases(1000, 0));
    loadPhrases(r.m.files, r.table);
    EXPECT_EQ(1000, r.table.phraseCount()) << "empty phrases cost their handles only";
  }
}

TEST(LoadPhrases, MoreThan1000LinesAreRefused) {
  Rotation r;
  // Two bytes a phrase keep the text near 2000 bytes, so the table runs out of entries before the
  // string space runs out of room. The 1000 phrases appended before the refusal stay.
  r.m.host.addFile("/door/VEXARO.DAT", phrases(1001, 2));
  EXPECT_EQ(ErrorNumber::subscriptOutOfRange, runErrorOf([&] { loadPhrases(r.m.files, r.table); }));
  EXPECT_EQ(1000, r.table.phraseCount());
}

TEST(PhraseTable, UpperCasingInPlaceNeedsNoSpace) {
  text::StringSpace space;
  PhraseTable table(space);
  table.append("abc");
  // Taken after the append, so that the comparison below sees only what upper-casing costs.
  const std::size_t used = space.used();
  table.upperCaseEntry(1);
  EXPECT_EQ("ABC", table.entry(1));
  EXPECT_EQ(used, space.used());
  EXPECT_EQ("", table.entry(2));
}

}  // namespace
}  // namespace vexaro::doorfiles
