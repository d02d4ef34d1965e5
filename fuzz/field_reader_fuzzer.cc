// The field reader over a file in memory, three fields a statement as the
// answer tally reads them: no crash, and only errors 5, 14 or 62.
#include <cstddef>
#include <cstdint>
#include <string>

#include "doorfiles/answer_tally.h"
#include "fuzz/fuzz_support.h"
#include "platform/memory_platform.h"
#include "textfile/field_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vexaro::runerror::ErrorNumber;
  vexaro::platform::MemoryPlatform host("/door");
  host.addFile("/door/VEXARO.SCO", std::string(reinterpret_cast<const char*>(data), size));
  vexaro::textfile::TextFiles files(host);
  vexaro::text::StringSpace space;
  vexaro::doorfiles::ScoreRecord record(space);
  files.openTextFile("I", 1, "VEXARO.SCO");
  std::size_t statements = 0;
  const auto error = vexaro::fuzz::runErrorOf([&] {
    while (!files.isAtEndOfFile(1)) {
      files.selectInputChannel(1);
      record.name.assign(vexaro::textfile::readField(files));
      record.score.assign(vexaro::textfile::readField(files));
      record.answered.assign(vexaro::textfile::readField(files));
      vexaro::textfile::endFieldRead(files);
      ++statements;
    }
  });
  vexaro::fuzz::require(vexaro::fuzz::oneOf(error, {ErrorNumber::illegalFunctionCall, ErrorNumber::outOfStringSpace,
                                                    ErrorNumber::inputPastEndOfFile}),
                        "only errors 5, 14 or 62");
  vexaro::fuzz::require(statements <= size, "every statement consumes a byte");
  files.closeAllFiles();
  return 0;
}
