// SPDX-License-Identifier: MIT
#include "platform/testing/memory_terminal.h"

namespace vexaro::platform {

// Text and screen-control markers are appended to one string, so a test sees their relative order;
// refusing output drops the text but not the markers.
void MemoryTerminal::writeStandardOutput(std::string_view bytes) {
  if (!outputRefused_) {
    standardOutput_.append(bytes);
  } else if (!bytes.empty()) {
    // Sticky: later writes never clear it, and an empty write loses nothing.
    outputLost_ = true;
  }
}

bool MemoryTerminal::openScreen(ScreenGeometry& geometry) {
  // Without a screen, the caller's geometry stays untouched.
  if (!hasScreen_) return false;
  geometry = screen_;
  return true;
}

void MemoryTerminal::setScrollingRows(int top, int bottom) {
  standardOutput_ += "<rows " + std::to_string(top) + "-" + std::to_string(bottom) + ">";
}

void MemoryTerminal::moveCursor(int row, int column) {
  standardOutput_ += "<at " + std::to_string(row) + "," + std::to_string(column) + ">";
}

void MemoryTerminal::waitForKey() {
  ++keyWaits_;
  standardOutput_ += "<key>";
}

void MemoryTerminal::restoreTerminal() {
  // Cleared even without a screen; only the marker depends on one.
  keyboardSilenced_ = false;
  if (hasScreen_) standardOutput_ += "<restored>";
}

}  // namespace vexaro::platform
