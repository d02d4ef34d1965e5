// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "platform/testing/memory_file_host.h"
#include "textfile/door_transaction.h"
#include "textfile/text_file.h"

namespace vexaro::textfile {

// The file layer over a host in memory whose current directory is /door,
// with the door's transaction that commits what it writes.
struct MemoryFiles {
  platform::MemoryFileHost host{"/door"};
  DoorTransaction door{host};
  FileChannels files{host, door};
};

}  // namespace vexaro::textfile
