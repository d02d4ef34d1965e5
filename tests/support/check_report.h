// SPDX-License-Identifier: MIT
// Reading the check's report and the event's warnings, for the tests that
// hold one against the other.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace vexaro::testing_support {

// The lines of a text whose lines end in LF (the last one may not).
inline std::vector<std::string> textLinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

inline bool hasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = textLinesOf(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The value of the report line with this label ("next puzzle:"): the
// labels take the first 15 columns.
inline std::string valueOf(const std::string& report, const std::string& label) {
  for (const std::string& line : textLinesOf(report)) {
    if (line.rfind(label, 0) == 0) return line.substr(std::min<std::size_t>(line.size(), 15));
  }
  return "(no " + label + ")";
}

// The phrases a rotation dropped, from the event's warnings, as the check
// lists them: "line N (why): text".
inline std::vector<std::string> droppedByTheEvent(const std::string& standardError) {
  std::vector<std::string> dropped;
  for (const std::string& line : textLinesOf(standardError)) {
    const std::size_t at = line.find(": line ");
    const std::size_t verb = line.find(" dropped (");
    if (at == std::string::npos || verb == std::string::npos) continue;
    dropped.push_back(line.substr(at + 2, verb - at - 2) + " (" + line.substr(verb + 10));
  }
  return dropped;
}

// The phrases the check says the next rotation drops.
inline std::vector<std::string> droppedByTheCheck(const std::string& report) {
  std::vector<std::string> dropped;
  for (const std::string& line : textLinesOf(report)) {
    if (line.rfind("  line ", 0) == 0) dropped.push_back(line.substr(2));
  }
  return dropped;
}

}  // namespace vexaro::testing_support
