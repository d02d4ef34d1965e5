// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "platform/file_host.h"
#include "platform/terminal_host.h"

namespace vexaro::event {

// Looks at the door without changing it: reads what finishing an
// interrupted commit would read, then the configuration file that
// `commandTail` names (as a run's whole tail names it), the score file and
// the phrase database, by the rules, with the limits and in the order of a
// run, each as finishing that commit would leave it. It takes no lock and
// writes, replaces and removes nothing; whether the rotation's files may be
// made beside the door files it asks the host without making one. It then writes on standard output,
// with LF line ends, a short report of what the next event will do and what
// the next rotation will bring, lose and run into (its phrases and file
// names escaped as escapedText shows them).
//
// Gives 0; 255 when the next event would fail while it reads the door, with
// the report line and the diagnostic line that event would print in the
// report; troubleStatus when a file read kept changing while it was read
// (it is read again, up to three times, first), or when the report could
// not be written.
int checkDoor(platform::FileHost& files, platform::TerminalHost& terminal, std::string_view commandTail);

}  // namespace vexaro::event
