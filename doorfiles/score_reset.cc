#include "doorfiles/score_reset.h"

#include "doorfiles/answer_tally.h"

namespace vexaro::doorfiles {

namespace {

constexpr std::int16_t channel = 1;
// An empty slot: a name of thirty dots.
constexpr std::string_view emptyName = "..............................";

}  // namespace

void resetScores(textfile::TextFiles& files, const ConfigTable& table) {
  files.openTextFile("O", channel, scoreFileName);
  const std::int16_t scoreSlots = entryAsInteger(table, ConfigTable::scoreSlotsEntry);
  for (int slot = 1; slot <= scoreSlots; ++slot) {
    files.selectOutputChannel(channel);
    files.writeText(emptyName);
    files.writeText(",");
    writeNumber(files, 0);
    files.writeText(",");
    files.writeTextLine("N");
  }
  files.closeAllFiles();
}

std::string numberItem(std::int16_t value) {
  // Widened first: -32768 has no positive 16-bit counterpart.
  const int wide = value;
  std::string item(1, wide < 0 ? '-' : ' ');
  item.append(std::to_string(wide < 0 ? -wide : wide));
  item.push_back(' ');
  return item;
}

void writeNumber(textfile::TextFiles& files, std::int16_t value) { files.writeText(numberItem(value)); }

}  // namespace vexaro::doorfiles
