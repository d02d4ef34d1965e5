// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_result.h"

namespace vexaro::textfile {

// Where the file layer's classic writes would have handed a file's bytes to
// the host: a full buffer of `bufferSize` bytes goes out when the next byte
// comes, a remainder of a whole buffer or more goes out in one write (not on
// a character device), and what is left goes out at the close. With 512-byte
// buffers, the bytes written after one item of
//   300 -> 0,  512 -> 0,  513 -> 512,  600 -> 512,  2000 -> 2000
// A disk file is written in larger blocks, but a refused write is still
// reported at the step where the classic writes would have met it, so the
// report is the same whatever blocks the host was given.
class ClassicWrites {
 public:
  ClassicWrites(std::size_t bufferSize, bool writesRemaindersAtOnce)
      : size_(bufferSize), remaindersAtOnce_(writesRemaindersAtOnce) {}

  // An item of `count` bytes.
  void give(std::size_t count);
  // How many bytes have gone out during the items so far.
  std::uint64_t written() const { return written_; }

 private:
  std::size_t size_;
  bool remaindersAtOnce_;
  std::uint64_t written_ = 0;
  std::size_t held_ = 0;
};

// A write the host refused: the run goes on writing nothing until the
// classic writes reach the byte it refused.
struct RefusedWrite {
  platform::HostResult result;
  std::uint64_t at;  // the first byte the host did not take, counted from 0

  // Whether the items so far would have met the refusal: then it is reported
  // as the item's; otherwise only the close would have, and it is the close's.
  bool metBy(const ClassicWrites& classic) const { return classic.written() > at; }
};

}  // namespace vexaro::textfile
