#include "print/terminal_console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/signals.h"
#include "host/standard_error.h"
#include "host/write_all.h"
#include "print/key_mode.h"

namespace quireset::turn {

namespace {

bool catching = false;

// False once the descriptor takes no more: nowhere left to say it.
bool put(int fd, const char* text) {
  return write_all(fd, text);
}

// Standard error goes through its one writer.
bool put_to(int fd, const char* text) {
  if (fd != STDERR_FILENO) return put(fd, text);
  standard_error::put(standard_error::process(), text, std::strlen(text));
  return true;
}

// The width of the terminal a descriptor is, 0 when it is none.
int width_of(int fd) {
  winsize size{};
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// Whether a descriptor is the controlling terminal, the one /dev/tty
// opens (whose own device number is that of /dev/tty, whatever terminal it
// stands for).
bool is_controlling_terminal(int fd) {
  return ::isatty(fd) == 1 && ::tcgetsid(fd) == ::getsid(0);
}

// The controlling terminal to ask on, or -1 when there is none to ask: no
// controlling terminal, or a run whose output goes elsewhere and whose
// input has ended, as in a script.
int terminal_to_ask_on() {
  if (::isatty(STDOUT_FILENO) != 1) {
    struct stat in {};
    if (::fstat(STDIN_FILENO, &in) != 0) return -1;
    bool at_end = false;
    if (S_ISREG(in.st_mode)) {
      at_end = ::lseek(STDIN_FILENO, 0, SEEK_CUR) >= in.st_size;
    } else if (::isatty(STDIN_FILENO) != 1) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      at_end = S_ISCHR(in.st_mode) ||
               (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) == 0 && (p.revents & POLLHUP) != 0);
    }
    if (at_end) return -1;
  }
  return keys::open_terminal();
}

}  // namespace

terminal_console::terminal_console() {
  // A Ctrl-C that came once both sides were in counts here. The waits are
  // polls, which the signal ends at once.
  signals::set_ending(signals::ending_mode::note);
  stderr_is_terminal_ = standard_error::is_terminal();
  tty_ = terminal_to_ask_on();
  tty_is_stderr_ = tty_ >= 0 && is_controlling_terminal(STDERR_FILENO);
}

terminal_console::~terminal_console() {
  // A terminal that hung up takes no modes, but the signal step goes.
  if (raw_) keys::leave_key_mode();
  if (tty_ >= 0) ::close(tty_);
  signals::set_ending(signals::ending_mode::end);
}

void terminal_console::keys_raw(bool raw) {
  if (tty_ < 0 || raw == raw_ || hung_up_) return;
  // Ctrl-C stays a signal: the owner of the signals notes it, and the
  // wait ends on it.
  if (raw && !keys::enter_key_mode(tty_, false)) return;
  if (!raw) keys::leave_key_mode();
  raw_ = raw;
}

// A line on a descriptor, in its terminal form where the descriptor is one
// (the controlling terminal always is); a progress line is written in
// place on a terminal, cut to its width so that the carriage return
// reaches its start.
void terminal_console::put_line(int fd, const turn_line& text, bool in_place) {
  char line[standard_error::line_size];
  const bool terminal = fd != STDERR_FILENO || stderr_is_terminal_;
  const char* form = text.form(terminal);
  if (!in_place) {
    const size_t length = standard_error::format(line, sizeof line, false, "%s", form);
    char broken[2 * standard_error::line_size];
    size_t shown = standard_error::wrapped(line, length, terminal ? width_of(fd) : 0, broken,
                                           sizeof broken - 1);
    broken[shown++] = '\n';
    broken[shown] = '\0';
    if (!put_to(fd, broken) && fd == tty_) hung_up_ = true;
    return;
  }
  line[0] = '\r';
  int length =
      1 + static_cast<int>(standard_error::format(line + 1, sizeof line - 1, false, "%s", form));
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && length > size.ws_col) {
    length = size.ws_col;  // the carriage return and ws_col - 1 characters
    line[length] = '\0';
  }
  put_to(fd, line);
  // Blanks over what the longer line before showed.
  for (int i = length; i < progress_shown_; ++i)
    put_to(fd, " ");
}

// Lines said while the question waits go under it, and the question is
// shown again after them.
void terminal_console::end_question_line() {
  if (question_on_line_ && tty_ >= 0 && !hung_up_) put(tty_, "\n");
  question_on_line_ = false;
}

void terminal_console::say(const turn_line& line) {
  end_progress();
  end_question_line();
  // After a hang-up the terminal is gone: standard error is the record
  // only when it is something else.
  if (!(hung_up_ && tty_is_stderr_)) put_line(STDERR_FILENO, line, false);
  if (tty_ >= 0 && !tty_is_stderr_ && !hung_up_) put_line(tty_, line, false);
  if (question_ != nullptr && tty_ >= 0 && !hung_up_) {
    put_question();
    question_on_line_ = true;
  }
}

void terminal_console::put_question() {
  char line[600];
  const size_t length = standard_error::format(line, sizeof line, false, "%s", question_);
  char broken[1200];
  standard_error::wrapped(line, length, width_of(tty_), broken, sizeof broken);
  put(tty_, broken);
}

void terminal_console::progress(const turn_line& text) {
  if (std::strcmp(text.raw(), progress_last_) == 0) return;
  std::snprintf(progress_last_, sizeof progress_last_, "%s", text.raw());
  const bool stderr_in_place = stderr_is_terminal_ && !(hung_up_ && tty_is_stderr_);
  if (!stderr_in_place) put_line(STDERR_FILENO, text, false);
  if (tty_ >= 0 && !tty_is_stderr_ && !hung_up_) put_line(tty_, text, true);
  if (stderr_in_place) put_line(STDERR_FILENO, text, true);
  // Written in place only on a terminal: in its terminal form.
  const int length =
      static_cast<int>(1 + standard_error::prefix_length + std::strlen(text.shown()));
  winsize size{};
  const int fd = tty_ >= 0 ? tty_ : STDERR_FILENO;
  progress_shown_ = length;
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && length > size.ws_col)
    progress_shown_ = size.ws_col;
}

void terminal_console::end_progress() {
  if (progress_shown_ > 0) {
    if (stderr_is_terminal_ && !(hung_up_ && tty_is_stderr_)) put_to(STDERR_FILENO, "\n");
    if (tty_ >= 0 && !tty_is_stderr_ && !hung_up_) put(tty_, "\n");
  }
  progress_shown_ = 0;
  progress_last_[0] = '\0';
}

void terminal_console::ask(const char* question) {
  end_progress();
  end_question_line();
  if (tty_ < 0 || hung_up_) return;
  // Keys pressed before the question do not answer it: an early Enter
  // would print side B on the wrong pile.
  ::tcflush(tty_, TCIFLUSH);
  question_ = question;
  put_question();
  question_on_line_ = true;
  keys_raw(true);
}

key terminal_console::wait_key(int ms) {
  if (tty_ < 0 || hung_up_) return key::hung_up;
  const int64_t until = now_ms() + ms;
  for (;;) {
    const key stop = stop_seen();
    if (stop != key::none) return stop;
    if (keys::resumed()) {
      // Stopped and gone on: the key mode is the shell's again, and the
      // question is somewhere above. Both are taken again by asking.
      keys_raw(false);
      question_on_line_ = false;
      return key::resumed;
    }
    const int64_t left = until - now_ms();
    if (left <= 0) return key::none;
    pollfd p{tty_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const int c = keys::read_key(tty_);
    if (c == keys::key_not_ready) continue;
    if (c == keys::key_gone) {
      hung_up_ = true;  // the terminal is gone
      return key::hung_up;
    }
    if (c == '\r' || c == '\n') return key::enter;
    if (c == 'q' || c == 'Q') return key::quit;
    return key::other;
  }
}

void terminal_console::answer_shown(key k) {
  keys_raw(false);
  if (tty_ >= 0 && !hung_up_ && question_on_line_) put(tty_, k == key::quit ? "q\n" : "\n");
  question_on_line_ = false;
  question_ = nullptr;
}

int64_t terminal_console::now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void terminal_console::sleep_ms(int ms) {
  ::poll(nullptr, 0, ms);
}

key terminal_console::stop_seen() {
  switch (signals::last_ending_signal()) {
    case 0:
      return key::none;
    case SIGHUP:
      hung_up_ = true;
      return key::hung_up;
    case SIGTERM:
      return key::terminated;
    default:
      return key::interrupted;
  }
}

void catch_interrupts() {
  if (catching) return;
  catching = true;
  signals::set_ending(signals::ending_mode::note_once);
}

bool interrupted() {
  return signals::last_ending_signal() != 0;
}

}  // namespace quireset::turn
