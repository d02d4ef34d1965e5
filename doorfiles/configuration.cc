// SPDX-License-Identifier: MIT
#include "doorfiles/configuration.h"

#include <cassert>
#include <utility>

#include "doorfiles/door_files.h"
#include "doorfiles/number_text.h"
#include "text/bytes.h"
#include "text/int16.h"

namespace vexaro::doorfiles {

namespace {

// On boards whose user file is GTUSER.BBS, the door's configuration names
// that file, and its file lines 5 and 6 are two lines more than other boards
// have there. So once a line has named GTUSER.BBS (in any case, anywhere in
// the line), lines 5 and 6 are not counted as entries and every setting
// behind them keeps its entry number: entry 7 is then file line 9, and entry
// 13 file line 15. Only lines still to come are skipped: a marker on line 6
// skips line 6 alone, one on line 7 or later skips nothing.
constexpr std::string_view markerName = "GTUSER.BBS";

template <std::size_t... index>
std::array<text::KeptText, sizeof...(index)> keptTexts(text::StringSpace& space, std::index_sequence<index...>) {
  return {((void)index, text::KeptText(space))...};
}

}  // namespace

ConfigTable::ConfigTable(text::StringSpace& space)
    : entries_(keptTexts(space, std::make_index_sequence<entryCount>())) {}

const std::string& ConfigTable::entry(int number) const {
  static const std::string empty;
  if (number < 1 || number > entryCount) return empty;
  return entries_[static_cast<std::size_t>(number - 1)].value();
}

void ConfigTable::store(int number, std::string line) {
  assert(number >= 1 && number <= entryCount);
  entries_[static_cast<std::size_t>(number - 1)].assign(std::move(line));
}

std::int16_t readConfiguration(textfile::FileChannels& files, const std::string& path, text::KeptText& line,
                               ConfigTable& table) {
  files.openTextFile("I", doorChannel, path);
  std::int16_t linesRead = 0;
  bool markerSeen = false;
  int stored = 0;
  while (!files.isAtEndOfFile(doorChannel)) {
    files.selectInputChannel(doorChannel);
    line.assign(files.readLine());
    linesRead = text::wrapIncrement(linesRead);
    if (text::findText(text::upperCase(line.value()), markerName) != 0) markerSeen = true;
    if (markerSeen && (linesRead == 5 || linesRead == 6)) continue;
    if (stored == ConfigTable::entryCount) continue;  // the event never looks past entry 50
    ++stored;
    table.store(stored, line.value());
  }
  files.requireDosLineEnds(doorChannel);
  files.closeAllFiles();
  return entryAsInteger(table, ConfigTable::requiredAnswersEntry);
}

std::int16_t entryAsInteger(const ConfigTable& table, int number) {
  return roundToInt16(textToNumber(table.entry(number)));
}

}  // namespace vexaro::doorfiles
