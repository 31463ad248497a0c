// A print job in words, as the turn shows it to the person at the
// printer.
#pragma once

#include <cstddef>

#include "print/turn_seam.h"

namespace quireset::turn {

// "waiting in the queue", "held", "printing", ... "completed".
const char* state_word(job_state state);

// The job's state in words, with what the server says about it: the
// sheets done (out of total when total is not 0), a stopped printer, the
// reason a job is held or stopped (the server's words quoted), added to
// out.
void describe_job(const job_report& job, const printer_report& printer, int total, turn_line& out);

}  // namespace quireset::turn
