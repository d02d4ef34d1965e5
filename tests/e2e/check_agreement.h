// SPDX-License-Identifier: MIT
#pragma once

#include "tests/e2e/run_program.h"

namespace vexaro::e2e {

// Runs `vexaro-event --check` with the run's arguments in its directory,
// then the event itself, and expects of the check that it changed nothing
// in the directory (no byte, no modification time, no entry), wrote its
// report with LF line ends and nothing on standard error, and agrees with
// what the event then did: the same exit status; after a failure, the
// event's report line and diagnostic line among the report's lines; after a
// normal end, whether the puzzle moved on, the new puzzle, and the phrases
// the rewrite dropped. Gives the event's run.
ProgramRun runCheckedEvent(const RunOptions& options);

}  // namespace vexaro::e2e
