// SPDX-License-Identifier: MIT
// The line reader over a file in memory: lines are the file's own bytes
// before its first Ctrl-Z, in order, none invented and none lost but zero
// bytes and the line ends it consumed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/testing/memory_file_host.h"
#include "textfile/door_transaction.h"
#include "textfile/text_file.h"

namespace {

// Walks `raw` and checks that the lines account for every byte of it.
void checkLinesCover(const std::string& raw, const std::vector<std::string>& lines, bool complete) {
  std::size_t at = 0;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    for (char byte : lines[index]) {
      while (at < raw.size() && raw[at] == '\0') ++at;
      vexaro::fuzz::require(at < raw.size() && raw[at] == byte, "line bytes come from the file, in order");
      ++at;
    }
    while (at < raw.size() && raw[at] == '\0') ++at;
    if (at == raw.size()) {
      vexaro::fuzz::require(index + 1 == lines.size(), "nothing is read past the end");
      return;
    }
    vexaro::fuzz::require(raw[at] == '\r', "a line ends at CR or at the end");
    ++at;
    if (at < raw.size() && raw[at] == '\n') ++at;
  }
  if (complete) {
    while (at < raw.size() && raw[at] == '\0') ++at;
    vexaro::fuzz::require(at == raw.size(), "no byte is lost");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  vexaro::platform::MemoryFileHost host("/door");
  host.addFile("/door/IN.TXT", bytes);
  vexaro::textfile::DoorTransaction filesDoor(host);
  vexaro::textfile::FileChannels files(host, filesDoor);
  files.openTextFile("I", 1, "IN.TXT");
  std::vector<std::string> lines;
  const auto error = vexaro::fuzz::runErrorOf([&] {
    while (!files.isAtEndOfFile(1)) {
      files.selectInputChannel(1);
      lines.push_back(files.readLine());
    }
  });
  vexaro::fuzz::require(vexaro::fuzz::oneOf(error, {vexaro::runerror::ErrorNumber::illegalFunctionCall}),
                        "only a line that is too long fails");
  const std::string raw = bytes.substr(0, bytes.find('\x1A'));
  checkLinesCover(raw, lines, !error);
  files.closeAllFiles();
  return 0;
}
