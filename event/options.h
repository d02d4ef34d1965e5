// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexaro::event {

// The exit status of trouble of the command line's own, as GNU programs give
// it: the text of --help or --version, or a check's report, could not be
// written, or the check could not be made. A run never gives it.
inline constexpr int troubleStatus = 1;

// What the program prints instead of running when the whole command tail is
// exactly `--help` or `--version`: the usage text, or the program's name and
// version, its copyright and its warranty, with LF line ends. Any other tail
// is a configuration path as it always was, one that begins with "-"
// included (but see checkedTail), so nothing is given:
//   "--version" -> "vexaro-event 1.0.0\nCopyright (c) ...\n...\n",  "--help" -> the usage text,
//   "--help x" -> nothing,  " --version" -> nothing,  "--HELP" -> nothing,  "-h" -> nothing
std::optional<std::string> optionAnswer(std::string_view commandTail);

// The tail of a check of the door (`--check` alone, or followed by a blank):
// what follows "--check ", which names the configuration file as a run's
// whole tail does. Nothing for any other tail:
//   "--check DOOR.CFG" -> "DOOR.CFG",  "--check  a b" -> " a b",  "--check" -> "",
//   "--checks" -> nothing,  "--CHECK x" -> nothing,  " --check x" -> nothing
std::optional<std::string_view> checkedTail(std::string_view commandTail);

}  // namespace vexaro::event
