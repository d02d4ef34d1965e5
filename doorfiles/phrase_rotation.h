// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorfiles/door_files.h"
#include "text/string_space.h"
#include "textfile/text_file.h"

namespace vexaro::doorfiles {

// The phrases of the database in file order, entries 1 to 1000.
class PhraseTable {
 public:
  static constexpr int capacity = 1000;

  explicit PhraseTable(text::StringSpace& space);

  std::int16_t phraseCount() const { return static_cast<std::int16_t>(entries_.size()); }
  // Entry n as read; the empty text for an entry never filled.
  const std::string& entry(int number) const;
  // Appends a phrase. Raises "Subscript out of range" (9) past entry 1000,
  // "Out of string space" (14) when it does not fit.
  void append(std::string phrase);
  // Upper-cases entry n, which must have been appended, where it stands; its
  // length, and so its cost, stay.
  void upperCaseEntry(int number);

 private:
  text::StringSpace& space_;
  std::vector<text::KeptText> entries_;
};

// Reads every line of the phrase database into the table, empty lines too,
// and gives how many bytes follow the 1Ah that ended its data, which a
// rewrite loses (FileChannels::bytesAfterEndOfData: 0 without one, nothing
// when they could not be counted).
std::optional<std::uint64_t> loadPhrases(textfile::FileChannels& files, PhraseTable& table);

// Writes entry 1, exactly as read, as the one line of the question file.
void writeQuestion(textfile::FileChannels& files, const PhraseTable& table);

// What a rewrite of the database does with a phrase, by the phrase as it
// was read: kept as it is, kept in capitals, or left out for good because
// its capitals are more than the door can show.
//   "THE CAT" -> kept,  "the Cat" -> reCased,  "it's" -> notOnlyLetters,  "R2D2" -> notOnlyLetters,
//   67 x "a" -> tooLong,  67 x "2" -> tooLongAndNotOnlyLetters
enum class PhraseFate : std::uint8_t { kept, reCased, notOnlyLetters, tooLong, tooLongAndNotOnlyLetters };
PhraseFate phraseFate(std::string_view phrase);
constexpr bool isDropped(PhraseFate fate) { return fate >= PhraseFate::notOnlyLetters; }

// A phrase a rewrite drops: its entry, which is its line of the database
// as read, and why.
struct DroppedPhrase {
  int line = 0;
  PhraseFate fate = PhraseFate::notOnlyLetters;
  bool operator==(const DroppedPhrase&) const = default;
};

// What a rewrite of the database does: the phrases it keeps, how many of
// them in new capitals, and those it leaves out, in their order.
struct DatabaseRewrite {
  int kept = 0;
  int reCased = 0;
  std::vector<DroppedPhrase> dropped;
  bool operator==(const DatabaseRewrite&) const = default;
};

// What rewriteDatabase will do with the table as it stands; changes nothing.
DatabaseRewrite plannedRewrite(const PhraseTable& table);

// Rewrites the database from entry 2 on: each entry upper-cased, those that
// do not pass the filter dropped (and, unlike the others, left as read in
// the table). Gives what it did, which is plannedRewrite's answer before it.
DatabaseRewrite rewriteDatabase(textfile::FileChannels& files, PhraseTable& table);

// A phrase the door can show: at most 66 bytes, every one "A"-"Z" or blank.
//   "THE CAT" -> true,  "" -> true,  "IT'S" -> false,  "R2D2" -> false
bool isShowablePhrase(std::string_view phrase);

}  // namespace vexaro::doorfiles
