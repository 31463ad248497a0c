// The names a run writes under, known as soon as the filespecs are: the
// temporary file, the pair of a two-sided run, and whether standard error
// is one of them (or the input), which decides whether it may be written.
#pragma once

#include "run/run_state.h"

namespace quireset {

// What a single-sided run writes to when no output is named.
constexpr char temp_name[] = "temp0.fil";

// Where a filespec's ".A" and ".B" go: the index of its stem's end.
int stem_end(const entry_buffers& e, const char* name);

// Standard error that is the input or one of the outputs is written not at
// all in this run; else what was held for it until now goes out. Made as
// soon as the names are known, before any file is opened.
void guard_standard_error(run_context& r, const job& j, const entry_buffers& e);

}  // namespace quireset
