#include "doorfiles/configuration.h"

#include <cassert>
#include <utility>

#include "doorfiles/number_text.h"
#include "text/bytes.h"
#include "text/int16.h"

namespace vexaro::doorfiles {

namespace {

constexpr std::int16_t channel = 1;
// Its door files are named in the configuration of boards whose user file
// shifts the lines behind it.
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

std::int16_t readConfiguration(textfile::TextFiles& files, const std::string& path, text::KeptText& line,
                               ConfigTable& table) {
  files.openTextFile("I", channel, path, -1);
  std::int16_t linesRead = 0;
  bool markerSeen = false;
  int stored = 0;
  while (files.isAtEndOfFile(channel) == 0) {
    files.selectInputChannel(channel);
    line.assign(files.readLine());
    linesRead = text::wrapIncrement(linesRead);
    if (text::findText(text::upperCase(line.value()), markerName) != 0) markerSeen = true;
    if (markerSeen && (linesRead == 5 || linesRead == 6)) continue;
    if (stored == ConfigTable::entryCount) continue;  // the event never looks past entry 50
    ++stored;
    table.store(stored, line.value());
  }
  files.closeAllFiles();
  return entryAsInteger(table, ConfigTable::requiredAnswersEntry);
}

std::int16_t entryAsInteger(const ConfigTable& table, int number) {
  return roundToInt16(textToNumber(table.entry(number)));
}

}  // namespace vexaro::doorfiles
