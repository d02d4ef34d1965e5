// SPDX-License-Identifier: MIT
#include "runerror/run_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace vexaro::runerror {
namespace {

struct MessageCase {
  int number;
  std::string_view text;
};

// Every number the event reports, with the words the report prints for it.
constexpr MessageCase messageCases[] = {
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {25, "Device fault"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {80, "Feature removed"},
};

TEST(MessageText, EachNumberHasItsWords) {
  for (const MessageCase& c : messageCases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(c.text, messageText(static_cast<ErrorNumber>(c.number)));
  }
}

// Every other value the number can hold, the neighbours of known numbers
// among them, is one the event does not know.
TEST(MessageText, AnyOtherNumberIsUnprintable) {
  for (int number = 0; number <= 255; ++number) {
    const bool known = std::any_of(std::begin(messageCases), std::end(messageCases),
                                   [number](const MessageCase& c) { return c.number == number; });
    if (known) continue;
    SCOPED_TRACE(number);
    EXPECT_EQ("Unprintable error", messageText(static_cast<ErrorNumber>(number)));
  }
}

}  // namespace
}  // namespace vexaro::runerror
