// SPDX-License-Identifier: MIT
#include "event/console.h"

#include <algorithm>
#include <array>

namespace vexaro::event {

namespace {

// The DOS screen counts its columns in a byte, so none of its rows is 256
// columns wide: a text of 256 bytes or more fits the rest of no row there,
// and starts a new row unless the cursor stands at a row's start. It still
// does so on a terminal wider than that.
constexpr std::size_t alwaysTooLong = 256;

}  // namespace

Console::Console(platform::TerminalHost& host)
    : host_(host),
      outputRedirected_(!host.isTerminal(platform::StandardStream::output)),
      inputRedirected_(!host.isTerminal(platform::StandardStream::input)) {}

void Console::start() {
  if (outputRedirected_ || !host_.openScreen(screen_)) return;
  onScreen_ = true;
  const int lowestUsableRow = screen_.rows - 1;
  host_.setScrollingRows(1, lowestUsableRow);
  if (screen_.cursorRow > lowestUsableRow) {
    // Started on the last row: the usable rows move up to make room above it.
    screen_.cursorRow = lowestUsableRow;
    host_.moveCursor(lowestUsableRow, 1);
    host_.writeStandardOutput("\n");
  }
  host_.moveCursor(screen_.cursorRow, screen_.cursorColumn);
}

void Console::finish() {
  if (!onScreen_) return;
  onScreen_ = false;
  host_.setScrollingRows(0, 0);
  host_.moveCursor(screen_.cursorRow, std::min(screen_.cursorColumn, screen_.columns));
}

std::size_t Console::roomLeft() const {
  return screen_.cursorColumn > screen_.columns ? 0
                                                : static_cast<std::size_t>(screen_.columns - screen_.cursorColumn + 1);
}

void Console::nextRow() {
  // On the lowest usable row the line feed scrolls the usable rows.
  host_.writeStandardOutput("\r\n");
  if (screen_.cursorRow < screen_.rows - 1) ++screen_.cursorRow;
  screen_.cursorColumn = 1;
}

void Console::writeItem(std::string_view text) {
  if (!onScreen_) {
    host_.writeStandardOutput(text);
    return;
  }
  if (screen_.cursorColumn != 1 && (text.size() >= alwaysTooLong || text.size() > roomLeft())) nextRow();
  while (!text.empty()) {
    if (roomLeft() == 0) nextRow();
    const std::size_t fits = std::min(text.size(), roomLeft());
    host_.writeStandardOutput(text.substr(0, fits));
    screen_.cursorColumn += static_cast<int>(fits);
    text.remove_prefix(fits);
  }
}

void Console::endLine() {
  if (!onScreen_) {
    host_.writeStandardOutput("\r\n");
    return;
  }
  nextRow();
}

void writeStandardErrorLines(platform::TerminalHost& host, JournalPriority priority, std::string_view lines) {
  if (!host.journalStreams().error) {
    host.writeStandardError(lines);
    return;
  }
  const std::array<char, 3> prefix = {'<', static_cast<char>(priority), '>'};
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::size_t length = end == std::string_view::npos ? lines.size() : end + 1;
    host.writeStandardError({prefix.data(), prefix.size()});
    host.writeStandardError(lines.substr(0, length));
    lines.remove_prefix(length);
  }
}

void writeEmptyLine(platform::TerminalHost& host) {
  host.writeStandardOutput(host.journalStreams().output ? "\n" : "\r\n");
}

}  // namespace vexaro::event
