// SPDX-License-Identifier: MIT
#include "text/dos_name.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vexaro::text {
namespace {

TEST(ShortenPart, EightDotThree) {
  std::string shortened;
  ASSERT_TRUE(shortenPart("abcdefghijklmn", shortened));
  EXPECT_EQ("ABCDEFGH.IJK", shortened);
  ASSERT_TRUE(shortenPart("name.text", shortened));
  EXPECT_EQ("NAME.TEX", shortened);
  ASSERT_TRUE(shortenPart("a.", shortened));
  EXPECT_EQ("A", shortened);
  EXPECT_FALSE(shortenPart("a.b.c", shortened));
}

TEST(EntryChooser, MatchOfExactThenLetterCaseThenShortForm) {
  struct Case {
    std::string_view entry;
    std::string_view part;
    EntryMatch match;
  };
  const Case cases[] = {
      {"VEXARO.SCO", "VEXARO.SCO", EntryMatch::exact},
      {"vexaro.sco", "VEXARO.SCO", EntryMatch::letterCase},
      {"vexaroglyf", "VEXAROGL.YF", EntryMatch::shortForm},
      {"phrasebook", "PHRASEBO.OK", EntryMatch::shortForm},
      {"door.config", "DOOR.CON", EntryMatch::shortForm},
      {"DOOR .CFG", "DOOR.CFG", EntryMatch::shortForm},  // blanks that pad the name do not count
      {"DOOR. ", "DOOR", EntryMatch::shortForm},         // nor an extension of blanks
      {"vexaro.sco", "VEXARO.SC", EntryMatch::none},
      {".profile", "PROFILE", EntryMatch::none},  // no DOS form: a leading dot
      {"a+b", "A+B", EntryMatch::letterCase},     // compared as they stand, never as a short form
      {"a:b.txt", "A", EntryMatch::none},
      {"a.b.c", "A.B", EntryMatch::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " for " + std::string(c.part));
    EXPECT_EQ(c.match, EntryChooser(c.part).matchOf(c.entry));
  }
}

// A door file is the entry of its own name, letter case aside; a longer
// name that shortens to it is some other program's file.
TEST(EntryChooser, ADoorFileIsOnlyTheEntryOfItsOwnName) {
  struct Case {
    std::string_view entry;
    std::string_view part;
    EntryMatch match;
  };
  const Case cases[] = {
      {"VEXARO.QUE", "VEXARO.QUE", EntryMatch::exact},
      {"vexaro.que", "VEXARO.QUE", EntryMatch::letterCase},
      {"Vexaro.Sco", "VEXARO.SCO", EntryMatch::letterCase},
      {"vexaro.questions", "VEXARO.QUE", EntryMatch::none},
      {"VEXARO.DATA", "VEXARO.DAT", EntryMatch::none},
      {"vexaro .dat", "VEXARO.DAT", EntryMatch::none},  // blanks that pad the name would count for another file
      {"vexaroXYZ.sco", "VEXARO.SCO", EntryMatch::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " for " + std::string(c.part));
    EXPECT_EQ(c.match, EntryChooser(c.part, NameKind::doorFile).matchOf(c.entry));
  }
  // The same entries stand for any other file by their short forms.
  EXPECT_EQ(EntryMatch::shortForm, EntryChooser("VEXARO.QUE").matchOf("vexaro.questions"));
  EXPECT_EQ(EntryMatch::shortForm, EntryChooser("VEXARO.DAT").matchOf("VEXARO.DATA"));

  EntryChooser chooser("VEXARO.QUE", NameKind::doorFile);
  for (const char* entry : {"vexaro.questions", "VEXARO.QUEUE"}) chooser.consider(entry);
  EXPECT_EQ(std::nullopt, chooser.chosen()) << "a missing door file is made with its DOS name";
}

TEST(DosName, OnlyTheLastPartHasTheNamesKind) {
  const DosName name{'\0', false, {"VEXAROGL.YF", "VEXARO.SCO"}, NameKind::doorFile};
  EXPECT_EQ(NameKind::anyFile, name.kindOfPart(0));
  EXPECT_EQ(NameKind::doorFile, name.kindOfPart(1));
}

TEST(EntryChooser, BestTierThenFirstInByteOrderWhateverTheListingOrder) {
  std::vector<std::string> entries = {"vexaro.dat", "Vexaro.Dat", "VEXARO.DAT", "vexaroglyf", "VEXAROGLYF", "zz"};
  std::sort(entries.begin(), entries.end());
  do {
    EntryChooser exact("VEXARO.DAT");
    EntryChooser letterCase("Vexaro.dat");
    EntryChooser shortForm("VEXAROGL.YF");
    for (const std::string& entry : entries) {
      exact.consider(entry);
      letterCase.consider(entry);
      shortForm.consider(entry);
    }
    EXPECT_TRUE(exact.hasExact());
    EXPECT_EQ("VEXARO.DAT", exact.chosen());
    EXPECT_EQ("VEXARO.DAT", letterCase.chosen()) << "of the three that differ only in case, the first in byte order";
    EXPECT_EQ("VEXAROGLYF", shortForm.chosen());
  } while (std::next_permutation(entries.begin(), entries.end()));

  EntryChooser nothing("NONE");
  for (const std::string& entry : entries) nothing.consider(entry);
  EXPECT_EQ(std::nullopt, nothing.chosen());
}

}  // namespace
}  // namespace vexaro::text
