// SPDX-License-Identifier: MIT
#include "textfile/commit_record.h"

#include <algorithm>
#include <charconv>

#include "text/dos_name.h"

namespace vexaro::textfile {

namespace {

// Writes and reads the text form of a commit record. Composing joins a fixed first line, one line
// per replacement and a closing line; parsing consumes the bytes from the front, a line at a time,
// and gives up at the first deviation. The helpers accept a name or number in a single spelling,
// the one composing uses, so a record that was altered by hand or cut short yields no partial
// list.
constexpr std::string_view firstLine = "vexaro-event commit 1";
constexpr std::string_view entryWord = "replace ";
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

std::optional<CommitEntry> parseEntry(std::string_view line) {
  if (!line.starts_with(entryWord)) return std::nullopt;
  line.remove_prefix(entryWord.size());
  const std::size_t firstBlank = line.find(' ');
  // Carries npos on instead of adding 1 to it, which would wrap to 0 and search from the start
  // again.
  const std::size_t secondBlank = firstBlank == std::string_view::npos ? firstBlank : line.find(' ', firstBlank + 1);
  if (secondBlank == std::string_view::npos) return std::nullopt;
  const std::string_view name = line.substr(0, firstBlank);
  const auto size = takeNumber(line.substr(firstBlank + 1, secondBlank - firstBlank - 1), 10);
  // Takes all that follows the second blank, so an extra field brings a blank into the number and
  // fails.
  const auto checksum = takeNumber(line.substr(secondBlank + 1), 16);
  if (!isDosName(name) || !size || !checksum) return std::nullopt;
  return CommitEntry{std::string(name), *size, *checksum};
}

void appendNumber(std::string& into, std::uint64_t value, int base) {
  // Enough for 64 bits: at most 20 digits in base 10 and 16 in base 16.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
  into.append(digits, end);
}

}  // namespace

std::string composeCommitRecord(std::span<const CommitEntry> entries) {
  std::string record(firstLine);
  record.push_back('\n');
  for (const CommitEntry& entry : entries) {
    record.append(entryWord).append(entry.dosName).push_back(' ');
    appendNumber(record, entry.size, 10);
    record.push_back(' ');
    appendNumber(record, entry.checksum, 16);
    record.push_back('\n');
  }
  record.append(lastLine).push_back('\n');
  return record;
}

std::optional<std::vector<CommitEntry>> parseCommitRecord(std::string_view bytes) {
  if (bytes.size() > maxCommitRecordBytes || takeLine(bytes) != firstLine) return std::nullopt;
  std::vector<CommitEntry> entries;
  for (;;) {
    const std::optional<std::string_view> line = takeLine(bytes);
    if (!line) return std::nullopt;
    if (*line == lastLine) break;
    const std::optional<CommitEntry> entry = parseEntry(*line);
    // The limit is checked before adding, so a ninth entry refuses the record rather than being
    // dropped.
    if (!entry || entries.size() == maxCommitEntries) return std::nullopt;
    entries.push_back(*entry);
  }
  if (!bytes.empty()) return std::nullopt;
  return entries;
}

}  // namespace vexaro::textfile
