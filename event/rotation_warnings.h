// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorfiles/phrase_rotation.h"

namespace vexaro::event {

// What a rotation does to the door, for the words that tell the sysop where
// it loses something or where the door is heading for trouble.
struct RotationFacts {
  // The files as the host found them, which the words name.
  std::string configFile;
  std::string databaseFile;
  std::string questionFile;
  doorfiles::DatabaseRewrite rewrite;
  // doorfiles::loadPhrases: 0 without an end-of-data mark, nothing when
  // the bytes after it could not be counted.
  std::optional<std::uint64_t> bytesAfterEndOfData = 0;
  std::int16_t requiredAnswers = 1;
  // Entry 7; nothing when it is no number the reset can take.
  std::optional<std::int16_t> scoreSlots = 1;
};

// A database with fewer phrases than a week of nightly rotations needs is
// running out.
inline constexpr int weekOfPhrases = 7;

// One thing the sysop should know: the file it is about, and what.
struct Concern {
  std::string_view file;
  std::string words;
};

// What the door is left with, or will be, after the rotation and what its
// settings make of the next ones: a blank new puzzle, a database left empty
// or with fewer than a week's phrases (without `phrases`, which were not
// read, nothing of these), an entry 13 with which the puzzle moves on
// whatever the players answer, or never, and an entry 7 that leaves the
// score file without a slot. `foreseen`: said of a rotation to come (by a
// check), not of one just made. Nothing when all is well.
std::vector<Concern> doorConcerns(const RotationFacts& facts, const doorfiles::PhraseTable* phrases, bool foreseen);

// Why a rewrite drops a phrase, in words:
//   notOnlyLetters -> "not only letters and blanks",  tooLong -> "longer than 66 bytes"
std::string_view droppedBecause(doorfiles::PhraseFate fate);

// What a normal end that moved the puzzle on writes on standard error, one
// line per fact, each "vexaro-event: FILE: what" and LF: every phrase the
// rewrite dropped, with its line, why, and its text as read (escapedText),
// so that the sysop's words are never lost without a trace; the bytes after
// the end-of-data mark it lost; then doorConcerns. Empty when there is
// nothing to say:
//   "vexaro-event: VEXARO.DAT: line 5 dropped (not only letters and blanks): Don't count your chickens\n"
std::string rotationWarnings(const RotationFacts& facts, const doorfiles::PhraseTable& phrases);

}  // namespace vexaro::event
