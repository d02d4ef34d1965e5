// SPDX-License-Identifier: MIT
// A door that lives many nights in a test, and a double of the door game
// that records players' answers in its score file between them, in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vexaro::testing_support {

inline constexpr std::string_view emptySlot = "..............................";
// What follows a slot's name in an empty record.
inline constexpr std::string_view emptySlotScore = ", 0 ,N\r\n";
// A record's length, answered or not: the door game writes in place.
inline constexpr std::size_t slotLength = emptySlot.size() + emptySlotScore.size();
inline constexpr std::string_view finishedLine =
    "vexaro-event: finished the rotation an interrupted event had begun\n";
inline constexpr std::string_view answersResetWords =
    "the answers recorded after an interrupted rotation began were reset with it";

// One record of the score file: an empty slot, or one that player `slot`
// answered, as long as an empty one (the door game writes in place).
std::string slotLine(int slot, bool answered);
// A score file of `slots` empty slots, as a rotation leaves it.
std::string resetScores(int slots);
// How many slots of the score file hold an answer.
int answersIn(const std::string& scores);
// Whether every slot of `answered` still holds its answer in `scores`.
bool answersKept(const std::string& scores, const std::set<int>& answered);
// The door game's day on the score file `scores` of `slots` slots: each of
// the players, in turn, answers in a slot not yet answered, the one that
// their draw picks among those. Gives the slots, in the order they answered
// in; fewer once every slot is answered.
std::vector<int> slotsAnswered(const std::string& scores, int slots, const std::vector<std::uint32_t>& playerDraws);

// A configuration of `slots` score slots (entry 7) that `required` answers
// move on (entry 13).
std::string doorConfiguration(int slots, int required);

// A phrase database for a `period` ("YEAR", "MONTH") of nights, and the
// puzzles it shows in their order: the puzzle before the period, entry 1 as
// it was read (it is written before any rewrite), then every later entry
// the rewrite keeps, in capitals. Its `entries` phrases include ones the
// rewrite drops (not only letters; more than 66 bytes; with
// `everyKindOfDrop`, both, beside one of exactly 66 bytes) and lower-case
// ones it puts in capitals.
struct PhraseDoor {
  std::string database;
  std::vector<std::string> puzzles;
  int dropped = 0;
};
PhraseDoor phraseDoor(std::string_view period, int entries, bool everyKindOfDrop);
// The database once puzzle `shown` is the question: what rotations left of it.
std::string databaseAt(const PhraseDoor& door, std::size_t shown);
// How far the question file's `question` is past puzzle `shown`, looked for
// up to `most` puzzles on; more than `most` when it is none of them.
std::size_t puzzlesMoved(const PhraseDoor& door, std::size_t shown, const std::string& question, std::size_t most);

}  // namespace vexaro::testing_support
