// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/string_space.h"
#include "textfile/text_file.h"

namespace vexaro::doorfiles {

// The door's settings, one per line, known only by their position.
class ConfigTable {
 public:
  static constexpr int entryCount = 50;
  // The settings the event uses.
  static constexpr int scoreSlotsEntry = 7;
  static constexpr int requiredAnswersEntry = 13;

  explicit ConfigTable(text::StringSpace& space);

  // Entry n (1 to 50) as read, or the empty text when no line filled it.
  const std::string& entry(int number) const;
  // Makes `line` entry n, which must be 1 to 50. Raises 14 when it does not
  // fit the string space.
  void store(int number, std::string line);

 private:
  std::array<text::KeptText, entryCount> entries_;
};

// Reads the configuration file named by `path` on channel 1 into `table`,
// closes it, and gives requiredAnswers from entry 13. `line` is the variable
// each line is read into; it keeps the last line. Once a line has named
// GTUSER.BBS (in any case, anywhere in it), file lines 5 and 6 are not stored
// and the later lines move up. Lines past entry 50 are read and ignored.
// Raises the file layer's errors, and 6 or 13 for entry 13.
std::int16_t readConfiguration(textfile::FileChannels& files, const std::string& path, text::KeptText& line,
                               ConfigTable& table);

// roundToInt16 of textToNumber of the entry: entry 13 gives requiredAnswers,
// entry 7 scoreSlots. Raises 6 or 13.
std::int16_t entryAsInteger(const ConfigTable& table, int number);

}  // namespace vexaro::doorfiles
