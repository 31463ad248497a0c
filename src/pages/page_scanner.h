// The first pass: where every page of the input begins and ends.
#pragma once

#include "run/run_state.h"

namespace quireset {

// Fills page_table, page_count and slot_count from the input, closes it and
// prints the page count.
void scan_pages(run_state& s);

}  // namespace quireset
