#include "textfile/field_reader.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "runerror/run_error.h"
#include "text/bytes.h"

namespace vexaro::textfile {

namespace {

constexpr std::uint8_t blank = 0x20;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t quote = 0x22;
constexpr std::uint8_t comma = 0x2C;

constexpr text::ByteSet plainFieldSpecials = {comma, carriageReturn, lineFeed, 0};
constexpr text::ByteSet quotedFieldSpecials = {quote, 0};

// After a CR that ends a field, an LF right behind it belongs to the same line end.
void consumeLineFeedAfterCarriageReturn(TextFiles& files) {
  if (const auto after = files.readByte(); after && *after != lineFeed) files.unreadByte();
}

// The bytes a field's scan stores. While they are one unbroken run of the
// file's buffer they are left there; once a byte is skipped inside them, or
// the buffer is about to be refilled, they are copied.
class StoredBytes {
 public:
  explicit StoredBytes(std::string& copy) : copy_(copy) { copy_.clear(); }

  // Raises "Illegal function call" (5) at the 32,767th byte, as pushing them
  // one by one would.
  void add(std::string_view bytes) {
    if (size() + bytes.size() > maxGatheredBytes) {
      runerror::raiseRunError(runerror::ErrorNumber::illegalFunctionCall, runerror::Step::readField);
    }
    if (!copied_ && run_.empty()) {
      run_ = bytes;
    } else if (!copied_ && run_.data() + run_.size() == bytes.data()) {
      run_ = std::string_view(run_.data(), run_.size() + bytes.size());
    } else {
      keep();
      copy_.append(bytes);
    }
  }
  // Copies the run out of the buffer, before anything can refill it.
  void keep() {
    if (copied_) return;
    copy_.assign(run_);
    copied_ = true;
  }
  std::string_view bytes() const { return copied_ ? std::string_view(copy_) : run_; }

 private:
  std::size_t size() const { return copied_ ? copy_.size() : run_.size(); }

  std::string& copy_;
  std::string_view run_;
  bool copied_ = false;
};

// Takes `count` bytes of `data`, which bufferedData has just given.
void consume(TextFiles& files, std::string_view data, std::size_t count, StoredBytes& stored) {
  files.consumeBuffered(count);
  // Taking the last of them lets the next call refill the buffer.
  if (count == data.size()) stored.keep();
}

// The value of a field from the bytes its scan stored.
std::string_view trimmed(std::string_view stored) {
  std::size_t start = 0;
  while (start < stored.size() && (stored[start] == blank || stored[start] == tab || stored[start] == lineFeed)) {
    ++start;
  }
  stored.remove_prefix(start);
  if (!stored.empty() && stored.front() == quote) {
    stored.remove_prefix(1);
    return stored.substr(0, stored.find(quote));
  }
  stored = stored.substr(0, stored.find(comma));
  while (!stored.empty() && stored.back() == blank) stored.remove_suffix(1);
  return stored;
}

}  // namespace

std::string_view readField(TextFiles& files, std::string& scratch) {
  StoredBytes stored(scratch);
  // Blanks before the field are skipped; nothing but blanks is no field.
  std::string_view data = files.bufferedData();
  for (;;) {
    if (data.empty()) runerror::raiseRunError(runerror::ErrorNumber::inputPastEndOfFile, runerror::Step::readField);
    std::size_t blanks = 0;
    while (blanks < data.size() && text::byteAt(data, blanks) == blank) ++blanks;
    files.consumeBuffered(blanks);
    if (blanks < data.size()) {
      data.remove_prefix(blanks);
      break;
    }
    data = files.bufferedData();
  }

  if (text::byteAt(data, 0) == quote) {
    stored.add(data.substr(0, 1));
    consume(files, data, 1, stored);
    for (data = files.bufferedData(); !data.empty(); data = files.bufferedData()) {
      if (const std::size_t plain = quotedFieldSpecials.spanOutside(data); plain != 0) {
        stored.add(data.substr(0, plain));
        consume(files, data, plain, stored);
        continue;
      }
      const std::uint8_t byte = text::byteAt(data, 0);
      consume(files, data, 1, stored);
      if (byte == quote) break;
      // A zero byte is dropped.
    }
    stored.keep();
    // What follows the quoted part: blanks, then a comma or a line end, or
    // the first byte of the next field.
    std::optional<std::uint8_t> byte = files.readByte();
    while (byte && *byte == blank) byte = files.readByte();
    if (byte && *byte == carriageReturn) {
      consumeLineFeedAfterCarriageReturn(files);
    } else if (byte && *byte != comma) {
      files.unreadByte();
    }
    return trimmed(stored.bytes());
  }

  for (; !data.empty(); data = files.bufferedData()) {
    if (const std::size_t plain = plainFieldSpecials.spanOutside(data); plain != 0) {
      stored.add(data.substr(0, plain));
      consume(files, data, plain, stored);
      continue;
    }
    const std::uint8_t byte = text::byteAt(data, 0);
    consume(files, data, 1, stored);
    if (byte == comma) break;
    if (byte == carriageReturn) {
      stored.keep();
      consumeLineFeedAfterCarriageReturn(files);
      break;
    }
    if (byte == lineFeed) {
      // LFs never end a plain field; neither does a CR right behind them.
      stored.keep();
      std::optional<std::uint8_t> after;
      do {
        after = files.readByte();
      } while (after && *after == lineFeed);
      if (after && *after == carriageReturn) after = files.readByte();
      // The byte after them starts the next round.
      if (after) files.unreadByte();
    }
    // A zero byte is dropped.
  }
  return trimmed(stored.bytes());
}

std::string readField(TextFiles& files) {
  std::string scratch;
  return std::string(readField(files, scratch));
}

void endFieldRead(TextFiles& files) { files.endStatement(); }

}  // namespace vexaro::textfile
