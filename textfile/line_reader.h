// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "textfile/buffered_input.h"

namespace vexaro::textfile {

class GatheredText;

// Reads a file line by line, and remembers which line ends its lines held.
class LineReader {
 public:
  // The next line of `input`: its bytes up to a CR, which ends it with the
  // LF after it. A lone LF belongs to the line, with the LFs after it and one
  // CR straight behind them; zero bytes are dropped.
  //   "AB\r\nCD" -> "AB" then "CD";  "A\r\n\nB\r\n" -> "A" then "\nB";  "A\0B" -> "AB"
  // Raises 5 for a line over 32,766 bytes; at the end of the data, the line
  // is empty.
  std::string next(BufferedInput& input);

  // True when the lines read so far held line feeds but not one carriage
  // return: a file saved with Unix line ends.
  bool sawLineFeedsOnly() const { return sawLineFeed_ && !sawCarriageReturn_; }

 private:
  void takeLineFeeds(BufferedInput& input, GatheredText& line);

  bool sawCarriageReturn_ = false;
  bool sawLineFeed_ = false;
};

}  // namespace vexaro::textfile
