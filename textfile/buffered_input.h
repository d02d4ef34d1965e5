// SPDX-License-Identifier: MIT
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "runerror/run_error.h"
#include "platform/file_host.h"

namespace vexaro::textfile {

// A file's buffer: 512 bytes, as the door's own file layer has it, except
// where its size cannot show: a regular disk file is read and written in
// 64 KiB blocks, and a character device a byte at a time.
inline constexpr std::size_t bufferBytes = 512;

// The memory of a file's buffer. Its bytes are always written before they
// are read, so it is never cleared: clearing 64 KiB for a file of two lines
// costs more than reading the file.
class FileBuffer {
 public:
  // Raises std::bad_alloc, keeping the old buffer.
  void allocate(std::size_t size);
  // Sizes a buffer of bufferBytes for the file the host opened: one byte for
  // a character device, which passes every byte at once; 64 KiB for a
  // regular file where there is memory for it, and bufferBytes where not.
  void fitTo(const platform::OpenedFile& opened);
  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> all() { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// A file being read through its buffer, refilled from the host a buffer at a
// time, and given out a run at a time or a byte at a time: the line reader
// and the field reader both read a file through it. Its data ends at the end
// of the file or, on a disk file, at the first 1Ah (Ctrl-Z), after which
// nothing is data; on a character device 1Ah is data. A failed read raises
// the run error of the host's failure (host_errors.h) at the given step.
class BufferedInput {
 public:
  BufferedInput(platform::FileHost& host, platform::FileId file, FileBuffer buffer, bool device)
      : host_(host), file_(file), device_(device), buffer_(std::move(buffer)) {}

  // The bytes that are already in memory from where reading stands, up to
  // the first 1Ah, reading the next block first when none are; empty at the
  // end of the data, and from then on with no further read. Valid until the
  // next call that reads.
  //   "AB\x1A" "CD" -> "AB" then "",  on a device "AB\x1A" "CD" -> "A", "B", "\x1A", ...
  std::string_view run(runerror::Step step) {
    if (position_ == dataEnd_ && !refill(step)) return {};
    return {reinterpret_cast<const char*>(buffer_.data()) + position_, dataEnd_ - position_};
  }
  // Takes the first `count` bytes of run() as read.
  void consume(std::size_t count) {
    assert(position_ + count <= dataEnd_ && "only bytes run() gave");
    position_ += count;
  }
  // The next byte, taken as read; none at the end of the data.
  std::optional<std::uint8_t> readByte(runerror::Step step) {
    const std::string_view data = run(step);
    if (data.empty()) return std::nullopt;
    ++position_;
    return static_cast<std::uint8_t>(data.front());
  }
  // Gives back the byte the last readByte() took.
  void unreadByte() {
    assert(position_ > 0 && "only a byte readByte() took");
    --position_;
  }
  bool atEnd(runerror::Step step) { return run(step).empty(); }

  // Once run() has found the end of the data: how many bytes follow the 1Ah
  // that ended it, read on to the end of the file only to be counted; 0 when
  // no 1Ah ended it, and on a device. Nothing when a read on fails; nothing
  // is raised.
  //   "AB\r\n" -> 0,  "AB\r\n\x1A" -> 0,  "AB\x1A\r\nCD" -> 4
  std::optional<std::uint64_t> bytesAfterEndOfData();

 private:
  // At the end of the bytes in memory: reads the next block, unless a 1Ah or
  // the end of the file was met. False at the end of the data.
  bool refill(runerror::Step step);

  platform::FileHost& host_;
  platform::FileId file_;
  bool device_;
  FileBuffer buffer_;
  std::size_t validCount_ = 0;  // the bytes the last read gave
  std::size_t dataEnd_ = 0;     // validCount_, or where a 1Ah ends the data of a disk file
  std::size_t position_ = 0;
  bool dataMayRemain_ = true;
};

}  // namespace vexaro::textfile
