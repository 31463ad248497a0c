// Hints about where a successful run's pages went, where that is not what
// the command line lets one expect: hidden files, a pair named otherwise
// than the filespec reads, and the file that holds the one page of a
// two-sided job.
#pragma once

#include "run/run_state.h"

namespace quireset {

void hint_outputs(run_context& r, const job& j, const output_files& o, const order_cursor& c);

// The print job a single-sided run, or the one page of a two-sided one,
// made on the printer: its printer and number.
void hint_print_job(run_context& r, const output_files& o);

}  // namespace quireset
