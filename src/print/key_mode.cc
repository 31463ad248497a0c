#include "print/key_mode.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "host/signals.h"
#include "host/write_all.h"

namespace quireset::keys {

namespace {

// What the signal step needs, for a handler to read: the terminal, and its
// modes before the question and during it.
volatile sig_atomic_t key_tty = -1;
volatile sig_atomic_t went_on = 0;
termios modes_before{};
termios modes_during{};

void on_signal(signals::moment when) {
  if (key_tty < 0) return;
  if (when == signals::moment::continuing) {
    ::tcsetattr(key_tty, TCSANOW, &modes_during);
    went_on = 1;
    return;
  }
  ::tcsetattr(key_tty, TCSANOW, &modes_before);
  // The shell's words go on a line of their own, not after the question.
  write_all(key_tty, "\n", 1);
}

const signals::restore_step key_step = {on_signal, nullptr};

}  // namespace

int open_terminal() {
  return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

bool enter_key_mode(int tty, bool signal_keys_as_bytes) {
  leave_key_mode();
  if (::tcgetattr(tty, &modes_before) != 0) return false;
  modes_during = modes_before;
  tcflag_t off = ICANON | ECHO;
  if (signal_keys_as_bytes) off |= ISIG;
  modes_during.c_lflag &= static_cast<tcflag_t>(~off);
  modes_during.c_cc[VMIN] = 1;
  modes_during.c_cc[VTIME] = 0;
  went_on = 0;
  key_tty = tty;
  signals::set_restore(signals::place::key_question, &key_step);
  ::tcsetattr(tty, TCSANOW, &modes_during);
  return true;
}

void leave_key_mode() {
  if (key_tty < 0) return;
  signals::set_restore(signals::place::key_question, nullptr);
  const int tty = key_tty;
  key_tty = -1;
  ::tcsetattr(tty, TCSANOW, &modes_before);
}

bool resumed() {
  if (went_on == 0) return false;
  went_on = 0;
  return true;
}

int read_key(int tty) {
  for (;;) {
    unsigned char c = 0;
    const ssize_t r = ::read(tty, &c, 1);
    if (r == 1) return c;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return key_not_ready;
    return key_gone;
  }
}

}  // namespace quireset::keys
