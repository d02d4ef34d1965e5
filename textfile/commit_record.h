// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexaro::textfile {

// One replacement a commit makes: the door file by its DOS name, and the
// size and checksum (text::Checksum) of the prepared file that takes its
// place.
struct CommitEntry {
  std::string dosName;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  bool operator==(const CommitEntry&) const = default;
};

// A commit record's bytes: a first line that says what the file is, one line
// per replacement in the order they are made, and a last line that shows the
// record is whole. Lines end with LF; it is the event's own file, never a
// door file:
//   {{"VEXARO.QUE", 33, 0x5B081FCE6CDC73C0}} ->
//     "vexaro-event commit 1\nreplace VEXARO.QUE 33 5b081fce6cdc73c0\nend\n"
std::string composeCommitRecord(std::span<const CommitEntry> entries);

// The replacements a record lists; nothing for bytes that are not exactly a
// record as composeCommitRecord writes one (another first line, a line cut
// short, a missing end, a name that is not an 8.3 DOS name in capitals, a
// number with a sign, leading zeros or too many digits, bytes after the end,
// more than maxCommitEntries replacements): such a record is not to be
// trusted, so it is refused whole.
std::optional<std::vector<CommitEntry>> parseCommitRecord(std::string_view bytes);

// More replacements than a rotation ever makes.
inline constexpr std::size_t maxCommitEntries = 8;
// The longest record composeCommitRecord writes for that many entries; a
// longer file is refused unread.
inline constexpr std::size_t maxCommitRecordBytes = 512;

}  // namespace vexaro::textfile
