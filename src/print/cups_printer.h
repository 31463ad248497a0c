// The printer as a print job: one job on the destination that the user's
// print settings choose, fed as the pages are written.
//
// The destination is the one every other program on the machine prints to:
// LPDEST or PRINTER when set, else the user's default (lpoptions -d), else
// the server's. The job is text/plain, so that the server converts it for
// the printer where the queue needs it and a raw queue receives the bytes
// unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quireset {

// Creates the job and opens its document. Returns a descriptor that stands
// for the job (a real one, so that it cannot collide with any other), or -1
// when there is no print server, no destination, or the job is refused;
// print_job_error then says why. One job at a time.
int start_print_job(const char* title);

// True when the descriptor is the one start_print_job returned.
bool is_print_job(int fd);

// Sends the bytes to the job: returns n, or -1 when the server does not take
// them. After a failure nothing more is sent.
int64_t write_print_job(const uint8_t* bytes, size_t n);

// Finishes the document and the job and releases the descriptor: true when
// the server accepted the job. A job whose writing failed is cancelled
// instead, and the result is false.
bool end_print_job();

// What the print server said about the latest failure, or null.
const char* print_job_error();

}  // namespace quireset
