// SPDX-License-Identifier: MIT
#include "textfile/classic_writes.h"

namespace vexaro::textfile {

void ClassicWrites::give(std::size_t count) {
  if (held_ + count <= size_) {
    held_ += count;
    return;
  }
  // The full buffer goes out for the first byte that does not fit.
  const std::size_t rest = count - (size_ - held_);
  written_ += size_;
  if (remaindersAtOnce_ && rest >= size_) {
    written_ += rest;
    held_ = 0;
  } else if (remaindersAtOnce_) {
    held_ = rest;
  } else {
    // A buffer at a time, each when the byte after it comes: the last one,
    // full or not, stays.
    held_ = (rest - 1) % size_ + 1;
    written_ += rest - held_;
  }
}

}  // namespace vexaro::textfile
