// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "event/escaped_text.h"
#include "platform/file_host.h"
#include "runerror/run_error.h"

namespace vexaro::event {

// The report line of a failed run, without line ends, built in place so that
// reporting a failure needs no memory it does not already have:
//   "File not found in module VXROMAIN at address 0002:0010"
// The address is the phase (0 before the first) and the failing step.
class ReportLine {
 public:
  ReportLine(const runerror::RunError& error, runerror::Phase phase);
  std::string_view text() const { return {bytes_.data(), length_}; }

 private:
  void append(std::string_view piece);

  // The longest message (22 bytes), " in module VXROMAIN at address " (31) and
  // the address (9) need 62 bytes; the rest is room to spare.
  std::array<char, 96> bytes_{};
  std::size_t length_ = 0;
};

// What the diagnostic line on standard error says of a failure after the name
// of the file it concerns, made in place like the report line: the host's own
// words for the failure's code where it has them, else the raiser's reason,
// else plain words for the error in its phase:
//   (61 with ENOSPC) -> "No space left on device"
//   (overflow, configuration) -> "entry 13 is not a number from -32768 to 32767"
//   (75 with mayNotMakeFilesCode) -> "Permission denied: the event may not make files in the door directory"
class DiagnosticReason {
 public:
  DiagnosticReason(const runerror::RunError& error, runerror::Phase phase, platform::FileHost& host);
  std::string_view text() const { return text_; }

 private:
  // Room for the host's words: the C library's texts for errno fit in about
  // 50 bytes and Windows' messages for file errors in about 130; longer ones
  // are cut.
  std::array<char, 160> hostWords_{};
  std::string_view text_;
};

// What the diagnostic line names for a failure about the file `file`: the
// file, or the directory that holds it where that directory refused to have
// a file made (mayNotMakeFilesCode), as the file's name spells it, "." for
// the current directory:
//   "VEXARO.QUE" -> ".",  "door/VEXARO.QUE" -> "door",  "/VEXARO.QUE" -> "/",  "C:\DOOR\VEXARO.QUE" -> "C:\DOOR"
// A view into `file`, or a literal.
std::string_view diagnosticSubjectFor(const runerror::RunError& error, std::string_view file);

}  // namespace vexaro::event
