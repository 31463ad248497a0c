// The help panel of the entry screen: 20 rows of 67 characters of code
// page 437, each followed by a NUL.
#pragma once

#include "run/run_state.h"

namespace quireset {

extern const char (&help_box)[help_row_count][help_row_size];

// Points help_rows at the rows of help_box, in order.
void lay_out_help_rows(entry_buffers& e);

}  // namespace quireset
