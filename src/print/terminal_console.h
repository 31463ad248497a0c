// The console of a run at the turn: standard error, and the controlling
// terminal when there is one to ask on. Every line starts "quireset: ";
// standard output is the run's own. When standard error is not the
// terminal the question is asked on, the dialogue goes to both, so that
// the person at the terminal sees the job numbers, the advice and the
// commands.
#pragma once

#include "print/turn_seam.h"

namespace quireset::turn {

class terminal_console final : public turn_console {
 public:
  // Opens the terminal to ask on, if any, and has the owner of the signals
  // note the ending ones (host/signals.h) so that a wait ends on them.
  terminal_console();
  ~terminal_console() override;
  terminal_console(const terminal_console&) = delete;
  terminal_console& operator=(const terminal_console&) = delete;

  bool can_ask() override { return tty_ >= 0; }
  void say(const turn_line& line) override;
  void progress(const turn_line& text) override;
  void end_progress() override;
  void ask(const char* question) override;
  key wait_key(int ms) override;
  void answer_shown(key k) override;
  int64_t now_ms() override;
  void sleep_ms(int ms) override;
  key stop_seen() override;

 private:
  void put_line(int fd, const turn_line& text, bool in_place);
  void put_question();
  void end_question_line();
  void keys_raw(bool raw);

  int tty_ = -1;
  bool tty_is_stderr_ = false;
  bool stderr_is_terminal_ = false;
  bool hung_up_ = false;
  const char* question_ = nullptr;  // open while a question waits
  bool question_on_line_ = false;   // the question ends the terminal's last line
  bool raw_ = false;
  int progress_shown_ = 0;  // columns of the progress line shown, 0 when none
  char progress_last_[turn_line::raw_size] = {};
};

// From side A's creation on, Ctrl-C is noted rather than fatal: while the
// pages are sent it fails the run, which cancels both sides (a second
// Ctrl-C ends the program at once); once both sides are in, it leaves side
// B held with the commands to print it.
void catch_interrupts();
bool interrupted();

}  // namespace quireset::turn
