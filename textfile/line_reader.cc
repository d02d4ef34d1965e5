// SPDX-License-Identifier: MIT
#include "textfile/line_reader.h"

#include <optional>
#include <string_view>
#include <utility>

#include "runerror/run_error.h"
#include "text/byte_scan.h"
#include "text/bytes.h"
#include "textfile/text_bytes.h"

namespace vexaro::textfile {

using runerror::Step;

namespace {

// The bytes that end a plain run of a line.
constexpr text::ByteSet lineSpecials = {carriageReturn, lineFeed, 0};

}  // namespace

// Collects the bytes of one line; raises 5 at byte 32,767.
class GatheredText {
 public:
  void push(char byte) {
    requireRoomToGather(text_.size(), 1, Step::readLine);
    text_.push_back(byte);
  }
  void append(std::string_view bytes) {
    requireRoomToGather(text_.size(), bytes.size(), Step::readLine);
    text_.append(bytes);
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string LineReader::next(BufferedInput& input) {
  GatheredText line;
  for (std::string_view data = input.run(Step::readLine); !data.empty(); data = input.run(Step::readLine)) {
    // A run of plain bytes goes into the line at once.
    if (const std::size_t plain = lineSpecials.spanOutside(data); plain != 0) {
      line.append(data.substr(0, plain));
      input.consume(plain);
      continue;
    }
    const std::uint8_t byte = text::byteAt(data, 0);
    input.consume(1);
    if (byte == carriageReturn) {
      sawCarriageReturn_ = true;
      if (const auto after = input.readByte(Step::readLine); after && *after != lineFeed) input.unreadByte();
      break;
    }
    if (byte == lineFeed) takeLineFeeds(input, line);
    // A zero byte is dropped, and so is a run of them: each would be.
    if (byte == 0) input.consume(text::zeroRunLength(data.substr(1)));
  }
  return line.take();
}

// A lone LF belongs to the line, with the LFs after it and one CR straight
// behind them; the byte after them starts the next round.
void LineReader::takeLineFeeds(BufferedInput& input, GatheredText& line) {
  auto next = [&] { return input.readByte(Step::readLine); };
  sawLineFeed_ = true;
  line.push(static_cast<char>(lineFeed));
  std::optional<std::uint8_t> after = next();
  while (after && *after == lineFeed) {
    line.push(static_cast<char>(lineFeed));
    after = next();
  }
  if (after && *after == carriageReturn) {
    sawCarriageReturn_ = true;
    line.push(static_cast<char>(carriageReturn));
    after = next();
  }
  if (after) input.unreadByte();
}

}  // namespace vexaro::textfile
