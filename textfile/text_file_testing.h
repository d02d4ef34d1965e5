// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "platform/memory_file_host.h"
#include "textfile/text_file.h"

namespace vexaro::textfile {

// The file layer over a host in memory whose current directory is /door.
struct MemoryFiles {
  platform::MemoryFileHost host{"/door"};
  FileChannels files{host};
};

}  // namespace vexaro::textfile
