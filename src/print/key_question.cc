// The test sheets' own questions, on the terminal: one key answers each.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/signals.h"
#include "host/standard_error.h"
#include "print/paper_path.h"

namespace quireset::paper {

namespace {

void put(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t w = ::write(fd, text, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    left -= static_cast<size_t>(w);
  }
}

// The terminal's modes while a question waits: given back when a signal
// ends or stops the process, taken again when it goes on.
int question_tty = -1;
termios line_modes{};
termios key_modes{};

void question_on_signal(signals::moment when) {
  if (question_tty < 0) return;
  ::tcsetattr(question_tty, TCSANOW,
              when == signals::moment::continuing ? &key_modes : &line_modes);
}

const signals::restore_step question_step = {question_on_signal, nullptr};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool terminal_to_ask() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  ::close(tty);
  return true;
}

int ask_key(const char* question, const char* keys) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return print_system::key_hung_up;
  // Keys pressed before the question do not answer it.
  ::tcflush(tty, TCIFLUSH);
  // The question's lines, each with the prefix; the last one stays open
  // for the answer.
  char line[600];
  for (const char* text = question; *text != '\0';) {
    const char* end = std::strchr(text, '\n');
    const int length =
        end == nullptr ? static_cast<int>(std::strlen(text)) : static_cast<int>(end - text);
    standard_error::format(line, sizeof line, false, "%.*s%s", length, text,
                           end == nullptr ? "" : "\n");
    put(tty, line);
    text += length + (end == nullptr ? 0 : 1);
  }
  const bool raw = ::tcgetattr(tty, &line_modes) == 0;
  if (raw) {
    // Ctrl-C comes as its byte, so that the terminal is always put back.
    key_modes = line_modes;
    key_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    key_modes.c_cc[VMIN] = 1;
    key_modes.c_cc[VTIME] = 0;
    question_tty = tty;
    signals::set_restore(signals::place::print_turn, &question_step);
    ::tcsetattr(tty, TCSANOW, &key_modes);
  }
  int answer = 0;
  while (answer == 0) {
    char c = 0;
    const ssize_t r = ::read(tty, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || c == '\x04') {
      answer = print_system::key_hung_up;
    } else if (c == '\x03') {
      answer = print_system::key_interrupted;
    } else if (c != '\0' && std::strchr(keys, lower(c)) != nullptr) {
      answer = lower(c);
    }
  }
  if (raw) {
    ::tcsetattr(tty, TCSANOW, &line_modes);
    signals::set_restore(signals::place::print_turn, nullptr);
    question_tty = -1;
  }
  char shown[4] = {static_cast<char>(answer > 0 ? answer : ' '), '\n', '\0', '\0'};
  put(tty, answer > 0 ? shown : "\n");
  ::close(tty);
  return answer;
}

}  // namespace quireset::paper
