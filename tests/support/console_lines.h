// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vexaro_console_lines.h"  // made by CMake from console_lines.txt

namespace vexaro::testing_support {

// What a full run prints, each line ended by CR LF: the lines of
// tests/support/console_lines.txt, which the scripts compare with too.
inline constexpr std::string_view allLines = VEXARO_CONSOLE_LINES;

// The first `count` console lines of a run.
inline std::string firstLines(int count) {
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) at = allLines.find("\r\n", at) + 2;
  return std::string(allLines.substr(0, at));
}

// The console of a run that failed after `linesBefore` lines.
inline std::string failureOutput(int linesBefore, const std::string& reportLine) {
  return firstLines(linesBefore) + "\r\n" + reportLine + "\r\n";
}

// The score file after a reset of `count` slots.
inline std::string emptyRecords(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += ".............................., 0 ,N\r\n";
  return bytes;
}

// The console lines as rows of a screen: no line ends, trailing blanks gone.
inline std::vector<std::string> lineRows(int count) {
  std::vector<std::string> rows;
  const std::string lines = firstLines(count);
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find("\r\n", at);
    std::string row = lines.substr(at, end - at);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
    at = end + 2;
  }
  return rows;
}

}  // namespace vexaro::testing_support
