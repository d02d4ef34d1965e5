// SPDX-License-Identifier: MIT
#include "textfile/field_reader.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "runerror/run_error.h"
#include "text/byte_scan.h"
#include "text/bytes.h"

namespace vexaro::textfile {

using namespace fieldbytes;

namespace {

constexpr text::ByteSet quotedFieldSpecials = {quote, 0};

}  // namespace

// The bytes a field's scan stores. While they are one unbroken run of the
// file's buffer they are left there; once a byte is skipped inside them, or
// the buffer may be refilled, they are copied.
class StoredBytes {
 public:
  explicit StoredBytes(std::string& copy) : copy_(copy) { copy_.clear(); }

  // Raises "Illegal function call" (5) at the 32,767th byte, as pushing them
  // one by one would.
  void add(std::string_view bytes) {
    requireRoomToGather(size(), bytes.size(), runerror::Step::readField);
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

namespace {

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
  return withoutTrailingBlanks(stored);
}

}  // namespace

FieldReader::FieldReader(FileChannels& files)
    : input_(files.readingInput(runerror::Step::readField)), data_(input_.run(runerror::Step::readField)) {}

FieldReader::~FieldReader() { markTakenAsRead(); }

std::string_view FieldReader::rest() {
  if (taken_ == data_.size()) nextBlock();
  return std::string_view(data_.data() + taken_, data_.size() - taken_);
}

void FieldReader::markTakenAsRead() noexcept {
  input_.consume(taken_);
  data_ = {};
  taken_ = 0;
}

void FieldReader::nextBlock() {
  // The buffer is about to change under the stored bytes.
  if (stored_ != nullptr) stored_->keep();
  markTakenAsRead();
  data_ = input_.run(runerror::Step::readField);
}

// After a CR that ends a field, an LF right behind it belongs to the same line end.
void FieldReader::takeLineFeedAfterCarriageReturn() {
  if (const std::string_view after = rest(); !after.empty() && text::byteAt(after, 0) == lineFeed) take(1);
}

// The quoted part, from the byte after its opening quote to its closing
// quote or the end of the data; then what follows it: blanks, then a comma
// or a line end, or the first byte of the next field.
void FieldReader::readQuoted(StoredBytes& stored) {
  for (std::string_view data = rest(); !data.empty(); data = rest()) {
    if (const std::size_t plain = quotedFieldSpecials.spanOutside(data); plain != 0) {
      stored.add(data.substr(0, plain));
      take(plain);
      if (plain == data.size()) continue;
      data.remove_prefix(plain);
    }
    take(1);
    if (text::byteAt(data, 0) == quote) break;
    // A zero byte is dropped, and so is a run of them: each would be.
    take(text::zeroRunLength(data.substr(1)));
  }
  std::string_view data = rest();
  while (!data.empty() && text::byteAt(data, 0) == blank) {
    take(1);
    data = rest();
  }
  if (data.empty()) return;
  const std::uint8_t byte = text::byteAt(data, 0);
  if (byte == carriageReturn) {
    take(1);
    takeLineFeedAfterCarriageReturn();
  } else if (byte == comma) {
    take(1);
  }
}

// A plain field: up to a comma or a CR (with its LF), or the end of the data.
void FieldReader::readPlain(StoredBytes& stored) {
  for (std::string_view data = rest(); !data.empty(); data = rest()) {
    if (const std::size_t plain = plainFieldSpecials.spanOutside(data); plain != 0) {
      stored.add(data.substr(0, plain));
      take(plain);
      if (plain == data.size()) continue;
      data.remove_prefix(plain);
    }
    const std::uint8_t byte = text::byteAt(data, 0);
    take(1);
    if (endsPlainField(byte)) {
      if (byte == carriageReturn) takeLineFeedAfterCarriageReturn();
      return;
    }
    if (byte == lineFeed) {
      // LFs never end a plain field; neither does a CR right behind them.
      data = rest();
      while (!data.empty() && text::byteAt(data, 0) == lineFeed) {
        take(1);
        data = rest();
      }
      if (!data.empty() && text::byteAt(data, 0) == carriageReturn) take(1);
    } else {
      // A zero byte is dropped, and so is a run of them: each would be.
      take(text::zeroRunLength(data.substr(1)));
    }
  }
}

std::string_view FieldReader::nextInGeneral() {
  StoredBytes stored(copy_);
  stored_ = &stored;
  // Blanks before the field are skipped; nothing but blanks is no field.
  std::string_view data = rest();
  while (!data.empty() && text::byteAt(data, 0) == blank) {
    std::size_t blanks = 1;
    while (blanks < data.size() && text::byteAt(data, blanks) == blank) ++blanks;
    take(blanks);
    data = rest();
  }
  if (data.empty()) {
    stored_ = nullptr;
    runerror::raiseRunError(runerror::ErrorNumber::inputPastEndOfFile, runerror::Step::readField);
  }
  if (text::byteAt(data, 0) == quote) {
    stored.add(data.substr(0, 1));
    take(1);
    readQuoted(stored);
  } else {
    readPlain(stored);
  }
  stored_ = nullptr;
  return trimmed(stored.bytes());
}

std::string readField(FileChannels& files) {
  FieldReader reader(files);
  return std::string(reader.next());
}

void endFieldRead(FileChannels& files) { files.endStatement(); }

}  // namespace vexaro::textfile
