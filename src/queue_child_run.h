// The backend's child run: quireset itself, run in a child process on the
// job's document as the job's owner, printing it on the queue's printer;
// what it says, kept for the reason of a failure and passed on to the
// server's log.
#pragma once

#include <cstddef>

#include "queue_job.h"
#include "run/run_state.h"

namespace quireset::backend {

// What the child run said, kept for the reason of a failure.
struct run_words {
  char out[4096];
  size_t out_used;
  char err[4096];
  size_t err_used;
  char pending[1024];  // a line of standard error not ended yet
  size_t pending_used;
  int side_a;
  int side_b;
  int single;
};

// The guided two-sided print of the document on the printer, as quireset
// DOCUMENT PRN: /B runs it (a booklet: /B /Q, guided too), in a child of
// its own: its exit status. The ids of the jobs it made are in words.
int print_document(run_state& s, const job_at_hand& job, run_words& words);

// Why the child run failed, in one line: the last line it wrote to
// standard error (its own words on the cause), else what it wrote to
// standard output, the lines joined.
void failure_words(const run_words& words, const job_at_hand& job, char* why, size_t size);

}  // namespace quireset::backend
