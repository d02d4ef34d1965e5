// SPDX-License-Identifier: MIT
#include "textfile/commit_record.h"

#include <algorithm>
#include <charconv>

#include "text/dos_name.h"

namespace vexaro::textfile {

namespace {

constexpr std::string_view firstLine = "vexaro-event commit 2";
// What version 1.0.0 of the event wrote: without what the door files held before.
constexpr std::string_view firstLineBeforeNoted = "vexaro-event commit 1";
constexpr std::string_view entryWord = "replace ";
constexpr std::string_view absentWord = "absent";
constexpr std::string_view lastLine = "end";

// The next line, without its LF; nothing when no LF ends it.
std::optional<std::string_view> takeLine(std::string_view& bytes) {
  const std::size_t end = bytes.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = bytes.substr(0, end);
  bytes.remove_prefix(end + 1);
  return line;
}

// A number as composeCommitRecord writes it: digits only, no leading zero
// but for 0 itself, and within 64 bits.
std::optional<std::uint64_t> takeNumber(std::string_view text, int base) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  // from_chars takes hex letters of either case, so 5B0 has to be turned away here.
  for (char byte : text) {
    const bool digit = byte >= '0' && byte <= '9';
    const bool hexLetter = base == 16 && byte >= 'a' && byte <= 'f';
    if (!digit && !hexLetter) return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // 18446744073709551616, which is 2^64, passes the digit check and fails here as out of range.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "VEXARO.QUE": a name that is already its own 8.3 DOS form.
bool isDosName(std::string_view name) {
  const bool plainBytes = std::none_of(name.begin(), name.end(), [](char byte) {
    return text::isBadNameByte(static_cast<std::uint8_t>(byte)) || text::isNameSeparator(byte) || byte == ' ' ||
           byte == '*' || byte == '?';
  });
  std::string shortened;
  // Shortening has to change nothing: vexaro.que comes back in capitals and VEXARO.QUEUE as
  // VEXARO.QUE, so neither equals its input.
  return plainBytes && !name.empty() && name.front() != '.' && text::shortenPart(name, shortened) && shortened == name;
}

// The next word of a line and the blank after it; nothing at the end of the
// line, or for a word that is empty.
std::optional<std::string_view> takeWord(std::string_view& line) {
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
  if (word.empty()) return std::nullopt;
  return word;
}

std::optional<FileContent> takeContent(std::string_view& line) {
  const std::optional<std::string_view> size = takeWord(line);
  const std::optional<std::string_view> checksum = takeWord(line);
  if (!size || !checksum) return std::nullopt;
  const auto sizeValue = takeNumber(*size, 10);
  const auto checksumValue = takeNumber(*checksum, 16);
  if (!sizeValue || !checksumValue) return std::nullopt;
  return FileContent{*sizeValue, *checksumValue};
}

std::optional<CommitEntry> parseEntry(std::string_view line, bool notesBefore) {
  if (!line.starts_with(entryWord)) return std::nullopt;
  line.remove_prefix(entryWord.size());
  // A blank at the end would be an empty word: none may be empty.
  if (line.ends_with(' ')) return std::nullopt;
  const std::optional<std::string_view> name = takeWord(line);
  if (!name || !isDosName(*name)) return std::nullopt;
  CommitEntry entry{std::string(*name), {}, std::nullopt};
  const std::optional<FileContent> replacement = takeContent(line);
  if (!replacement) return std::nullopt;
  entry.replacement = *replacement;
  if (notesBefore) {
    if (line == absentWord) return entry;
    entry.before = takeContent(line);
    if (!entry.before) return std::nullopt;
  }
  if (!line.empty()) return std::nullopt;
  return entry;
}

void appendNumber(std::string& into, std::uint64_t value, int base) {
  // Enough for 64 bits: at most 20 digits in base 10 and 16 in base 16.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
  into.append(digits, end);
}

void appendContent(std::string& into, const FileContent& content) {
  appendNumber(into, content.size, 10);
  into.push_back(' ');
  appendNumber(into, content.checksum, 16);
}

}  // namespace

std::string composeCommitRecord(std::span<const CommitEntry> entries) {
  std::string record(firstLine);
  record.push_back('\n');
  for (const CommitEntry& entry : entries) {
    record.append(entryWord).append(entry.dosName).push_back(' ');
    appendContent(record, entry.replacement);
    record.push_back(' ');
    if (entry.before) {
      appendContent(record, *entry.before);
    } else {
      record.append(absentWord);
    }
    record.push_back('\n');
  }
  record.append(lastLine).push_back('\n');
  return record;
}

std::optional<CommitRecord> parseCommitRecord(std::string_view bytes) {
  if (bytes.size() > maxCommitRecordBytes) return std::nullopt;
  CommitRecord record;
  const std::optional<std::string_view> first = takeLine(bytes);
  if (first == firstLineBeforeNoted) {
    record.notesBefore = false;
  } else if (first != firstLine) {
    return std::nullopt;
  }
  for (;;) {
    const std::optional<std::string_view> line = takeLine(bytes);
    if (!line) return std::nullopt;
    if (*line == lastLine) break;
    const std::optional<CommitEntry> entry = parseEntry(*line, record.notesBefore);
    if (!entry || record.entries.size() == maxCommitEntries) return std::nullopt;
    record.entries.push_back(*entry);
  }
  if (!bytes.empty()) return std::nullopt;
  return record;
}

}  // namespace vexaro::textfile
