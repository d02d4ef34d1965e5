// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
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

// Reads every line of the phrase database into the table, empty lines too.
void loadPhrases(textfile::FileChannels& files, PhraseTable& table);

// Writes entry 1, exactly as read, as the one line of the question file.
void writeQuestion(textfile::FileChannels& files, const PhraseTable& table);

// Rewrites the database from entry 2 on: each entry upper-cased, those that
// do not pass the filter left out without a trace.
void rewriteDatabase(textfile::FileChannels& files, PhraseTable& table);

// A phrase the door can show: at most 66 bytes, every one "A"-"Z" or blank.
//   "THE CAT" -> true,  "" -> true,  "IT'S" -> false,  "R2D2" -> false
bool isShowablePhrase(std::string_view phrase);

}  // namespace vexaro::doorfiles
