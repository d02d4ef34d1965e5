// SPDX-License-Identifier: MIT
#include "textfile/whole_file.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vexaro::textfile {

// Copies the file block by block into a checksum and, if asked, a string, until end of file, a
// failure or the limit. Bytes already in `read.checksum` count against the limit, so `read` should
// come in fresh.
platform::HostResult readWholeFile(platform::FileHost& host, platform::FileId file, std::uint64_t limit,
                                   WholeFile& read, std::string* bytes) {
  std::array<std::uint8_t, 65536> block;
  platform::HostResult result;
  for (;;) {
    // One byte past the limit tells whether the file goes on.
    const std::uint64_t wanted = limit - read.checksum.size();
    // Limit 10 with 4 bytes read: wanted is 6, asked 7; getting 7 sets `longer`, and only 6 are
    // kept.
    const std::size_t asked = wanted >= block.size() ? block.size() : static_cast<std::size_t>(wanted) + 1;
    std::size_t got = 0;
    result = host.read(file, std::span(block.data(), asked), got);
    if (result.failed() || got == 0) break;
    read.longer = got > wanted;
    const std::string_view piece(reinterpret_cast<const char*>(block.data()),
                                 read.longer ? static_cast<std::size_t>(wanted) : got);
    read.checksum.add(piece);
    if (bytes != nullptr) bytes->append(piece);
    if (read.longer) break;
  }
  const platform::HostResult closed = host.close(file);
  // A read failure outranks one from closing.
  return result.failed() ? result : closed;
}

}  // namespace vexaro::textfile
