// SPDX-License-Identifier: MIT
#pragma once

#include <bit>
#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/byte_scan.h"
#include "text/bytes.h"
#include "textfile/buffered_input.h"
#include "textfile/text_bytes.h"
#include "textfile/text_file.h"

namespace vexaro::textfile {

// Reads the next free-form string field of the current reading statement.
// Blanks before the field are skipped; a field is quoted when it starts with
// a double quote. A plain field ends at a comma or a CR (with its LF); a
// quoted one at its closing quote, after which blanks, then one comma or CR
// LF, are consumed. The value is trimmed:
//   `  "RED, BLUE" ,`  -> `RED, BLUE`     ` 42 ,` -> `42`      `Y\r\n` -> `Y`
//   `"AB"CD,`          -> `AB` (then CD)  `\t"AB"CD,` -> `AB`   `C\nD,` -> `CD`
// Raises "Input past end of file" (62) when nothing but blanks is left, and
// "Illegal function call" (5) for more than 32,766 stored bytes.
std::string readField(FileChannels& files);

// The bytes the field rules give a meaning, besides CR and LF (text_bytes.h).
namespace fieldbytes {
constexpr std::uint8_t blank = 0x20;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t quote = 0x22;
constexpr std::uint8_t comma = 0x2C;
// The bytes that end a plain run of a field: its end, or an LF or a zero
// byte, which it goes on past or drops.
constexpr text::ByteSet plainFieldSpecials = {comma, carriageReturn, lineFeed, 0};
constexpr text::ByteValues lineSeparators = {comma, carriageReturn, lineFeed, 0};
}  // namespace fieldbytes

// The plain-field rule, defined once: FieldReader's fast paths take fields
// by it, and its general reader ends and trims plain fields by it. A plain
// field ends at a comma or a CR (with the LF after it); its value is what
// lies between its leading and its trailing blanks.
constexpr bool endsPlainField(std::uint8_t byte) {
  return byte == fieldbytes::comma || byte == carriageReturn;
}
constexpr std::string_view withoutTrailingBlanks(std::string_view bytes) {
  std::size_t length = bytes.size();
  while (length > 0 && text::byteAt(bytes, length - 1) == fieldbytes::blank) --length;
  return std::string_view(bytes.data(), length);
}
// The value of a plain field whose bytes, from where the last field ended up
// to the comma or CR that ends it, are `field`, and hold none of
// plainFieldSpecials:
//   `  42 ` -> `42`,  `A B` -> `A B`,  `   ` -> ``
// None when its first byte past the blanks is a quote (a quoted field) or a
// tab (trimming passes over tabs, and a quote behind them makes the value a
// quoted one): the general reader reads it.
constexpr std::optional<std::string_view> plainFieldValue(std::string_view field) {
  using namespace fieldbytes;
  std::size_t start = 0;
  while (start < field.size() && text::byteAt(field, start) == blank) ++start;
  if (start < field.size() && (text::byteAt(field, start) == quote || text::byteAt(field, start) == tab)) {
    return std::nullopt;
  }
  return withoutTrailingBlanks(std::string_view(field.data() + start, field.size() - start));
}

class StoredBytes;

// Reads the fields of one statement, as readField does, from the buffered
// input of the file the statement reads (FileChannels::readingInput), a run
// at a time: the input learns how far it has been read only when it must,
// before its next block and when the reader is destroyed. Nothing else reads
// the file while a FieldReader lives.
class FieldReader {
 public:
  // Raises 52 when no reading statement is open.
  explicit FieldReader(FileChannels& files);
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;
  ~FieldReader();

  // The next field, under readField's rules and errors. The value lies in
  // the file's buffer or in the reader; it is valid until the next call.
  std::string_view next() {
    std::string_view value;
    if (takePlainField(value)) return value;
    return nextInGeneral();
  }

  // The fields of a plain line, found in one pass: when the next
  // fields.size() fields are plain (as next() takes them inline), all but the
  // last end at a comma, the last ends the line at a CR, and all of it lies
  // in the next 64 bytes of the buffer, they are taken and their values put
  // in `fields`, where they stay valid until the reader goes on. False, with
  // nothing taken, for any other line: next() then reads it field by field.
  template <std::size_t count>
  bool takePlainLine(std::array<std::string_view, count>& fields) {
    // The line's end must not be the last byte looked at, so that the LF after its CR is seen.
    if (data_.size() - taken_ <= text::ByteValues::spanBytes) return false;
    PlainLine line{data_.data() + taken_, fieldbytes::lineSeparators.positionsIn64(data_.data() + taken_)};
    const bool plain = [&]<std::size_t... index>(std::index_sequence<index...>) {
      return (line.field(fields[index], index + 1 < count) && ...);
    }(std::make_index_sequence<count>{});
    if (!plain) return false;
    take(line.end());
    return true;
  }

  // Ends this statement and starts the next one on the same file, in this
  // reader, when the next byte is already in the buffer: then the end-of-file
  // test is false and selecting the channel again changes nothing, so
  // neither is needed. False, and nothing done, otherwise: the caller
  // destroys the reader and tests the end of the file as usual.
  bool startNextStatementInBuffer() const { return taken_ < data_.size(); }

 private:
  // A line being taken by takePlainLine: where its separators and its end
  // lie, and how far it has been taken.
  struct PlainLine {
    const char* bytes;
    std::uint64_t ends;  // bit i: byte i is a comma, CR, LF or zero byte
    std::size_t start = 0;

    std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(bytes[at]); }
    // The next field, which must end at a comma, or at a CR when it is the last.
    bool field(std::string_view& value, bool followed) {
      if (ends == 0) return false;
      const auto end = static_cast<std::size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      if (byte(end) != (followed ? fieldbytes::comma : carriageReturn)) return false;
      const std::optional<std::string_view> plain = plainFieldValue(std::string_view(bytes + start, end - start));
      if (!plain) return false;
      value = *plain;
      start = end + 1;
      return true;
    }
    // Where the line ends: after its CR, and the LF that follows it.
    std::size_t end() const { return byte(start) == lineFeed ? start + 1 : start; }
  };

  // The common field: a plain one (plainFieldValue) whose end, and the byte
  // after it, are already in the buffer. It is taken where it stands. False,
  // with nothing taken, for any other field.
  bool takePlainField(std::string_view& field) {
    const std::string_view ahead(data_.data() + taken_, data_.size() - taken_);
    // The scan starts behind the leading blanks: it tests eight bytes at a
    // time for bytes below a comma, and each blank would cost it a step.
    std::size_t leading = 0;
    while (leading < ahead.size() && text::byteAt(ahead, leading) == fieldbytes::blank) ++leading;
    const std::string_view value = ahead.substr(leading);
    const std::size_t end = fieldbytes::plainFieldSpecials.spanOutside(value);
    // The byte after the end must be there too: it may be the LF of a CR LF.
    // A field too long to store is the general reader's, which raises.
    if (end + 1 >= value.size() || end > maxGatheredBytes) return false;
    const std::uint8_t endByte = text::byteAt(value, end);
    if (!endsPlainField(endByte)) return false;
    const std::optional<std::string_view> plain = plainFieldValue(std::string_view(value.data(), end));
    if (!plain) return false;
    take(leading + end + 1);
    if (endByte == carriageReturn && text::byteAt(value, end + 1) == lineFeed) take(1);
    field = *plain;
    return true;
  }
  std::string_view nextInGeneral();
  std::string_view rest();
  void take(std::size_t count) { taken_ += count; }
  // Tells the input how far it has been read.
  void markTakenAsRead() noexcept;
  [[gnu::noinline]] void nextBlock();
  void takeLineFeedAfterCarriageReturn();
  void readQuoted(StoredBytes& stored);
  void readPlain(StoredBytes& stored);

  BufferedInput& input_;
  std::string_view data_;
  std::size_t taken_ = 0;
  StoredBytes* stored_ = nullptr;  // the field being read
  std::string copy_;
};

// Ends a field-reading statement. Reads nothing: the rest of the line is the
// start of the next statement.
void endFieldRead(FileChannels& files);

}  // namespace vexaro::textfile
