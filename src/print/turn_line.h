// A line of the turn, in the two forms it is shown in. Into a file or a
// pipe its bytes go as they are. On a terminal, the words that came from
// the print server or from other users (a job's title, the printer's
// name, the server's messages and host name) are shown with their control
// bytes escaped, so that none of them can move the cursor, clear the
// screen or set the window's title; the turn's own words, line feeds and
// controls are its own and stay as they are.
#pragma once

#include <cstddef>

namespace quireset::turn {

class turn_line {
 public:
  // The longest line as it is, and on a terminal, where each control byte
  // may take four.
  static constexpr size_t raw_size = 1024;
  static constexpr size_t shown_size = 4 * raw_size;

  turn_line() = default;
  explicit turn_line(const char* own) { add("%s", own); }

  // The turn's own words, formatted: the same in both forms.
  turn_line& add(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Words from elsewhere: as they are, and escaped in the terminal's form.
  turn_line& quote(const char* text);

  const char* raw() const { return raw_; }
  const char* shown() const { return shown_; }
  const char* form(bool terminal) const { return terminal ? shown_ : raw_; }

 private:
  char raw_[raw_size] = {};
  char shown_[shown_size] = {};
  size_t raw_length_ = 0;
  size_t shown_length_ = 0;
};

}  // namespace quireset::turn
