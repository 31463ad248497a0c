// The signals of the process and the way it ends, in one place.
//
// Every handler is installed here, once, and only here: the parts of the
// program that have something to give back when the process stops or ends
// by a signal (the status line on standard error, the alternate screen, the
// terminal's key mode at a one-key question) register a restore step
// in their place, and the handlers run the steps in one order. The steps
// that the ordinary end of the run needs run in the one exit path
// (exit_steps, called by the host's exit), not from an exit hook.
//
// What a handler knows it reads from volatile sig_atomic_t flags; a step
// run by a handler makes only async-signal-safe calls. A signal that ends
// the process gets its old action back and is raised again once: the
// process ends as it would have without us, and never loops.
#pragma once

#include <cstdint>

namespace quireset::signals {

// Installs every handler, once: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP,
// SIGCONT, SIGALRM, the faults (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL),
// and SIGPIPE, SIGXFSZ, SIGXCPU, SIGUSR1 and SIGUSR2, on a stack of their
// own. A signal ignored when the process
// started stays ignored. Every function below installs them first.
void install();

// What a signal is doing when the steps run.
enum class moment : uint8_t {
  ending,     // the process ends by the signal: everything is given back
  stopping,   // Ctrl-Z: the terminal is given back before the process stops
  continuing  // going on after a stop: the terminal is taken again
};

// The places of the restore steps, in their order: ending and stopping
// run them from the first to the last, continuing from the last to the
// first.
enum class place : uint8_t {
  key_question,  // a question one key answers: the terminal's key mode
  status_line,   // the line updated in place on standard error
  screen,        // the alternate screen and what it shows
  temporary,     // the temporary files of outputs replaced whole: removed
  reserved,      // room set aside for outputs past what they hold: let go
};
inline constexpr int place_count = 5;

struct restore_step {
  // Run by a handler: async-signal-safe calls only. May be null.
  void (*on_signal)(moment when);
  // Run at the ordinary end of the process, before it exits. May be null.
  void (*at_exit)();
};

// Registers the step of a place; null takes it away. The step must outlive
// its registration.
void set_restore(place where, const restore_step* step);

// The exit path's part: runs the at_exit steps in order, each once.
void exit_steps();

// What SIGINT, SIGHUP and SIGTERM do.
enum class ending_mode : uint8_t {
  end,        // end the process, the restore steps first
  note_once,  // the first of each kind is noted, the next one ends the process
  note        // each is noted
};
void set_ending(ending_mode how);
// The number of the latest ending signal noted (SIGINT, SIGHUP, SIGTERM),
// 0 when none has been. The calls it comes in are restarted: a wait that
// ends at one waits in poll.
int last_ending_signal();

// While wanted, SIGALRM is noted and interrupts the call it comes in;
// otherwise it ends the process as it would without us.
void want_alarm(bool wanted);
// Whether SIGALRM came since the alarm was last wanted.
bool alarm_rang();

// Blocks SIGTSTP and SIGCONT, or lets them in again: for while the bytes
// the terminal is being given are not all out.
bool hold_stops();
void let_stops_in();

}  // namespace quireset::signals
