// SPDX-License-Identifier: MIT
#include "doorfiles/score_reset.h"

#include <algorithm>

#include "doorfiles/door_files.h"

namespace vexaro::doorfiles {

namespace {

// An empty slot: a name of thirty dots.
constexpr std::string_view emptyName = "..............................";

}  // namespace

void resetScores(textfile::FileChannels& files, const ConfigTable& table) {
  files.openTextFile("O", doorChannel, scoreFileName, text::NameKind::doorFile);
  const std::int16_t scoreSlots = entryAsInteger(table, ConfigTable::scoreSlotsEntry);
  // Every slot is the same line: name, a comma, the number 0, a comma, the
  // mark N, CR LF. The lines go out several at a time, which writes the same
  // bytes in the same blocks as one item after another: a buffer goes out
  // when it is full either way, as long as no single write of text reaches
  // the size of a buffer (textfile::bufferBytes, or more for a regular file;
  // a device takes its bytes one at a time in any case).
  const std::string emptyLine = std::string(emptyName) + "," + numberItem(0) + "," + "N\r\n";
  const int linesPerWrite = static_cast<int>((textfile::bufferBytes - 1) / emptyLine.size());
  std::string someLines;
  for (int line = 0; line < linesPerWrite; ++line) someLines += emptyLine;
  for (int slot = 1; slot <= scoreSlots; slot += linesPerWrite) {
    const int lines = std::min(linesPerWrite, scoreSlots - slot + 1);
    files.selectOutputChannel(doorChannel);
    files.writeText(std::string_view(someLines).substr(0, emptyLine.size() * static_cast<std::size_t>(lines)));
    files.endStatement();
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

}  // namespace vexaro::doorfiles
