// SPDX-License-Identifier: MIT
#include "tests/support/door_game.h"

namespace vexaro::testing_support {
namespace {

// Digit by digit, so 12 gives "ONE TWO": the result holds letters and blanks only. `number` must
// not be negative, as a minus sign would index outside `digits`.
std::string spelled(int number) {
  static const char* const digits[] = {"ZERO", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};
  std::string words;
  for (const char digit : std::to_string(number)) words += std::string(words.empty() ? "" : " ") + digits[digit - '0'];
  return words;
}

std::string lowerCased(std::string text) {
  for (char& byte : text) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string slotLine(int slot, bool answered) {
  if (!answered) return std::string(emptySlot) + std::string(emptySlotScore);
  std::string name = "PLAYER " + std::to_string(slot);
  // Pads the name with dots, or cuts it, to the width of an empty slot's name, so that answering
  // never shifts the slots behind it.
  name.resize(emptySlot.size(), '.');
  return name + ", 5 ,Y\r\n";
}

std::string resetScores(int slots) {
  std::string scores;
  for (int slot = 0; slot < slots; ++slot) scores += slotLine(slot, false);
  return scores;
}

int answersIn(const std::string& scores) {
  int answered = 0;
  // A last record shorter than slotLength is not counted.
  for (std::size_t at = 0; at + slotLength <= scores.size(); at += slotLength) {
    // An answered record ends in "Y", CR, LF, so the flag is the third byte from its end.
    answered += scores[at + slotLength - 3] == 'Y' ? 1 : 0;
  }
  return answered;
}

bool answersKept(const std::string& scores, const std::set<int>& answered) {
  for (const int slot : answered) {
    if (scores.compare(static_cast<std::size_t>(slot) * slotLength, slotLength, slotLine(slot, true)) != 0) return false;
  }
  return true;
}

// Plays the draws against the slots still empty in `scores` and gives the slots they fill, in
// order of the draws. With 4 slots, slot 1 taken and draws 5 and 2: open is {0, 2, 3}, 5 % 3 picks
// slot 3; then open is {0, 2}, 2 % 2 picks slot 0.
std::vector<int> slotsAnswered(const std::string& scores, int slots, const std::vector<std::uint32_t>& playerDraws) {
  std::vector<bool> taken(static_cast<std::size_t>(slots));
  for (int slot = 0; slot < slots; ++slot) {
    // Whatever differs from the empty line counts as taken.
    taken[static_cast<std::size_t>(slot)] =
        scores.compare(static_cast<std::size_t>(slot) * slotLength, slotLength, slotLine(slot, false)) != 0;
  }
  std::vector<int> answered;
  for (const std::uint32_t draw : playerDraws) {
    std::vector<int> open;
    for (int slot = 0; slot < slots; ++slot) {
      if (!taken[static_cast<std::size_t>(slot)]) open.push_back(slot);
    }
    // Further draws find no slot, and the modulo below needs a size above zero.
    if (open.empty()) break;
    const int slot = open[draw % open.size()];
    taken[static_cast<std::size_t>(slot)] = true;
    answered.push_back(slot);
  }
  return answered;
}

std::string doorConfiguration(int slots, int required) {
  std::string config;
  for (int line = 1; line <= 13; ++line) {
    config += (line == 7 ? std::to_string(slots) : line == 13 ? std::to_string(required)
                                                              : "setting " + std::to_string(line)) +
              "\r\n";
  }
  return config;
}

// puzzles[0] stands for the question before the first rotation; the database's entries that
// survive follow from puzzles[1] on.
PhraseDoor phraseDoor(std::string_view period, int entries, bool everyKindOfDrop) {
  const std::string ofThePeriod = " OF THE " + std::string(period);
  PhraseDoor door;
  door.puzzles.push_back("THE PUZZLE BEFORE THE " + std::string(period));
  // Entry 1 would not pass the rewrite's filter; as the first puzzle it is
  // shown all the same.
  const std::string first = "It's the first puzzle of the " + lowerCased(std::string(period));
  door.database = first + "\r\n";
  door.puzzles.push_back(first);
  for (int entry = 2; entry <= entries; ++entry) {
    const std::string words = "NUMBER " + spelled(entry) + ofThePeriod;
    std::string phrase = words;
    bool dropped = false;
    // The first matching rule wins: entry 60 fits this one and the next, and gets digits.
    if (entry % 11 == 5) {
      phrase = "NUMBER " + std::to_string(entry) + ofThePeriod;  // not only letters
      dropped = true;
    } else if (entry % 13 == 8) {
      while (phrase.size() < 67) phrase += " AND ON";  // more than 66 bytes
      dropped = true;
    } else if (everyKindOfDrop && entry % 19 == 4) {
      phrase = "IT'S " + words;
      while (phrase.size() < 70) phrase += " AND ON";  // both
      dropped = true;
    } else if (everyKindOfDrop && entry % 17 == 2) {
      phrase += " ";
      phrase.resize(66, 'X');  // the longest the door shows
    }
    // Stored before the lower-casing below, because the question is expected in capitals.
    if (!dropped) door.puzzles.push_back(phrase);
    if (entry % 7 == 3) phrase = lowerCased(phrase);  // put in capitals by the rewrite
    door.dropped += dropped ? 1 : 0;
    door.database += phrase + "\r\n";
  }
  return door;
}

// Counts the steps from puzzles[shown] to the one `question` holds, CR LF included. Without a
// match it stops at most + 1, or earlier at the end of the list.
std::size_t puzzlesMoved(const PhraseDoor& door, std::size_t shown, const std::string& question, std::size_t most) {
  std::size_t moved = 0;
  while (moved <= most && shown + moved < door.puzzles.size() && question != door.puzzles[shown + moved] + "\r\n") {
    ++moved;
  }
  return moved;
}

std::string databaseAt(const PhraseDoor& door, std::size_t shown) {
  // Before any rotation the database still has its dropped and lower-case phrases; afterwards only
  // the puzzles behind the shown one remain, none after the last.
  if (shown == 0) return door.database;
  std::string rest;
  for (std::size_t at = shown + 1; at < door.puzzles.size(); ++at) rest += door.puzzles[at] + "\r\n";
  return rest;
}

}  // namespace vexaro::testing_support
