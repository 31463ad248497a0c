// The files of the second pass: the input opened again, the output file or
// the .A/.B pair, the leading blank sheet, the operator notes, and the
// end-of-text byte that finishes every output file.
#pragma once

#include "output/output_open.h"
#include "run/run_state.h"

namespace quireset {

// Opens the input again (the one the scan read, or the run fails) and the
// outputs: the single one, or two-sided the pair of files or the printer's
// two jobs, after the warning that one sheet has no back.
void open_outputs(run_context& r, const job& j, const entry_buffers& entry, const text_pages& t,
                  output_files& f, const order_cursor& o);
// Two-sided, once the outputs are open: side A's leading blank sheet where
// the plan has one, and the operator notes. Single-sided, nothing.
void begin_two_sided(run_context& r, const job& j, const output_files& f, const order_cursor& o,
                     emission& e);
// Ends every output with its end-of-text byte, cuts what an older file held
// past it, and closes it.
void finish_outputs(run_context& r, const job& j, output_files& f, emission& e);

// The text read in the second pass must be the one the first pass read:
// a file replaced or rewritten in between (or while the pages are being
// written) fails the run with the second pass's read failure.
void check_input_unchanged(run_context& r, const job& j, const text_pages& t,
                           const output_files& f);

// Two-sided: the operator notes about the blank and the header sheets, by
// the plan's sheets and its blank sheet.
void print_two_sided_notes(run_context& r, const run_plan& plan);

}  // namespace quireset
