// Hints: a line on standard error for the user, where the run would
// otherwise pass over something in silence. A hint changes no file, no
// console text and no exit status.
#pragma once

#include "run/run_state.h"

namespace quireset {

// Formats one line, "quireset: " and the text, cut to a fixed length, and
// puts it on standard error.
void hint(run_state& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A hint kept for the failure that comes next: fail_run gives it after the
// message. Where it says why the run failed (another run writes the file,
// say), it is an explanation, and fail_run adds no system reason of its own.
void hint_at_failure(run_state& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void explain_failure(run_state& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Gives the kept hints, each on a line of its own.
void give_failure_notes(run_state& s);

}  // namespace quireset
