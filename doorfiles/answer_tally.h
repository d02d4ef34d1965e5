// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "doorfiles/door_files.h"
#include "text/string_space.h"
#include "textfile/text_file.h"

namespace vexaro::doorfiles {

// One player slot of the score file: name, score, answered mark. The tally
// reads all three as text and looks only at the mark.
struct ScoreRecord {
  explicit ScoreRecord(text::StringSpace& space) : name(space), score(space), answered(space) {}
  text::KeptText name;
  text::KeptText score;
  text::KeptText answered;
};

enum class TallyOutcome : std::uint8_t { satisfied, tooFewAnswers };

// How a tally ended, and the count of answers it had then (16 bits, wrapping
// as the door's count does).
struct Tally {
  TallyOutcome outcome = TallyOutcome::tooFewAnswers;
  std::int16_t answered = 0;
};

// Counts the records of the score file whose answered mark is exactly "Y",
// and is satisfied as soon as the count equals `requiredAnswers` (tested
// after each record; the end of the file is tested before each). A count
// that never equals it ends the tally at the end of the file. The file is
// closed either way, and nothing is written. Raises the file layer's errors,
// 62 for a record cut short by the end of the file.
Tally countAnswers(textfile::FileChannels& files, std::int16_t requiredAnswers, ScoreRecord& record);
inline TallyOutcome tallyAnswers(textfile::FileChannels& files, std::int16_t requiredAnswers, ScoreRecord& record) {
  return countAnswers(files, requiredAnswers, record).outcome;
}

}  // namespace vexaro::doorfiles
