// SPDX-License-Identifier: MIT
#include "event/rotation_warnings.h"

#include <algorithm>

#include "event/escaped_text.h"

namespace vexaro::event {

using doorfiles::PhraseFate;

namespace {

// Puts into words what a rotation loses and where the door's settings lead. rotationWarnings
// writes the dropped phrases first, then the bytes lost after the mark, then what doorConcerns
// returns, each as a line made by appendLine. doorConcerns itself gives only file and words,
// without prefix or line end, so that it can also speak of a rotation still to come. The file
// names in its result are views into the facts, which must outlive it.
constexpr std::string_view programPrefix = "vexaro-event: ";

// An empty phrase counts as blank, since all_of is true of an empty range. A tab does not.
bool isBlank(std::string_view phrase) {
  return std::all_of(phrase.begin(), phrase.end(), [](char byte) { return byte == ' '; });
}

std::string phrasesWord(int count) { return std::to_string(count) + (count == 1 ? " phrase" : " phrases"); }

// Only the file name is escaped here. The words go in as they are, so a caller that quotes text
// from the door must escape it first, or a line feed in it would split the line.
void appendLine(std::string& into, std::string_view file, std::string_view words) {
  into += programPrefix;
  into += escapedText(file, DiagnosticText::hostText);
  into += ": ";
  into += words;
  into += '\n';
}

}  // namespace

std::string_view droppedBecause(PhraseFate fate) {
  switch (fate) {
    case PhraseFate::tooLong: return "longer than 66 bytes";
    case PhraseFate::tooLongAndNotOnlyLetters: return "longer than 66 bytes and not only letters and blanks";
    // Every fate but the two above ends here, so the function is meant only for a fate that drops
    // its phrase.
    default: return "not only letters and blanks";
  }
}

std::vector<Concern> doorConcerns(const RotationFacts& facts, const doorfiles::PhraseTable* phrases, bool foreseen) {
  std::vector<Concern> concerns;
  // Entry 1 is asked for even when the database holds no phrase, and has to read as blank then;
  // the phrase count afterwards tells an empty database from a blank first line.
  if (phrases != nullptr && isBlank(phrases->entry(1))) {
    const std::string why = phrases->phraseCount() == 0
                                ? (foreseen ? "the database is empty" : "the database was empty")
                                : (foreseen ? "line 1 of the database is blank" : "line 1 of the database was blank");
    concerns.push_back(
        {facts.questionFile, (foreseen ? "the next puzzle will be blank: " : "the new puzzle is blank: ") + why});
  }
  // Zero is handled before the comparison with a week, so an empty database gets one concern and
  // not two. Seven phrases left give none, six do.
  const int left = facts.rewrite.kept;
  if (phrases != nullptr && left == 0) {
    concerns.push_back({facts.databaseFile, foreseen ? "no phrase will be left after the next rotation"
                                                     : "no phrase is left for the next puzzle"});
  } else if (phrases != nullptr && left < weekOfPhrases) {
    // The verb follows the count: 1 gives "only 1 phrase is left", 3 gives "only 3 phrases are
    // left". The foreseen form suits both.
    const std::string_view after = foreseen    ? " will be left after the next rotation"
                                   : left == 1 ? " is left"
                                               : " are left";
    concerns.push_back({facts.databaseFile, "only " + phrasesWord(left) + std::string(after) +
                                                ", fewer than a week's worth (" + std::to_string(weekOfPhrases) + ")"});
  }
  // The tally stops as soon as its count equals entry 13, tested after each record.
  const std::string entry13 = "entry 13 is " + std::to_string(facts.requiredAnswers);
  // With 0, an unanswered first record leaves the count at 0 and matches at once; an answered one
  // makes it 1, and it never comes back down. A negative entry is never reached.
  if (facts.requiredAnswers == 0) {
    concerns.push_back({facts.configFile, entry13 + ": the puzzle moves on at every event whose first score record is "
                                                    "unanswered, and never while it is answered"});
  } else if (facts.requiredAnswers < 0) {
    concerns.push_back({facts.configFile, entry13 + ": the count of answers never comes down to it, so the puzzle "
                                                    "never moves on"});
  }
  // Without a usable entry 7 both tests are skipped. No slot at all is tested first, so that it
  // isn't reported a second time as too few slots. Entry 13 equal to the slots passes: 3 answers
  // fit in 3 slots.
  if (facts.scoreSlots && *facts.scoreSlots <= 0) {
    concerns.push_back({facts.configFile, "entry 7 is " + std::to_string(*facts.scoreSlots) +
                                              ": the score file is reset to no slot at all, so no answer can count "
                                              "and the puzzle never moves on"});
  } else if (facts.scoreSlots && facts.requiredAnswers > *facts.scoreSlots) {
    concerns.push_back({facts.configFile, entry13 + ", more answers than the " + std::to_string(*facts.scoreSlots) +
                                              " score slots of entry 7 can hold: the puzzle never moves on"});
  }
  return concerns;
}

std::string rotationWarnings(const RotationFacts& facts, const doorfiles::PhraseTable& phrases) {
  std::string lines;
  // The line numbers in the facts index the table as it was read, so `phrases` must be the one
  // that the rewrite was made from.
  for (const doorfiles::DroppedPhrase& phrase : facts.rewrite.dropped) {
    appendLine(lines, facts.databaseFile,
               "line " + std::to_string(phrase.line) + " dropped (" + std::string(droppedBecause(phrase.fate)) +
                   "): " + escapedText(phrases.entry(phrase.line), DiagnosticText::doorText));
  }
  // An unknown count is not the same as 0: it is reported without a number, and it has to be ruled
  // out before the optional is read below.
  if (!facts.bytesAfterEndOfData) {
    appendLine(lines, facts.databaseFile,
               "the bytes after the end-of-data mark (Ctrl-Z) dropped; how many could not be read");
  } else if (*facts.bytesAfterEndOfData != 0) {
    const std::uint64_t count = *facts.bytesAfterEndOfData;
    appendLine(
        lines, facts.databaseFile,
        std::to_string(count) + (count == 1 ? " byte" : " bytes") + " after the end-of-data mark (Ctrl-Z) dropped");
  }
  for (const Concern& concern : doorConcerns(facts, &phrases, false)) appendLine(lines, concern.file, concern.words);
  return lines;
}

}  // namespace vexaro::event
