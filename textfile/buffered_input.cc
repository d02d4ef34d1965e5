// SPDX-License-Identifier: MIT
#include "textfile/buffered_input.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "textfile/host_errors.h"

namespace vexaro::textfile {

namespace {

constexpr std::uint8_t endOfData = 0x1A;  // Ctrl-Z: nothing after it is data
// A regular file holds the same bytes whatever the block size, so it is read
// and written in large blocks: a few system calls instead of thousands.
constexpr std::size_t regularFileBufferBytes = 65536;

}  // namespace

void FileBuffer::allocate(std::size_t size) {
  bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  size_ = size;
}

void FileBuffer::fitTo(const platform::OpenedFile& opened) {
  if (opened.isCharacterDevice) {
    size_ = std::min<std::size_t>(size_, 1);
    return;
  }
  if (!opened.isRegularFile) return;
  try {
    allocate(regularFileBufferBytes);
  } catch (const std::bad_alloc&) {
    // The bytes already held do the same work, in more calls.
  }
}

bool BufferedInput::refill(runerror::Step step) {
  if (!dataMayRemain_) return false;
  // At a 1Ah nothing is data any more; at the end of the block the next one is read.
  if (dataEnd_ < validCount_) {
    dataMayRemain_ = false;
    return false;
  }
  std::size_t got = 0;
  const platform::HostResult result = host_.read(file_, buffer_.all(), got);
  if (result.failed()) raiseHostFailure(FileOperation::read, result, device_, step);
  validCount_ = got;
  position_ = 0;
  dataEnd_ = got;
  if (!device_) {
    // On a device 1Ah is data.
    if (const void* stop = std::memchr(buffer_.data(), endOfData, got); stop != nullptr) {
      dataEnd_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(stop) - buffer_.data());
    }
  }
  if (dataEnd_ == 0) {
    dataMayRemain_ = false;
    return false;
  }
  return true;
}

std::optional<std::uint64_t> BufferedInput::bytesAfterEndOfData() {
  assert(!dataMayRemain_ && "only once the data has been read to its end");
  // A 1Ah ended the data where the bytes in the buffer go on past it.
  if (device_ || dataEnd_ == validCount_) return 0;
  std::uint64_t count = validCount_ - dataEnd_ - 1;
  for (;;) {
    std::size_t got = 0;
    if (host_.read(file_, buffer_.all(), got).failed()) return std::nullopt;
    if (got == 0) break;
    count += got;
  }
  return count;
}

}  // namespace vexaro::textfile
