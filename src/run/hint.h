// Hints: a line on standard error for the user, where the run would
// otherwise pass over something in silence. A hint changes no file, no
// console text and no exit status.
#pragma once

#include "run/run_state.h"

namespace quireset {

// Formats one line, "quireset: " and the text, cut to the fixed length of
// the writer of standard error, and puts it there.
void hint(run_state& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace quireset
