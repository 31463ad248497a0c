#include "video/terminal_restore.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "host/signals.h"
#include "host/write_all.h"
#include "video/terminal_sequences.h"

namespace quireset::terminal_restore {

namespace {

// The terminal whose alternate screen is up, for the exit path.
screen_owner* active_terminal = nullptr;

// What the handlers know, kept up to date by the main flow.
volatile sig_atomic_t screen_shown = 0;       // the alternate screen is on the terminal
volatile sig_atomic_t screen_given_back = 0;  // left for a stop; back on the continue
// The repaint of what the terminal shows, built by the main flow in one
// buffer while the handlers may read the other.
char repaint_bytes[2][repaint_size];
size_t repaint_length[2];
volatile sig_atomic_t repaint_current = 0;

// The control echo: wanted while the owner reads its answers, set while
// the terminal has it from us. Each change sets or clears the one bit in
// the terminal's modes as they are then, so doing it twice does no harm.
volatile sig_atomic_t control_echo_wanted = 0;
volatile sig_atomic_t control_echo_set = 0;

void set_control_echo(bool on) {
  termios modes;
  if (::tcgetattr(STDIN_FILENO, &modes) != 0) return;
  if (on) {
    modes.c_lflag |= ECHOCTL;
  } else {
    modes.c_lflag &= static_cast<tcflag_t>(~ECHOCTL);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

// The terminal's own setting back.
void give_back_control_echo() {
  if (!control_echo_set) return;
  set_control_echo(false);
  control_echo_set = 0;
}

void take_control_echo_again() {
  if (!control_echo_wanted || control_echo_set) return;
  // Continued in the background: the terminal's modes are the shell's.
  const pid_t owner = ::tcgetpgrp(STDIN_FILENO);
  if (owner >= 0 && owner != ::getpgrp()) return;
  control_echo_set = 1;
  set_control_echo(true);
}

void give_back_now() {
  write_all(STDOUT_FILENO, give_back_sequence, sizeof give_back_sequence - 1);
}

// Enters the alternate screen again after a stop and paints what it showed.
void repaint_now() {
  if (!screen_shown) return;
  // Continued in the background (bg): the terminal is the shell's. The
  // repaint waits for the continue that comes with fg.
  const pid_t owner = ::tcgetpgrp(STDOUT_FILENO);
  if (owner >= 0 && owner != ::getpgrp()) return;
  if (screen_given_back) write_all(STDOUT_FILENO, enter_sequence, sizeof enter_sequence - 1);
  const int at = repaint_current;
  write_all(STDOUT_FILENO, repaint_bytes[at], repaint_length[at]);
  screen_given_back = 0;
}

// The screen's restore step: only async-signal-safe calls, the fixed
// sequence and the repaint prepared in advance.
void screen_on_signal(signals::moment when) {
  switch (when) {
    case signals::moment::ending:
      give_back_control_echo();
      if (screen_shown && !screen_given_back) give_back_now();
      break;
    case signals::moment::stopping:
      give_back_control_echo();
      if (screen_shown && !screen_given_back) {
        give_back_now();
        screen_given_back = 1;
      }
      break;
    case signals::moment::continuing:
      take_control_echo_again();
      repaint_now();
      break;
  }
}

void screen_at_exit() {
  if (active_terminal != nullptr) active_terminal->give_back_at_exit();
  control_echo_wanted = 0;
  give_back_control_echo();
}

constexpr signals::restore_step screen_step{screen_on_signal, screen_at_exit};

}  // namespace

void take(screen_owner& owner) {
  active_terminal = &owner;
  signals::set_restore(signals::place::screen, &screen_step);
}

bool release(const screen_owner& owner) {
  if (active_terminal != &owner) return false;
  // Not wanted first: a continue from now on leaves the echo as it is.
  control_echo_wanted = 0;
  give_back_control_echo();
  signals::set_restore(signals::place::screen, nullptr);
  active_terminal = nullptr;
  return true;
}

void show_typed_controls() {
  termios modes;
  if (control_echo_wanted || ::tcgetattr(STDIN_FILENO, &modes) != 0) return;
  if ((modes.c_lflag & ECHO) == 0 || (modes.c_lflag & ICANON) == 0) return;
  if ((modes.c_lflag & ECHOCTL) != 0) return;
  // Marked before it is set: a signal in between gives back a bit not yet
  // set, which changes nothing.
  control_echo_wanted = 1;
  control_echo_set = 1;
  set_control_echo(true);
}

void set_shown(bool shown) {
  screen_shown = shown ? 1 : 0;
}

char* repaint_room() {
  return repaint_bytes[1 - repaint_current];
}

void publish_repaint(size_t length) {
  const int at = 1 - repaint_current;
  repaint_length[at] = length;
  repaint_current = at;
}

size_t continue_bytes(char* out, size_t room) {
  const int at = repaint_current;
  size_t n = 0;
  for (size_t i = 0; i + 1 < sizeof enter_sequence && n < room; ++i)
    out[n++] = enter_sequence[i];
  for (size_t i = 0; i < repaint_length[at] && n < room; ++i)
    out[n++] = repaint_bytes[at][i];
  return n;
}

}  // namespace quireset::terminal_restore
