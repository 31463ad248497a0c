// The backend's child run: quireset itself, run in a child process on the
// job's document as the job's owner, printing it on the queue's printer;
// what it says, kept for the reason of a failure and passed on to the
// server's log.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "queue_job.h"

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

// The ends of the pipes the backend reads the child run through: its
// standard output and standard error, and its report of the jobs it made
// ("A 12", "B 13", "S 12", a line each).
struct child_pipes {
  int out;
  int err;
  int report;
};

// Starts the child run, in a child process of its own. In the child,
// returns 0 with the process ready for the run: a session of its own with
// no terminal to ask on (side B is left held with its title), standard
// input the null device, standard output and error on the pipes, and the
// print system making the queue's jobs (tagged, the job's copies, each
// id reported). In the backend, returns the child's pid with the pipes'
// reading ends in pipes, or -1 when no child can be started.
pid_t start_child_run(const job_at_hand& job, child_pipes& pipes);

// Reads what the child run says until its pipes close (standard error
// passed on to the server's log, both kept in words, the ids of the jobs
// it made taken into words), stopping it when the backend is told to stop;
// the child's exit status (128 and the signal when one ended it).
int follow_child_run(pid_t pid, const child_pipes& pipes, run_words& words);

// Why the child run failed, in one line: the last line it wrote to
// standard error (its own words on the cause), else what it wrote to
// standard output, the lines joined.
void failure_words(const run_words& words, const job_at_hand& job, char* why, size_t size);

}  // namespace quireset::backend
