// Hints: a line on standard error for the user, where the run would
// otherwise pass over something in silence. A hint changes no file, no
// console text and no exit status.
#pragma once

#include "run/run_state.h"

namespace quireset {

// Formats one line, "quireset: " and the text, cut to the fixed length of
// the writer of standard error, and puts it there.
void hint(run_context& r, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A hint kept for the failure that comes next: fail_run gives it after the
// message and the system's reason (the page length's range after a page
// length refused, say).
void hint_at_failure(run_context& r, failure_record& f, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Gives the kept hints, each on a line of its own.
void give_failure_notes(run_context& r, failure_record& f);

}  // namespace quireset
