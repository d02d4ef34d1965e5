// SPDX-License-Identifier: MIT
#include "doorfiles/phrase_rotation.h"

#include <algorithm>
#include <cassert>

#include "doorfiles/door_files.h"
#include "runerror/run_error.h"
#include "text/bytes.h"

namespace vexaro::doorfiles {

namespace {

// The widest phrase the door's puzzle board can show.
constexpr std::size_t maxPhraseBytes = 66;

}  // namespace

// Moves the first phrase of the database into the question file and writes the remaining showable
// ones back in capitals. loadPhrases has to run first, because writeQuestion, plannedRewrite and
// rewriteDatabase take their phrases from the PhraseTable and not from the file. The file
// functions share doorChannel and close it before they return. The plan and the rewrite both go
// through phraseFate and account, which keeps their answers equal as long as the plan is made
// before the rewrite changes the table.
PhraseTable::PhraseTable(text::StringSpace& space) : space_(space) { entries_.reserve(capacity); }

// Entry n is at index n - 1. The static empty text gives the reference something lasting to refer
// to when the number is out of range.
const std::string& PhraseTable::entry(int number) const {
  static const std::string empty;
  if (number < 1 || number > phraseCount()) return empty;
  return entries_[static_cast<std::size_t>(number - 1)].value();
}

void PhraseTable::append(std::string phrase) {
  // The table has no entry for a 1001st line; refusing it keeps a phrase
  // from being dropped in silence when the database is written back.
  if (entries_.size() == capacity) {
    runerror::raiseRunError(runerror::ErrorNumber::subscriptOutOfRange, runerror::Step::storePhrase);
  }
  // Filled before it joins entries_, so an error raised on the way leaves the table as it was.
  text::KeptText kept(space_);
  kept.assign(std::move(phrase));
  entries_.push_back(std::move(kept));
}

void PhraseTable::upperCaseEntry(int number) {
  assert(number >= 1 && number <= phraseCount());
  text::upperCaseInPlace(entries_[static_cast<std::size_t>(number - 1)].sameLengthBytes());
}

// Judges the phrase as it stands: "the Cat" fails here, though phraseFate gives it reCased.
bool isShowablePhrase(std::string_view phrase) {
  return phrase.size() <= maxPhraseBytes && std::all_of(phrase.begin(), phrase.end(), [](char byte) {
           return byte == ' ' || text::isCapitalLetter(static_cast<std::uint8_t>(byte));
         });
}

// One pass gathers both facts, then the length is judged first. Small letters matter only once the
// other tests are passed: "it's" has some, but returns notOnlyLetters before they are asked about.
PhraseFate phraseFate(std::string_view phrase) {
  bool onlyLetters = true;
  bool smallLetters = false;
  for (const char byte : phrase) {
    const auto value = static_cast<std::uint8_t>(byte);
    smallLetters = smallLetters || text::isSmallLetter(value);
    onlyLetters = onlyLetters && (value == ' ' || text::isCapitalLetter(value) || text::isSmallLetter(value));
  }
  if (phrase.size() > maxPhraseBytes) return onlyLetters ? PhraseFate::tooLong : PhraseFate::tooLongAndNotOnlyLetters;
  if (!onlyLetters) return PhraseFate::notOnlyLetters;
  return smallLetters ? PhraseFate::reCased : PhraseFate::kept;
}

std::optional<std::uint64_t> loadPhrases(textfile::FileChannels& files, PhraseTable& table) {
  files.openTextFile("I", doorChannel, phraseFileName, text::NameKind::doorFile);
  // The end is tested before each read, so an empty file adds no entry.
  while (!files.isAtEndOfFile(doorChannel)) {
    files.selectInputChannel(doorChannel);
    table.append(files.readLine());
  }
  // This check and the count after it ask about the open channel, so both come before
  // closeAllFiles.
  files.requireDosLineEnds(doorChannel);
  const std::optional<std::uint64_t> afterData = files.bytesAfterEndOfData(doorChannel);
  files.closeAllFiles();
  return afterData;
}

void writeQuestion(textfile::FileChannels& files, const PhraseTable& table) {
  files.openTextFile("O", doorChannel, questionFileName, text::NameKind::doorFile);
  files.selectOutputChannel(doorChannel);
  // With an empty table entry(1) is the empty text, and the question file gets one blank line.
  files.writeTextLine(table.entry(1));
  files.closeAllFiles();
}

namespace {

// Counts a phrase's fate into what a rewrite does.
void account(DatabaseRewrite& rewrite, int number, PhraseFate fate) {
  if (isDropped(fate)) {
    rewrite.dropped.push_back({number, fate});
    return;
  }
  ++rewrite.kept;
  if (fate == PhraseFate::reCased) ++rewrite.reCased;
}

}  // namespace

DatabaseRewrite plannedRewrite(const PhraseTable& table) {
  DatabaseRewrite rewrite;
  // Entry 1 is skipped, as it belongs to the question file.
  for (int number = 2; number <= table.phraseCount(); ++number) {
    account(rewrite, number, phraseFate(table.entry(number)));
  }
  return rewrite;
}

DatabaseRewrite rewriteDatabase(textfile::FileChannels& files, PhraseTable& table) {
  DatabaseRewrite rewrite;
  // Opened even when there is no entry 2, so a database of one phrase ends up empty.
  files.openTextFile("O", doorChannel, phraseFileName, text::NameKind::doorFile);
  for (int number = 2; number <= table.phraseCount(); ++number) {
    // A phrase is dropped when its capitals cannot be shown; it keeps the
    // sysop's own letters in the table, for the words that say so.
    const PhraseFate fate = phraseFate(table.entry(number));
    // The fate is taken and counted before upperCaseEntry runs; afterwards the same entry would
    // read as kept and the reCased count would be lost.
    account(rewrite, number, fate);
    if (isDropped(fate)) continue;
    if (fate == PhraseFate::reCased) table.upperCaseEntry(number);
    files.selectOutputChannel(doorChannel);
    files.writeTextLine(table.entry(number));
  }
  files.closeAllFiles();
  return rewrite;
}

}  // namespace vexaro::doorfiles
