#include "textfile/field_reader.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "runerror/run_error.h"

namespace vexaro::textfile {

namespace {

constexpr std::uint8_t blank = 0x20;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t quote = 0x22;
constexpr std::uint8_t comma = 0x2C;

// After a CR that ends a field, an LF right behind it belongs to the same line end.
void consumeLineFeedAfterCarriageReturn(TextFiles& files) {
  if (const auto after = files.readByte(); after && *after != lineFeed) files.unreadByte();
}

// The value of a field from the bytes its scan stored.
std::string trimmed(std::string_view stored) {
  std::size_t start = 0;
  while (start < stored.size() && (stored[start] == blank || stored[start] == tab || stored[start] == lineFeed)) {
    ++start;
  }
  stored.remove_prefix(start);
  if (!stored.empty() && stored.front() == quote) {
    stored.remove_prefix(1);
    return std::string(stored.substr(0, stored.find(quote)));
  }
  stored = stored.substr(0, stored.find(comma));
  while (!stored.empty() && stored.back() == blank) stored.remove_suffix(1);
  return std::string(stored);
}

}  // namespace

std::string readField(TextFiles& files) {
  std::optional<std::uint8_t> byte = files.readByte();
  while (byte && *byte == blank) byte = files.readByte();
  if (!byte) runerror::raiseRunError(runerror::ErrorNumber::inputPastEndOfFile, runerror::Step::readField);

  GatheredText stored(runerror::Step::readField);
  if (*byte == quote) {
    stored.push(static_cast<char>(quote));
    for (byte = files.readByte(); byte && *byte != quote; byte = files.readByte()) {
      if (*byte != 0) stored.push(static_cast<char>(*byte));
    }
    // What follows the quoted part: blanks, then a comma or a line end, or
    // the first byte of the next field.
    byte = files.readByte();
    while (byte && *byte == blank) byte = files.readByte();
    if (byte && *byte == carriageReturn) {
      consumeLineFeedAfterCarriageReturn(files);
    } else if (byte && *byte != comma) {
      files.unreadByte();
    }
    return trimmed(stored.take());
  }

  while (byte) {
    if (*byte == comma) break;
    if (*byte == carriageReturn) {
      consumeLineFeedAfterCarriageReturn(files);
      break;
    }
    if (*byte == lineFeed) {
      // LFs never end a plain field; neither does a CR right behind them.
      do {
        byte = files.readByte();
      } while (byte && *byte == lineFeed);
      if (byte && *byte == carriageReturn) byte = files.readByte();
      continue;
    }
    if (*byte != 0) stored.push(static_cast<char>(*byte));
    byte = files.readByte();
  }
  return trimmed(stored.take());
}

void endFieldRead(TextFiles& files) { files.endStatement(); }

}  // namespace vexaro::textfile
