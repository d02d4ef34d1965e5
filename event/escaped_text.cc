// SPDX-License-Identifier: MIT
#include "event/escaped_text.h"

#include <algorithm>

namespace vexaro::event {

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

std::string escapedText(std::string_view text, DiagnosticText kind) {
  std::string shown;
  shown.reserve(text.size());
  EscapedPiece piece;
  while (!text.empty()) shown.append(piece.next(text, kind));
  return shown;
}

}  // namespace vexaro::event
