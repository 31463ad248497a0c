// The run from its start to its end: the one place that calls the entry,
// the page scan and the outputs, in that order.
#pragma once

#include "run/run_state.h"

namespace quireset {

// The entry point: runs the phases in order; never returns.
[[noreturn]] void run(run_state& s, int argument_count, const char* const* argument_list);

}  // namespace quireset
