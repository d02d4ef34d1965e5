#pragma once

#include <cstdint>
#include <string>

#include "doorfiles/configuration.h"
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

// The score file of the current directory.
inline constexpr std::string_view scoreFileName = "VEXARO.SCO";

// Counts the records of the score file whose answered mark is exactly "Y",
// and is satisfied as soon as the count equals `requiredAnswers` (tested
// after each record; the end of the file is tested before each). A count
// that never equals it ends the tally at the end of the file. The file is
// closed either way, and nothing is written. Raises the file layer's errors,
// 62 for a record cut short by the end of the file.
TallyOutcome tallyAnswers(textfile::TextFiles& files, std::int16_t requiredAnswers, ScoreRecord& record);

// Rewrites the score file as `scoreSlots` empty records (entry 7, converted
// only once the file is open for writing), each
// ".............................., 0 ,N\r\n"; none below 1.
// Raises the file layer's errors, and 6 or 13 for entry 7.
void resetScores(textfile::TextFiles& files, const ConfigTable& table);

// A number as the door writes one: sign position, digits, one blank.
//   0 -> " 0 ",  25 -> " 25 ",  -3 -> "-3 ",  -32768 -> "-32768 "
std::string numberItem(std::int16_t value);

// Writes numberItem(value) in the current writing statement, which goes on.
void writeNumber(textfile::TextFiles& files, std::int16_t value);

}  // namespace vexaro::doorfiles
