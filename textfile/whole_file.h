// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_host.h"
#include "text/checksum.h"

namespace vexaro::textfile {

// What reading a file from where it stands up to a limit found.
struct WholeFile {
  text::Checksum checksum;  // of the bytes read, `limit` of them at most
  bool longer = false;      // more bytes follow the limit
};

// Reads the open file `file` up to `limit` bytes into `read` (and `bytes`,
// when given), looks whether more follow, and closes it: the host's first
// failure, the file closed all the same.
platform::HostResult readWholeFile(platform::FileHost& host, platform::FileId file, std::uint64_t limit,
                                   WholeFile& read, std::string* bytes = nullptr);

}  // namespace vexaro::textfile
