// The test sheets' own questions, on the terminal: one key answers each.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "host/standard_error.h"
#include "host/write_all.h"
#include "print/key_mode.h"
#include "print/paper_path.h"

namespace quireset::paper {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool terminal_to_ask() {
  const int tty = keys::open_terminal();
  if (tty < 0) return false;
  ::close(tty);
  return true;
}

int ask_key(const char* question, const char* keys) {
  const int tty = keys::open_terminal();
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
    const size_t made = standard_error::format(line, sizeof line, false, "%.*s", length, text);
    // Broken between words at the terminal's width.
    winsize size{};
    char broken[1200];
    standard_error::wrapped(line, made, ::ioctl(tty, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0,
                            broken, sizeof broken);
    write_all(tty, broken);
    if (end != nullptr) write_all(tty, "\n");
    text += length + (end == nullptr ? 0 : 1);
  }
  // Ctrl-C comes as its byte, so that the terminal is always put back.
  keys::enter_key_mode(tty, true);
  int answer = 0;
  while (answer == 0) {
    const int c = keys::read_key(tty);
    if (c == keys::key_not_ready) continue;
    if (c == keys::key_gone || c == '\x04') {
      answer = print_system::key_hung_up;
    } else if (c == '\x03') {
      answer = print_system::key_interrupted;
    } else if (c != '\0' && std::strchr(keys, lower(static_cast<char>(c))) != nullptr) {
      answer = lower(static_cast<char>(c));
    }
  }
  keys::leave_key_mode();
  char shown[4] = {static_cast<char>(answer > 0 ? answer : ' '), '\n', '\0', '\0'};
  write_all(tty, answer > 0 ? shown : "\n");
  ::close(tty);
  return answer;
}

}  // namespace quireset::paper
