// How a run ends, and the checked operations that end it when a file fails.
//
// Every failure goes through fail_run, which prints the message (and the
// name on a line of its own where there is one) and ends the run with
// status 1. The checked operations below are the host's, each failing the
// run with the message its caller gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/messages.h"
#include "run/run_state.h"

namespace quireset {

// The argument at index i, or an empty text when it is absent.
const char* argument_at(const job& s, int i);

// Prints the message unchanged, then the name and a line end when a name is
// given, then a line of detail when there is one, and ends the run with
// status 1. The detail is the detail text followed by detail_name (the name
// of what the named file clashes with, say); with none given, it is what the
// print system said about its latest failure, where it said anything.
[[noreturn]] void fail_run(run_context& r, const char* message, const char* name = nullptr,
                           const char* detail = nullptr, const char* detail_name = nullptr);

// The same, for a failure whose cause the run knows: after the message and
// the name, standard error says why, on a line of its own with the
// program's prefix ("quireset: another run is writing it"). No system
// reason is added to it.
[[noreturn]] void fail_run_because(run_context& r, const char* message, const char* name,
                                   const char* why);

// A name longer than the 254 bytes its field holds: the message on
// standard output, and on standard error whose name it is, its length and
// the limit.
[[noreturn]] void fail_name_too_long(run_context& r, const char* whose, size_t length);

// Flushes the console, closes every open file and ends the process with the
// run's status. Writes nothing into any file. The end step, if one is
// registered, goes first.
[[noreturn]] void end_run(run_context& r);

// Registers the one step that lets go of what a route holds beyond the run
// state (a PDF's document), run once by end_run however the run ends: a
// failure needs no cleanup call of its own before it. Null takes it away.
void at_run_end(void (*step)());

// Prints a console message as the run reaches it: what the output files hold
// buffered goes to them first, so that the message follows the bytes written
// before it. Fails the run with the write failure when those bytes do not
// reach their file, and with the message itself, shown on standard error,
// when standard output does not take it.
void print_message(run_context& r, const char* text);

// Opens a filespec (a device for a reserved name); fails the run with the
// message and the name when it cannot be opened.
file_handle open_read_or_fail(run_context& r, const char* filespec, const char* message,
                              const char* name);
// A printer name with a print system is a print job named as the job says.
file_handle open_write_or_fail(run_context& r, const job& j, const char* filespec,
                               const char* message, const char* name);
// Starts a job on the run's print system, called as the job says (its title,
// else the input filespec),
// and opens it for writing; 0 when there is no print system or the job
// cannot start. Ending it is the handle's close.
file_handle open_print_job(run_context& r, const job& j, print_job_kind kind);
// Reads exactly n bytes; fails the run with the message on a failure or a
// short read.
void read_or_fail(run_context& r, file_handle h, uint8_t* buffer, size_t n, const char* message);
// Writes all n bytes; fails the run with the write failure.
inline void write_or_fail(run_context& r, file_handle h, const uint8_t* bytes, size_t n) {
  // Inline: a double-spaced page writes twice a line.
  if (!r.sys->write(h, bytes, n)) [[unlikely]]
    fail_run(r, msg::write_failed);
}
// Positions the input; fails the run with the seek failure.
void seek_or_fail(run_context& r, file_handle h, uint64_t offset);
// Closes an output, taking it out of the run first; fails the run with the
// write failure when its last bytes do not reach it.
void close_or_fail(run_context& r, file_handle& h);

}  // namespace quireset
