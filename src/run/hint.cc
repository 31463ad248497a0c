#include "run/hint.h"

#include <cstdarg>
#include <cstring>

#include "host/standard_error.h"

namespace quireset {

namespace {

// Room for two full names and the words around them.
struct hint_line {
  char text[2 * (2 * name_size + 256)];  // the room twice: a terminal's line ends and indents
};

// The prefix, the text and a line end, cut to the line's room; on a
// terminal the names in it are shown escaped.
void format_line(run_context& r, hint_line& line, const char* format, va_list arguments) {
  size_t length =
      standard_error::vformat(line.text, sizeof line.text / 2 - 1, false, format, arguments);
  if (r.sys->notices_to_terminal()) {
    hint_line shown;
    length =
        standard_error::shown_on_terminal(line.text, length, shown.text, sizeof shown.text / 2);
    // Broken between words at the terminal's width.
    length = standard_error::wrapped(shown.text, length, r.sys->notice_columns(), line.text,
                                     sizeof line.text - 1);
  }
  line.text[length] = '\n';
  line.text[length + 1] = '\0';
}

void keep_line(failure_record& f, const hint_line& line) {
  const size_t held = std::strlen(f.failure_notes);
  const size_t length = std::strlen(line.text);
  // Only whole lines are kept.
  if (held + length < sizeof f.failure_notes)
    std::memcpy(f.failure_notes + held, line.text, length + 1);
}

}  // namespace

void hint(run_context& r, const char* format, ...) {
  hint_line line;
  va_list arguments;
  va_start(arguments, format);
  format_line(r, line, format, arguments);
  va_end(arguments);
  r.sys->notice(line.text);
}

void hint_at_failure(run_context& r, failure_record& f, const char* format, ...) {
  hint_line line;
  va_list arguments;
  va_start(arguments, format);
  format_line(r, line, format, arguments);
  va_end(arguments);
  keep_line(f, line);
}

void give_failure_notes(run_context& r, failure_record& f) {
  if (f.failure_notes[0] != '\0') r.sys->notice(f.failure_notes);
  f.failure_notes[0] = '\0';
}

}  // namespace quireset
