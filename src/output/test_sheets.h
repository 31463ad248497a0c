// The test sheets of quireset --calibrate: four pages on two sheets,
// printed two-sided through the guided flow, and the questions on what
// came out, which find the printer's paper path and store it.
#pragma once

#include <cstddef>

#include "run/run_state.h"

namespace quireset {

// The text of the four pages: large marks that say which page each is and
// which edge is the top. Its length; the text and a terminator fit in
// size bytes when the result is less than size.
size_t test_sheet_text(char* out, size_t size);

// The job title of the test sheets.
inline constexpr char test_sheet_title[] = "quireset test sheets";

// After the turn printed both sides: asks how side A came out and where
// side B landed, tells which setting fits, and stores it as the printer's
// paper path. The run's exit status says whether one was stored.
void ask_what_landed(run_context& r, const job& j);

}  // namespace quireset
