// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace vexaro::text {

// The accounting of the one space in which every text the event keeps lives.
// It decides exactly which inputs fit, so its figures are those of the door's
// own runtime: 65,520 bytes in all, 44 of them bookkeeping; 2-byte handles
// reserved 32 at a time (64 bytes per 32, plus 2 bytes once); a non-empty
// text of n bytes in a block of n rounded up to even plus 4 bytes; an empty
// text costs its handle alone. Freed blocks are reused, so only the sum of
// the live blocks counts.
class StringSpace {
 public:
  static constexpr std::size_t capacity = 65520;
  static constexpr std::size_t bookkeeping = 44;

  // Bytes a stored text of `length` bytes takes beside its handle.
  static constexpr std::size_t blockSize(std::size_t length) {
    return length == 0 ? 0 : length + (length % 2) + 4;
  }
  // Bytes taken by the reservations for `handles` handles.
  static constexpr std::size_t handleBytes(std::size_t handles) {
    return handles == 0 ? 0 : 2 + 64 * ((handles + 31) / 32);
  }

  std::size_t used() const { return bookkeeping + handleBytes(handles_) + blocks_; }

 private:
  friend class KeptText;
  std::size_t handles_ = 0;
  std::size_t blocks_ = 0;
};

// A text variable of the event: its value lives in a StringSpace. It takes a
// handle on its first assignment and keeps it while it lives.
class KeptText {
 public:
  explicit KeptText(StringSpace& space) : space_(&space) {}
  KeptText(const KeptText&) = delete;
  KeptText& operator=(const KeptText&) = delete;
  KeptText(KeptText&& other) noexcept;
  KeptText& operator=(KeptText&&) = delete;
  ~KeptText();

  // Replaces the value. Raises "Out of string space" (14), keeping the old
  // value, when the new one does not fit in the space.
  void assign(std::string_view value) {
    // A text of the length it already has keeps its handle and its block,
    // so the accounting stays as it is: the common case of a record's
    // fields from one record to the next.
    if (hasHandle_ && value.size() == value_.size()) {
      moveBytes(value_.data(), value.data(), value.size());
      return;
    }
    assignAccounted(value);
  }
  // Changes bytes without changing the length: never needs more space.
  std::string& sameLengthBytes() { return value_; }
  const std::string& value() const { return value_; }

 private:
  // memmove for the short texts of a record, in a few moves of whole words;
  // every byte is read before any is written.
  static void moveBytes(char* to, const char* from, std::size_t count) {
    if (count > 32) {
      std::memmove(to, from, count);
    } else if (count >= 16) {
      moveEnds<16>(to, from, count);
    } else if (count >= 8) {
      moveEnds<8>(to, from, count);
    } else if (count >= 4) {
      moveEnds<4>(to, from, count);
    } else if (count > 0) {
      const char first = from[0], middle = from[count / 2], last = from[count - 1];
      to[0] = first;
      to[count / 2] = middle;
      to[count - 1] = last;
    }
  }
  // The first and the last `size` bytes (they may overlap): all of `count`
  // bytes for a count from `size` to twice that.
  template <std::size_t size>
  static void moveEnds(char* to, const char* from, std::size_t count) {
    char head[size];
    char tail[size];
    std::memcpy(head, from, size);
    std::memcpy(tail, from + count - size, size);
    std::memcpy(to, head, size);
    std::memcpy(to + count - size, tail, size);
  }
  // Any other assignment, with the accounting of its handle and blocks.
  void assignAccounted(std::string_view value);
  [[noreturn]] static void outOfSpace();

  StringSpace* space_;
  bool hasHandle_ = false;
  std::string value_;
};

}  // namespace vexaro::text
