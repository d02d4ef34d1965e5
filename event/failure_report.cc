// SPDX-License-Identifier: MIT
#include "event/failure_report.h"

#include <algorithm>

namespace vexaro::event {

using runerror::ErrorNumber;
using runerror::Phase;

namespace {

// Fills exactly four characters and adds no NUL; `into` must have room for them. 0x0021 gives
// "0021".
void writeFourHexDigits(std::uint16_t value, char* into) {
  constexpr char digits[] = "0123456789ABCDEF";
  // Goes from right to left, because the lowest four bits are the last digit.
  for (int place = 3; place >= 0; --place) {
    into[place] = digits[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
}

// Plain words for an error that neither the host nor the raiser put in words.
std::string_view plainWords(ErrorNumber number, Phase phase) {
  // A number that cannot be converted is entry 7 in the score reset and entry 13 in any other
  // phase.
  switch (number) {
    case ErrorNumber::overflow:
    case ErrorNumber::typeMismatch:
      return phase == Phase::scoreReset ? "entry 7 is not a number from -32768 to 32767"
                                        : "entry 13 is not a number from -32768 to 32767";
    case ErrorNumber::illegalFunctionCall: return "a line or a field is longer than 32,766 bytes";
    case ErrorNumber::outOfStringSpace: return "the phrases do not fit the door's 64 KB of text space";
    case ErrorNumber::subscriptOutOfRange: return "more than 1000 lines";
    case ErrorNumber::inputPastEndOfFile: return "the last record is cut short";
    case ErrorNumber::outOfMemory: return "out of memory";
    case ErrorNumber::badFileName: return "not a name DOS can hold";
    default: return runerror::messageText(number);
  }
}

}  // namespace

ReportLine::ReportLine(const runerror::RunError& error, Phase phase) {
  // Four digits, a colon and four digits without a NUL, which is why the size is passed along
  // below. Phase 6 and step 0x21 give "0006:0021".
  char address[9];
  writeFourHexDigits(static_cast<std::uint16_t>(phase), address);
  address[4] = ':';
  writeFourHexDigits(static_cast<std::uint16_t>(error.step()), address + 5);
  append(runerror::messageText(error.number()));
  append(" in module VXROMAIN at address ");
  append({address, sizeof address});
}

// Cuts off what does not fit. length_ never passes the buffer's size, so the subtraction cannot
// wrap.
void ReportLine::append(std::string_view piece) {
  const std::size_t room = bytes_.size() - length_;
  const std::size_t taken = std::min(room, piece.size());
  std::copy_n(piece.begin(), taken, bytes_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += taken;
}

DiagnosticReason::DiagnosticReason(const runerror::RunError& error, Phase phase, platform::FileHost& host) {
  if (error.hostCode() == platform::mayNotMakeFilesCode) {
    // The file's name alone would send the sysop to a file that may well be
    // writable: the line names the directory (diagnosticSubjectFor).
    text_ = "Permission denied: the event may not make files in the door directory";
    return;
  }
  if (error.hostCode() != 0) {
    if (const std::size_t length = host.describe(error.hostCode(), hostWords_); length != 0) {
      text_ = std::string_view(hostWords_.data(), length);
      return;
    }
  }
  text_ = error.reason().empty() ? plainWords(error.number(), phase) : error.reason();
}

std::string_view diagnosticSubjectFor(const runerror::RunError& error, std::string_view file) {
  if (error.hostCode() != platform::mayNotMakeFilesCode || file.empty()) return file;
  // A door file's own part never holds a separator of either kind of host.
  const std::size_t separator = file.find_last_of("/\\");
  if (separator == std::string_view::npos) return ".";
  // The root keeps its separator ("/", "C:\\"); any other directory drops it.
  const bool root = separator == 0 || (separator == 2 && file[1] == ':');
  return file.substr(0, root ? separator + 1 : separator);
}

}  // namespace vexaro::event
