// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/testing/memory_file_host.h"
#include "platform/testing/memory_terminal.h"

namespace vexaro::platform {

// A whole machine in memory, for tests of a run: its files and its terminal.
// It is both seams at once, so a test hands the one object to each.
class MemoryHost final : public MemoryFileHost, public MemoryTerminal {
 public:
  explicit MemoryHost(std::string currentDirectory = "/door") : MemoryFileHost(std::move(currentDirectory)) {}
};

}  // namespace vexaro::platform
