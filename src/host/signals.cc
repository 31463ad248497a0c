#include "host/signals.h"

#include <signal.h>

#include <cerrno>

namespace quireset::signals {

namespace {

// What a handled signal does.
enum class kind : uint8_t {
  ending,  // SIGINT, SIGTERM, SIGHUP: ends the process, or is noted
  fatal,   // ends the process: the restore steps, then its old action
  stop,    // SIGTSTP: the terminal given back, the process stopped
  resume,  // SIGCONT: the terminal taken again
  alarm    // SIGALRM: noted while wanted, otherwise fatal
};

struct handled {
  int number;
  kind what;
};

// Every signal the program handles. A new one is a row here.
constexpr handled table[] = {
    {SIGINT, kind::ending},
    {SIGTERM, kind::ending},
    {SIGHUP, kind::ending},
    {SIGQUIT, kind::fatal},
    {SIGTSTP, kind::stop},
    {SIGCONT, kind::resume},
    {SIGALRM, kind::alarm},
    {SIGABRT, kind::fatal},
    {SIGSEGV, kind::fatal},
    {SIGBUS, kind::fatal},
    {SIGFPE, kind::fatal},
    // The rest that end a process by default, so that their restore steps
    // run too (temporary files removed): a closed pipe, a file size limit,
    // a CPU limit, a signal of the user's.
    {SIGILL, kind::fatal},
    {SIGPIPE, kind::fatal},
    {SIGXFSZ, kind::fatal},
    {SIGXCPU, kind::fatal},
    {SIGUSR1, kind::fatal},
    {SIGUSR2, kind::fatal},
};
constexpr int handled_count = sizeof table / sizeof table[0];

// The actions the signals had before ours, put back to end the process.
struct sigaction old_actions[handled_count];
struct sigaction our_actions[handled_count];
// Set before the first handler is: a handler always finds the old action
// saved, and ours is never taken for an old one.
bool installed = false;

// For each ending signal: 0 ends the process, 1 notes it once, 2 notes
// every one.
volatile sig_atomic_t notes_left[handled_count] = {};
volatile sig_atomic_t noted_signal = 0;
volatile sig_atomic_t alarm_wanted = 0;
volatile sig_atomic_t alarm_ring = 0;
// Set by the continue: tells the stop's handler that the steps have run.
volatile sig_atomic_t continued = 0;

const restore_step* volatile steps[place_count] = {};

// A stack of its own for the handlers, so that a fault from an overflowed
// stack still gets its restore steps.
alignas(16) char signal_stack[64 * 1024];

sigset_t mask_before_hold;

int slot_of(int number) {
  for (int i = 0; i < handled_count; ++i) {
    if (table[i].number == number) return i;
  }
  return -1;
}

void run_steps(moment when) {
  if (when == moment::continuing) {
    for (int p = place_count - 1; p >= 0; --p) {
      const restore_step* step = steps[p];
      if (step != nullptr && step->on_signal != nullptr) step->on_signal(when);
    }
    return;
  }
  for (int p = 0; p < place_count; ++p) {
    const restore_step* step = steps[p];
    if (step != nullptr && step->on_signal != nullptr) step->on_signal(when);
  }
}

// The restore steps, then the signal again with the action it had before
// ours: blocked in here, it acts once the handler returns, as it would
// have without us (a fault comes again at the instruction that made it).
void end_by(int i) {
  if (old_actions[i].sa_handler == SIG_IGN) return;  // ignored, as it was
  run_steps(moment::ending);
  ::sigaction(table[i].number, &old_actions[i], nullptr);
  ::raise(table[i].number);
}

extern "C" void on_signal(int number) {
  const int saved_errno = errno;
  const int i = slot_of(number);
  if (i < 0) return;
  switch (table[i].what) {
    case kind::ending:
      if (notes_left[i] != 0) {
        if (notes_left[i] == 1) notes_left[i] = 0;
        noted_signal = number;
        break;
      }
      end_by(i);
      break;
    case kind::alarm:
      if (alarm_wanted != 0) {
        alarm_ring = 1;  // and the call it comes in returns EINTR
        break;
      }
      end_by(i);
      break;
    case kind::fatal:
      end_by(i);
      break;
    case kind::stop: {
      run_steps(moment::stopping);
      // Stop as the old action would, SIGTSTP being blocked in here.
      continued = 0;
      ::sigaction(SIGTSTP, &old_actions[i], nullptr);
      sigset_t only_stop;
      sigemptyset(&only_stop);
      sigaddset(&only_stop, SIGTSTP);
      sigprocmask(SIG_UNBLOCK, &only_stop, nullptr);
      ::raise(SIGTSTP);
      // Continued: the continue's handler has run the steps. Without a
      // stop (an orphaned process group is not stopped) they run here.
      ::sigaction(SIGTSTP, &our_actions[i], nullptr);
      if (continued == 0) run_steps(moment::continuing);
      break;
    }
    case kind::resume:
      continued = 1;
      run_steps(moment::continuing);
      break;
  }
  errno = saved_errno;
}

// The mask of the handled signals that a handler may be interrupted by
// none of: the ending ones and the stop.
void block_ending(sigset_t& set) {
  sigemptyset(&set);
  for (const handled& h : table) {
    if (h.what == kind::ending || h.what == kind::stop) sigaddset(&set, h.number);
  }
}

}  // namespace

void install() {
  if (installed) return;
  installed = true;
  stack_t stack{};
  stack.ss_sp = signal_stack;
  stack.ss_size = sizeof signal_stack;
  sigaltstack(&stack, nullptr);
  for (int i = 0; i < handled_count; ++i) {
    // A signal the user's shell has us ignore stays ignored; only the
    // ones that are noted at times are handled, and ignored otherwise.
    if (::sigaction(table[i].number, nullptr, &old_actions[i]) != 0) continue;
    const bool noted_at_times = table[i].what == kind::ending || table[i].what == kind::alarm;
    if (old_actions[i].sa_handler == SIG_IGN && !noted_at_times) continue;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    switch (table[i].what) {
      case kind::ending:
        // The calls it comes in go on (the print library's among them).
        block_ending(action.sa_mask);
        action.sa_flags = SA_RESTART | SA_ONSTACK;
        break;
      case kind::fatal:
        action.sa_flags = SA_ONSTACK;
        break;
      case kind::stop:
        // The continue must come in while the stop's handler waits.
        action.sa_flags = SA_RESTART | SA_ONSTACK;
        break;
      case kind::resume:
        sigaddset(&action.sa_mask, SIGTSTP);
        action.sa_flags = SA_RESTART | SA_ONSTACK;
        break;
      case kind::alarm:
        // No restart: the ring ends the call it comes in.
        action.sa_flags = SA_ONSTACK;
        break;
    }
    our_actions[i] = action;
    ::sigaction(table[i].number, &action, nullptr);
  }
}

void set_restore(place where, const restore_step* step) {
  install();
  // No handler sees the place half set.
  sigset_t all;
  sigfillset(&all);
  sigset_t before;
  const bool blocked = sigprocmask(SIG_BLOCK, &all, &before) == 0;
  steps[static_cast<int>(where)] = step;
  if (blocked) sigprocmask(SIG_SETMASK, &before, nullptr);
}

void exit_steps() {
  for (int p = 0; p < place_count; ++p) {
    const restore_step* step = steps[p];
    if (step == nullptr) continue;
    set_restore(static_cast<place>(p), nullptr);
    if (step->at_exit != nullptr) step->at_exit();
  }
}

void set_ending(ending_mode how) {
  install();
  const sig_atomic_t left = how == ending_mode::end ? 0 : how == ending_mode::note_once ? 1 : 2;
  for (int i = 0; i < handled_count; ++i) {
    if (table[i].what == kind::ending) notes_left[i] = left;
  }
}

int last_ending_signal() {
  return noted_signal;
}

void want_alarm(bool wanted) {
  install();
  if (wanted) alarm_ring = 0;
  alarm_wanted = wanted ? 1 : 0;
}

bool alarm_rang() {
  return alarm_ring != 0;
}

bool hold_stops() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTSTP);
  sigaddset(&stops, SIGCONT);
  return sigprocmask(SIG_BLOCK, &stops, &mask_before_hold) == 0;
}

void let_stops_in() {
  sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

}  // namespace quireset::signals
