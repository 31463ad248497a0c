// Two-sided printing straight to the printer: the two sides as two jobs on
// the print system, side B held, and the turn of the pile between them.
#pragma once

#include "run/run_state.h"

namespace quireset {

// True when the two-sided output is one of the printer names.
bool prints_two_sided(const job& j);

// Opens side A and side B as jobs in place of the .A and .B files (one job
// alone when the plan has one sheet): file_a and file_b, and printing_sides
// or printing_one_page, are set in o. Fails the run with the message of the
// side that cannot start, the filespec as written on its line; a side
// already started is cancelled.
void open_print_jobs(run_context& r, const job& j, const text_pages& p, output_files& o,
                     const order_cursor& c);

// After both documents are in: tells the print system what to do with the
// pile for this run (the steps, a booklet's folding), and has it follow
// side A, ask, and release or cancel side B. Returns how the turn ended.
turn_result turn_pile(run_context& r, const job& j, const text_pages& p, const order_cursor& c);

}  // namespace quireset
