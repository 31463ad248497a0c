// The jobs of a run on the print server, as the turn between the two sides
// of a two-sided print follows them: their state, and releasing or
// cancelling side B.
#pragma once

#include <cstddef>

#include "host/print_side.h"

namespace quireset::print_jobs {

inline constexpr int side_a = 0;
inline constexpr int side_b = 1;

// A job as the server reports it.
struct job_status {
  int state;      // the job-state (3 pending ... 9 completed), 0 when unknown
  int sheets;     // job-media-sheets-completed, -1 when not reported
  int documents;  // number-of-documents
  char reason[128];
  char message[256];  // job-printer-state-message, or ""
};

// The destination as the server reports it.
struct printer_status {
  int state;  // printer-state: 3 idle, 4 processing, 5 stopped; 0 when unknown
  char message[256];
};

// What the server says about a side's job just now; false when it cannot
// be asked (the server gone, the job unknown).
bool job_now(int side, job_status& status);
bool printer_now(printer_status& status);

// Releases side B: true when the server did. why holds the server's words
// otherwise.
bool release_side_b(char* why, size_t size);
// Cancels a side's job; true when the server did.
bool cancel_side(int side);

int job_id(int side);
const char* destination();
// True when the destination says that it prints both sides itself.
bool prints_both_sides();

// The jobs are handed to the user: a later failure of the run cancels
// neither of them.
void hand_over();

// From side A's creation on, Ctrl-C is noted rather than fatal: while the
// pages are sent it fails the run, which cancels both sides (a second
// Ctrl-C ends the program at once); once both sides are in, it leaves side
// B held with the commands to print it.
void catch_interrupts();
bool interrupted();

// The turn itself, on the terminal: see print_side::turn_pile.
turn_result turn(const char* advice);

}  // namespace quireset::print_jobs
