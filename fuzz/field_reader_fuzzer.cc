// SPDX-License-Identifier: MIT
// The field reader over a file in memory, three fields a statement as the
// answer tally reads them: no crash, and only errors 5, 14 or 62. The tally
// itself, which takes a plain line in one pass, agrees with it: the same
// error, and satisfied exactly when the marks read field by field are enough.
#include <cstddef>
#include <cstdint>
#include <string>

#include "doorfiles/answer_tally.h"
#include "fuzz/fuzz_support.h"
#include "platform/testing/memory_file_host.h"
#include "textfile/door_transaction.h"
#include "textfile/field_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vexaro::runerror::ErrorNumber;
  vexaro::platform::MemoryFileHost host("/door");
  host.addFile("/door/VEXARO.SCO", std::string(reinterpret_cast<const char*>(data), size));
  vexaro::textfile::DoorTransaction filesDoor(host);
  vexaro::textfile::FileChannels files(host, filesDoor);
  vexaro::text::StringSpace space;
  vexaro::doorfiles::ScoreRecord record(space);
  files.openTextFile("I", 1, "VEXARO.SCO");
  std::size_t statements = 0;
  std::int16_t answered = 0;
  const auto error = vexaro::fuzz::runErrorOf([&] {
    while (!files.isAtEndOfFile(1)) {
      files.selectInputChannel(1);
      record.name.assign(vexaro::textfile::readField(files));
      record.score.assign(vexaro::textfile::readField(files));
      record.answered.assign(vexaro::textfile::readField(files));
      vexaro::textfile::endFieldRead(files);
      if (record.answered.value() == "Y" && answered < 32767) ++answered;
      ++statements;
    }
  });
  vexaro::fuzz::require(vexaro::fuzz::oneOf(error, {ErrorNumber::illegalFunctionCall, ErrorNumber::outOfStringSpace,
                                                    ErrorNumber::inputPastEndOfFile}),
                        "only errors 5, 14 or 62");
  vexaro::fuzz::require(statements <= size, "every statement consumes a byte");
  files.closeAllFiles();

  // In 64 KiB blocks, so that most lines are taken whole.
  host.setRegularFiles(true);
  for (const std::int16_t required : {std::int16_t{-1}, answered}) {
    vexaro::textfile::DoorTransaction talliedDoor(host);
    vexaro::textfile::FileChannels tallied(host, talliedDoor);
    vexaro::text::StringSpace tallySpace;
    vexaro::doorfiles::ScoreRecord tallyRecord(tallySpace);
    vexaro::doorfiles::TallyOutcome outcome{};
    const auto tallyError = vexaro::fuzz::runErrorOf(
        [&] { outcome = vexaro::doorfiles::tallyAnswers(tallied, required, tallyRecord); });
    if (required < 0 || answered == 0) {
      // Never satisfied (or at the first record for none required): the whole file is read.
      if (required < 0) vexaro::fuzz::require(tallyError == error, "the tally fails where the fields do");
      if (required < 0 && !error) {
        vexaro::fuzz::require(outcome == vexaro::doorfiles::TallyOutcome::tooFewAnswers, "too few");
      }
    } else if (!error) {
      vexaro::fuzz::require(!tallyError && outcome == vexaro::doorfiles::TallyOutcome::satisfied,
                            "satisfied by the marks the fields hold");
    }
    tallied.closeAllFilesAfterFailure();
  }
  return 0;
}
