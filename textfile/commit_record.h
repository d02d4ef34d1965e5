// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexaro::textfile {

// What a file holds, as a commit record notes it: its size and its
// text::Checksum.
struct FileContent {
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  bool operator==(const FileContent&) const = default;
};

// One replacement a commit makes: the door file by its DOS name, what the
// prepared file that takes its place holds, and what the door file held
// before (nothing: it was not there).
struct CommitEntry {
  std::string dosName;
  FileContent replacement;
  std::optional<FileContent> before;
  bool operator==(const CommitEntry&) const = default;
};

// A commit record as read: its entries, and whether it notes what each door
// file held before (the records of version 1.0.0 of the event do not: their
// entries' `before` is always empty).
struct CommitRecord {
  std::vector<CommitEntry> entries;
  bool notesBefore = true;
  bool operator==(const CommitRecord&) const = default;
};

// A commit record's bytes: a first line that says what the file is, one line
// per replacement in the order they are made, and a last line that shows the
// record is whole. Lines end with LF; it is the event's own file, never a
// door file. Each replacement gives the prepared file's size and checksum,
// then the door file's before it, or "absent":
//   {{"VEXARO.QUE", {33, 0x5B081FCE6CDC73C0}, {{12, 0xAB}}}} ->
//     "vexaro-event commit 2\nreplace VEXARO.QUE 33 5b081fce6cdc73c0 12 ab\nend\n"
//   {{"VEXARO.QUE", {33, 0x5B081FCE6CDC73C0}, std::nullopt}} ->
//     "vexaro-event commit 2\nreplace VEXARO.QUE 33 5b081fce6cdc73c0 absent\nend\n"
std::string composeCommitRecord(std::span<const CommitEntry> entries);

// The record the bytes are; nothing for bytes that are not exactly a record
// as composeCommitRecord writes one, or as version 1.0.0 wrote one
// ("vexaro-event commit 1", each line the name, size and checksum alone):
// another first line, a line cut short, a missing end, a name that is not an
// 8.3 DOS name in capitals, a number with a sign, leading zeros or too many
// digits, bytes after the end, more than maxCommitEntries replacements. Such
// a record is not to be trusted, so it is refused whole.
std::optional<CommitRecord> parseCommitRecord(std::string_view bytes);

// More replacements than a rotation ever makes.
inline constexpr std::size_t maxCommitEntries = 8;
// The longest record composeCommitRecord writes for that many entries; a
// longer file is refused unread.
inline constexpr std::size_t maxCommitRecordBytes = 1024;

}  // namespace vexaro::textfile
