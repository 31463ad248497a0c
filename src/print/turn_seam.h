// What the turn between the two sides of a two-sided print talks to: the
// print server that holds the two jobs, and the console of the person at
// the printer with its clock. The CUPS print system and the terminal implement it
// for a run; an in-memory one (memory_turn.h) does for the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "print/turn_line.h"

namespace quireset::turn {

inline constexpr int side_a = 0;
inline constexpr int side_b = 1;

// A job's state in words of its own, whatever numbers the server uses.
enum class job_state : uint8_t {
  unknown,
  pending,   // waiting in the queue
  held,      // held until released
  printing,  // being processed
  stopped,   // processing stopped
  cancelled,
  aborted,
  completed
};

inline bool ended(job_state s) {
  return s == job_state::cancelled || s == job_state::aborted || s == job_state::completed;
}

enum class printer_state : uint8_t { unknown, idle, printing, stopped };

// How a request went.
enum class reply : uint8_t {
  answered,     // the server answered, and did it
  unreachable,  // no answer: no connection, or it broke; worth asking again
  not_found,    // the server answered that the job does not exist
  refused       // the server answered no (why says so where asked)
};

struct job_report {
  job_state state;
  int sheets;            // sheets completed; -1 when not reported
  int total_sheets;      // sheets in all, as the server counts them; -1 when not reported
  int documents;         // documents the server holds for the job
  int64_t completed_at;  // the server's time of its end (seconds); 0 while it has not ended
  char reason[128];      // the state's reason keywords
  char message[256];     // the server's words about the job, or ""
};

struct printer_report {
  printer_state state;
  char message[256];
};

// Another job on the destination: none of the two sides.
struct queue_job {
  int id;
  job_state state;
  int64_t started_at;  // the server's time its printing began (seconds); 0 when not yet
  char title[128];     // "" when the server does not show it
};

// The server end of the two jobs.
class print_server {
 public:
  virtual ~print_server() = default;
  virtual reply job(int side, job_report& report) = 0;
  virtual reply printer(printer_report& report) = 0;
  // The other jobs the destination knows, ended or not, up to capacity.
  virtual reply queue(queue_job* jobs, int capacity, int& count) = 0;
  // Releases side B; why holds the server's words when refused.
  virtual reply release_b(char* why, size_t size) = 0;
  virtual reply cancel(int side) = 0;
  virtual int job_id(int side) = 0;
  virtual const char* destination() = 0;
  // The server as the user knows it: a socket's path or a host name.
  virtual const char* server_name() = 0;
  virtual bool prints_both_sides() = 0;
};

// What ends a wait at the console.
enum class key : uint8_t {
  none,         // the time ran out
  enter,        // Enter
  quit,         // q
  other,        // any other key
  resumed,      // the program was stopped (Ctrl-Z) and went on again
  interrupted,  // Ctrl-C
  hung_up,      // the terminal is gone
  terminated    // told to stop
};

// The person at the printer, and the clock.
class turn_console {
 public:
  virtual ~turn_console() = default;
  // Whether there is a terminal to ask on.
  virtual bool can_ask() = 0;
  // One line of the dialogue, without its prefix and line end: its terminal
  // form on a terminal, else as it is.
  virtual void say(const turn_line& line) = 0;
  // The progress of a job: one line rewritten in place where it can be.
  virtual void progress(const turn_line& text) = 0;
  virtual void end_progress() = 0;
  // Shows the question and waits for a key for up to ms milliseconds.
  // The question stays open over several waits; answer_shown ends it with
  // the key that answered it.
  virtual void ask(const char* question) = 0;
  virtual key wait_key(int ms) = 0;
  virtual void answer_shown(key k) = 0;
  // Milliseconds on a clock that only goes forward.
  virtual int64_t now_ms() = 0;
  // Waits, or less when a signal that stops the wait comes.
  virtual void sleep_ms(int ms) = 0;
  // The stop that came (interrupted, hung_up, terminated), or key::none.
  virtual key stop_seen() = 0;
};

// What the run knows about the two sides.
struct turn_plan {
  const char* advice;  // the steps, numbered lines each ending in a line feed: what to do with side
                       // A's pile
  int sheets_a;        // the sheets of each side as the run counted its pages
  int sheets_b;
};

}  // namespace quireset::turn
