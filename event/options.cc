// SPDX-License-Identifier: MIT
#include "event/options.h"

#include "vexaro_version.h"

namespace vexaro::event {

namespace {

// Tells requests for text and checks apart from other command tails by comparing bytes, with no
// trimming and no folding of case. The two functions don't depend on each other: one hands out a
// copy of a constant text, the other a view into the caller's own tail, which must outlive the
// result.
constexpr std::string_view checkOption = "--check";

// The version of the project() line in CMakeLists.txt and the copyright line
// of LICENSE (vexaro_version.h is made by the build).
constexpr std::string_view versionText =
    "vexaro-event " VEXARO_VERSION "\n"
    VEXARO_COPYRIGHT "\n"
    "MIT License: free software, with NO WARRANTY, to the extent permitted by law.\n";

// The tests look for the first and the last line of this text word for word and for no carriage
// return in it.
constexpr std::string_view usageText =
    "Usage: vexaro-event CONFIGURATION-FILE\n"
    "       vexaro-event --check CONFIGURATION-FILE\n"
    "       vexaro-event --help | --version\n"
    "\n"
    "The nightly event of the Vexaroglyf phrase-puzzle door. Run it in the door's\n"
    "directory, the one that holds VEXARO.SCO, VEXARO.DAT and VEXARO.QUE, with the\n"
    "path of the door's configuration file as its one argument: once enough\n"
    "players have answered, the next phrase becomes the puzzle and the scores\n"
    "start afresh. Exit status 0 after a normal run, 255 after a failure.\n"
    "\n"
    "  --check    read the door as the event would and tell what the next event\n"
    "             will do and what it will lose, changing nothing: status 0, or\n"
    "             255 when the event would fail while reading\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Full documentation: man vexaro-event (on Windows: vexaro-event.txt)\n";

}  // namespace

std::optional<std::string> optionAnswer(std::string_view commandTail) {
  if (commandTail == "--help") return std::string(usageText);
  if (commandTail == "--version") return std::string(versionText);
  return std::nullopt;
}

std::optional<std::string_view> checkedTail(std::string_view commandTail) {
  if (!commandTail.starts_with(checkOption)) return std::nullopt;
  commandTail.remove_prefix(checkOption.size());
  // Has to come before front(), which is undefined on an empty view. The empty view returned still
  // means a check, unlike nullopt.
  if (commandTail.empty()) return commandTail;
  // "--checks" leaves "s" and "--check\tx" leaves a tab, so neither is a check.
  if (commandTail.front() != ' ') return std::nullopt;
  // Drops one blank only: "--check  a b" gives " a b".
  return commandTail.substr(1);
}

}  // namespace vexaro::event
