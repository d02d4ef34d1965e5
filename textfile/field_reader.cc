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

// The bytes a field's scan stores. While they are one unbroken run of the
// file's buffer they are left there; once a byte is skipped inside them, or
// the buffer may be refilled, they are copied.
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
    if (copied_ || run_.empty()) return;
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

// The field reader's hold on the buffered bytes of the statement: it takes
// bytes from them and tells the file how many only when the file has to
// know, which is before the file is read any other way, before the next
// block, and at the end of the field.
class Cursor {
 public:
  Cursor(TextFiles& files, StoredBytes& stored) : files_(files), stored_(stored), data_(files.bufferedData()) {}

  // The bytes not taken yet; the next block's once all are taken; empty at
  // the end of the data.
  std::string_view rest() {
    if (taken_ == data_.size()) nextBlock();
    return std::string_view(data_.data() + taken_, data_.size() - taken_);
  }
  void take(std::size_t count) { taken_ += count; }
  // The file itself, for reading byte by byte.
  TextFiles& files() {
    handBack();
    return files_;
  }
  // Tells the file what was taken; the stored bytes may stay in its buffer.
  void finish() {
    files_.consumeBuffered(taken_);
    data_ = {};
    taken_ = 0;
  }

 private:
  void handBack() {
    stored_.keep();
    finish();
  }
  [[gnu::noinline]] void nextBlock() {
    handBack();
    data_ = files_.bufferedData();
  }

  TextFiles& files_;
  StoredBytes& stored_;
  std::string_view data_;
  std::size_t taken_ = 0;
};

// After a CR that ends a field, an LF right behind it belongs to the same line end.
void consumeLineFeedAfterCarriageReturn(Cursor& cursor) {
  if (const std::string_view rest = cursor.rest(); !rest.empty()) {
    if (text::byteAt(rest, 0) == lineFeed) cursor.take(1);
  }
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
  // Nothing else holds a comma: a plain field ends at its first one.
  while (!stored.empty() && stored.back() == blank) stored.remove_suffix(1);
  return stored;
}

// The quoted part, from the byte after its opening quote to its closing
// quote or the end of the data; then what follows it: blanks, then a comma
// or a line end, or the first byte of the next field.
void readQuoted(Cursor& cursor, StoredBytes& stored) {
  for (std::string_view rest = cursor.rest(); !rest.empty(); rest = cursor.rest()) {
    if (const std::size_t plain = quotedFieldSpecials.spanOutside(rest); plain != 0) {
      stored.add(rest.substr(0, plain));
      cursor.take(plain);
      if (plain == rest.size()) continue;
      rest.remove_prefix(plain);
    }
    cursor.take(1);
    if (text::byteAt(rest, 0) == quote) break;
    // A zero byte is dropped.
  }
  std::string_view rest = cursor.rest();
  while (!rest.empty() && text::byteAt(rest, 0) == blank) {
    cursor.take(1);
    rest = cursor.rest();
  }
  if (rest.empty()) return;
  const std::uint8_t byte = text::byteAt(rest, 0);
  if (byte == carriageReturn) {
    cursor.take(1);
    consumeLineFeedAfterCarriageReturn(cursor);
  } else if (byte == comma) {
    cursor.take(1);
  }
}

// A plain field: up to a comma or a CR (with its LF), or the end of the data.
void readPlain(Cursor& cursor, StoredBytes& stored) {
  for (std::string_view rest = cursor.rest(); !rest.empty(); rest = cursor.rest()) {
    if (const std::size_t plain = plainFieldSpecials.spanOutside(rest); plain != 0) {
      stored.add(rest.substr(0, plain));
      cursor.take(plain);
      if (plain == rest.size()) continue;
      rest.remove_prefix(plain);
    }
    const std::uint8_t byte = text::byteAt(rest, 0);
    cursor.take(1);
    if (byte == comma) return;
    if (byte == carriageReturn) {
      consumeLineFeedAfterCarriageReturn(cursor);
      return;
    }
    if (byte == lineFeed) {
      // LFs never end a plain field; neither does a CR right behind them.
      stored.keep();
      rest = cursor.rest();
      while (!rest.empty() && text::byteAt(rest, 0) == lineFeed) {
        cursor.take(1);
        rest = cursor.rest();
      }
      if (!rest.empty() && text::byteAt(rest, 0) == carriageReturn) cursor.take(1);
    }
    // A zero byte is dropped.
  }
}

}  // namespace

std::string_view readField(TextFiles& files, std::string& scratch) {
  StoredBytes stored(scratch);
  Cursor cursor(files, stored);
  // Blanks before the field are skipped; nothing but blanks is no field.
  std::string_view rest = cursor.rest();
  while (!rest.empty() && text::byteAt(rest, 0) == blank) {
    std::size_t blanks = 1;
    while (blanks < rest.size() && text::byteAt(rest, blanks) == blank) ++blanks;
    cursor.take(blanks);
    rest = cursor.rest();
  }
  if (rest.empty()) {
    cursor.finish();
    runerror::raiseRunError(runerror::ErrorNumber::inputPastEndOfFile, runerror::Step::readField);
  }
  if (text::byteAt(rest, 0) == quote) {
    stored.add(rest.substr(0, 1));
    cursor.take(1);
    readQuoted(cursor, stored);
  } else {
    readPlain(cursor, stored);
  }
  cursor.finish();
  return trimmed(stored.bytes());
}

std::string readField(TextFiles& files) {
  std::string scratch;
  return std::string(readField(files, scratch));
}

void endFieldRead(TextFiles& files) { files.endStatement(); }

}  // namespace vexaro::textfile
