// The run from its start to its end: the one place that calls the entry,
// the page scan and the outputs, in that order.
#pragma once

#include "run/run_state.h"

namespace quireset {

// The entry point: runs the phases in order on the words, the program's
// name first; the print jobs it makes are called job_title (null: the
// input filespec). Never returns.
[[noreturn]] void run(run_state& s, int argument_count, const char* const* argument_list,
                      const char* job_title = nullptr);

// quireset --side-b [NAME]: the user's held side B jobs on the printer NAME
// (null: on every printer), printed at the terminal or listed with their
// commands; never returns.
[[noreturn]] void run_held_side_b(run_state& s, const char* printer_name);

// quireset --calibrate [NAME]: the test sheets for the printer NAME (null:
// the one the printer names print to), the text of text_name printed
// two-sided through the guided flow; never returns.
[[noreturn]] void run_test_sheets(run_state& s, const char* printer_name, const char* text_name);

}  // namespace quireset
