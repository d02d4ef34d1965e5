// SPDX-License-Identifier: MIT
#include "event/failure_report.h"

#include <algorithm>

namespace vexaro::event {

using runerror::ErrorNumber;
using runerror::Phase;

namespace {

void writeFourHexDigits(std::uint16_t value, char* into) {
  constexpr char digits[] = "0123456789ABCDEF";
  for (int place = 3; place >= 0; --place) {
    into[place] = digits[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
}

// Plain words for an error that neither the host nor the raiser put in words.
std::string_view plainWords(ErrorNumber number, Phase phase) {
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
  char address[9];
  writeFourHexDigits(static_cast<std::uint16_t>(phase), address);
  address[4] = ':';
  writeFourHexDigits(static_cast<std::uint16_t>(error.step()), address + 5);
  append(runerror::messageText(error.number()));
  append(" in module VXROMAIN at address ");
  append({address, sizeof address});
}

void ReportLine::append(std::string_view piece) {
  const std::size_t room = bytes_.size() - length_;
  const std::size_t taken = std::min(room, piece.size());
  std::copy_n(piece.begin(), taken, bytes_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += taken;
}

namespace {

// How many bytes of valid UTF-8 start `text`: the length of its first
// character (1 for ASCII), or 0 when its first byte starts none (a byte out
// of place, an overlong form, a surrogate, a character past U+10FFFF, or a
// sequence cut short).
std::size_t utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t at) -> std::uint8_t {
    return at < text.size() ? static_cast<std::uint8_t>(text[at]) : std::uint8_t{0};
  };
  const auto inRange = [&](std::size_t at, std::uint8_t low, std::uint8_t high) {
    return byte(at) >= low && byte(at) <= high;
  };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return inRange(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const std::uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
    const std::uint8_t high = lead == 0xED ? 0x9F : 0xBF;
    return inRange(1, low, high) && inRange(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const std::uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
    return inRange(1, low, high) && inRange(2, 0x80, 0xBF) && inRange(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// How many of the first bytes of `text` are shown as they stand (0: the
// first is escaped).
std::size_t shownAsTheyStand(std::string_view text, DiagnosticText kind) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x20 || lead == 0x7F) return 0;
  if (lead < 0x80) return 1;
  if (kind == DiagnosticText::doorText) return 0;
  // U+0080 to U+009F are C2 80 to C2 9F; each of their bytes is escaped.
  if (lead == 0xC2 && static_cast<std::uint8_t>(text.size() > 1 ? text[1] : 0) <= 0x9F) return 0;
  return utf8Length(text);
}

}  // namespace

std::string_view EscapedPiece::next(std::string_view& text, DiagnosticText kind) {
  constexpr char digits[] = "0123456789abcdef";
  std::size_t length = 0;
  // Room for a character of four bytes escaped whole keeps every one in one piece.
  while (!text.empty() && length + 16 <= bytes_.size()) {
    const std::size_t shown = shownAsTheyStand(text, kind);
    if (shown != 0) {
      std::copy_n(text.begin(), shown, bytes_.begin() + static_cast<std::ptrdiff_t>(length));
      length += shown;
      text.remove_prefix(shown);
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(text[0]);
    const char escaped[] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
    std::copy_n(escaped, sizeof escaped, bytes_.begin() + static_cast<std::ptrdiff_t>(length));
    length += sizeof escaped;
    text.remove_prefix(1);
  }
  return {bytes_.data(), length};
}

DiagnosticReason::DiagnosticReason(const runerror::RunError& error, Phase phase, platform::FileHost& host) {
  if (error.hostCode() != 0) {
    if (const std::size_t length = host.describe(error.hostCode(), hostWords_); length != 0) {
      text_ = std::string_view(hostWords_.data(), length);
      return;
    }
  }
  text_ = error.reason().empty() ? plainWords(error.number(), phase) : error.reason();
}

}  // namespace vexaro::event
