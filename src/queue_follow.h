// The backend's watch over the print server: the side B jobs a job waits
// for, the printer's readiness, and the jobs made for it, followed to
// their end.
#pragma once

#include "print/print_queue.h"
#include "queue_child_run.h"
#include "queue_job.h"

namespace quireset::backend {

// Side B jobs that the queues of the printer made and that are still
// held: side A's pile is out of the printer until they print. The file
// in the server's temporary folder names them; the server empties that
// folder when it starts, so the jobs held on the printer that carry the
// tag of a queue's job count too. Waits until none is; false when told
// to stop.
bool wait_for_held_sides(print_queue::backend_server& server, const job_at_hand& job);

// The printer cannot take the job now: held until released (no such
// printer) or tried again later; nothing is made. Returns the status, or
// -1 when the printer is ready.
int printer_not_ready(print_queue::backend_server& server, const job_at_hand& job);

// Follows side A (or the single job) to its end; the backend's status.
int follow_to_end(print_queue::backend_server& server, const job_at_hand& job,
                  const run_words& sides);

// What an earlier run of the backend for the same job made (the job is
// tried again, or the server restarted): the jobs that carry its tag and
// were not cancelled with a failed run. False when it made none.
bool made_before(print_queue::backend_server& server, const job_at_hand& job, run_words& sides);

}  // namespace quireset::backend
