// quireset as the backend of a print queue whose device is
// quireset:/PRINTER (quireset --add-queue sets one up). The print server
// starts it for each job of the queue, as the unprivileged user of its
// filters, with the queue's device as the name it was started by and the
// job's PDF on standard input; it prints the job on PRINTER as guided
// two-sided printing does, as the job's owner: side A at once, side B
// held, titled with what to do before it is released.
//
// What it says goes to the server as state lines ("INFO: ...", "ERROR:
// ..."), and its exit status is a backend's: 0 the job is done, 1 it is
// aborted (a document that cannot be printed), 3 it is held (no printer
// PRINTER), 6 it is tried again later (PRINTER stopped or refusing jobs).
#pragma once

#include "run/run_state.h"

namespace quireset {

// Whether the print server started the program as a backend: for a job,
// under the name of the queue's device; or with no word at all, as the
// server lists the devices its backends can reach.
bool started_as_backend(int argument_count, char** argument_list);

// The backend's whole work; the run state is the child run's, which
// prints the document. Never returns.
[[noreturn]] void run_backend(run_state& s, int argument_count, char** argument_list);

}  // namespace quireset
