#pragma once

#include <string>
#include <string_view>

#include "platform/memory_platform.h"
#include "textfile/text_file.h"

namespace vexaro::textfile {

// A console that keeps what it was given, line ends as "\r\n".
class RecordingConsole final : public ConsoleOutput {
 public:
  void writeItem(std::string_view text) override { bytes.append(text); }
  void endLine() override { bytes.append("\r\n"); }
  std::string bytes;
};

// The file layer over a host in memory whose current directory is /door.
struct MemoryFiles {
  platform::MemoryPlatform host{"/door"};
  RecordingConsole console;
  TextFiles files{host, console};
};

}  // namespace vexaro::textfile
