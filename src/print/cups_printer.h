// The print system of this machine: jobs on the CUPS destination that the
// user's print settings choose, fed as the pages are written.
//
// The destination is the one every other program on the machine prints to:
// LPDEST or PRINTER when set, else the user's default (lpoptions -d), else
// the server's. Jobs are text/plain, so that the server converts them for
// the printer where the queue needs it and a raw queue receives the bytes
// unchanged. A two-sided print is two jobs on it: side A printed at once,
// side B held until the pile of side A is back in the tray.
#pragma once

#include "print/print_system.h"

namespace quireset {

// The one instance, for main to attach to the host.
print_system& cups_printer();

// For the backend of a print queue: every job made from now on carries the
// option quireset-queue-job=tag (the queue's job it is made for) and, when
// not null, copies (the queue's job's copies: side A's and side B's piles
// are then as many identical runs, which pair up as one run does), and its
// id goes to report_fd as a line as soon as the server gives it: "A 12",
// "B 13", or "S 12" for a single job.
void make_jobs_for_queue(const char* tag, const char* copies, int report_fd);

}  // namespace quireset
