// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace vexaro::runerror {

// The numbered failures that end a run. The numbers are the ones the door's
// own tools have always reported; only their message texts reach the output.
enum class ErrorNumber : std::uint8_t {
  illegalFunctionCall = 5,
  overflow = 6,
  outOfMemory = 7,
  subscriptOutOfRange = 9,
  typeMismatch = 13,
  outOfStringSpace = 14,
  deviceFault = 25,
  badFileNameOrNumber = 52,
  fileNotFound = 53,
  badFileMode = 54,
  fileAlreadyOpen = 55,
  deviceIoError = 57,
  diskFull = 61,
  inputPastEndOfFile = 62,
  badFileName = 64,
  tooManyFiles = 67,
  deviceUnavailable = 68,
  permissionDenied = 70,
  diskNotReady = 71,
  diskMediaError = 72,
  pathFileAccessError = 75,
  pathNotFound = 76,
  featureRemoved = 80,
};

// The step that failed, printed as the second half of the report's address.
// The values are fixed so that the same failure always prints the same
// address, whatever else changes in the program.
enum class Step : std::uint16_t {
  openFile = 0x10,
  endOfFileTest = 0x11,
  selectChannel = 0x12,
  readLine = 0x13,
  readField = 0x14,
  writeItem = 0x15,
  closeFiles = 0x16,
  keepText = 0x17,
  convertNumber = 0x20,
  roundNumber = 0x21,
  storePhrase = 0x30,
  lockDoor = 0x40,
  finishCommit = 0x50,
};

// The phases of a run, in their order; the number is the first half of a
// failure report's address.
enum class Phase : std::uint16_t {
  starting = 0,
  configuration = 1,
  answerTally = 2,
  phraseLoad = 3,
  questionFile = 4,
  databaseRewrite = 5,
  scoreReset = 6,
};

// The failure that ends a run. Deliberately not a std::exception: nothing but
// the run itself (and tests) may catch it.
class RunError final {
 public:
  RunError(ErrorNumber number, Step step, std::string_view reason = {}, std::int32_t hostCode = 0)
      : number_(number), step_(step), reason_(reason), hostCode_(hostCode) {}
  ErrorNumber number() const { return number_; }
  Step step() const { return step_; }
  // Why, in plain words, for the diagnostic line: a literal, which outlives
  // the run; empty when the raiser has none.
  std::string_view reason() const { return reason_; }
  // The host's own code for the failure that caused this one (errno, or the
  // Windows error), from which the report makes the host's words; 0 when
  // the failure is not the host's.
  std::int32_t hostCode() const { return hostCode_; }

 private:
  ErrorNumber number_;
  Step step_;
  std::string_view reason_;
  std::int32_t hostCode_;
};

// Ends the current step of the run with the given error. Never returns.
[[noreturn]] void raiseRunError(ErrorNumber number, Step step, std::string_view reason = {},
                                std::int32_t hostCode = 0);

// The message text reported for an error number: "Overflow" for 6, and
// "Unprintable error" for a number the event does not know.
std::string_view messageText(ErrorNumber number);

}  // namespace vexaro::runerror
