// The run from its start to its end, and the one way every run ends.
#pragma once

#include "run/run_state.h"

namespace quireset {

// The entry point: runs the phases in order; never returns.
[[noreturn]] void run(run_state& s, int argument_count, const char* const* argument_list);

// Prints the message unchanged, then the name and a line end when a name is
// given, and ends the run with status 1.
[[noreturn]] void fail_run(run_state& s, const char* message, const char* name = nullptr);

// Flushes the console, closes every open file and ends the process with the
// run's status. Writes nothing into any file.
[[noreturn]] void end_run(run_state& s);

}  // namespace quireset
