/*
 * Builds prefixed message lines in fixed buffers and passes them, or ready-made bytes, to a sink,
 * unless writing is turned off. A line is formatted, then for a terminal sink escaped and wrapped,
 * and given its line feed. The send step writes it at once or, while a hold is on, keeps it in one
 * static buffer; ending the hold writes or drops that buffer. The hold and the write permission
 * are shared by all sinks, and the permission is checked before the send step, not in it.
 */
#include "host/standard_error.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/write_all.h"

namespace quireset::standard_error {

namespace {

// Checked when bytes come in and again when a hold ends; the type lets a signal handler read it
// whole.
volatile sig_atomic_t may_write = 1;

// Descriptor 2 itself. Short writes are carried on; a standard error that
// another program made non-blocking is waited for.
class process_error final : public error_sink {
 public:
  // Asked once: 0 not yet, 1 no, 2 yes.
  bool to_terminal() override {
    if (terminal_ == 0) terminal_ = is_terminal() ? 2 : 1;
    return terminal_ == 2;
  }
  // Unlike the terminal answer, the width is asked for at each call, so a resized terminal is
  // followed.
  int width() override { return to_terminal() ? columns() : 0; }
  void error_bytes(const char* bytes, size_t n) override {
    quireset::write_all(STDERR_FILENO, bytes, n);
  }

 private:
  int terminal_ = 0;
};

process_error process_sink;

// What came while held, and where it was for.
bool holding = false;
char held_bytes[8192];
size_t held_fill = 0;
error_sink* held_for = nullptr;

// While holding, held_bytes belongs to the one sink in held_for, and held_fill never passes the
// buffer's size.
void send(error_sink& to, const char* bytes, size_t n) {
  if (!holding) {
    to.error_bytes(bytes, n);
    return;
  }
  // Lines for another sink than the held ones: those go first.
  if (held_for != nullptr && held_for != &to) {
    held_for->error_bytes(held_bytes, held_fill);
    held_fill = 0;
  }
  held_for = &to;
  const size_t room = sizeof held_bytes - held_fill;
  // With 8000 bytes held, 300 more keep only their first 192.
  const size_t part = n < room ? n : room;  // more than the room is lost
  std::memcpy(held_bytes + held_fill, bytes, part);
  held_fill += part;
}

}  // namespace

void hold() {
  holding = true;
}

bool held() {
  return holding;
}

void end_hold(bool writable) {
  holding = false;
  if (!writable) set_writable(false);  // once unwritable, it stays so
  // The parameter hides the function of the same name, hence the qualified call. It also sees a
  // set_writable(false) made during the hold.
  if (standard_error::writable() && held_for != nullptr && held_fill > 0) {
    held_for->error_bytes(held_bytes, held_fill);
  }
  held_fill = 0;
  held_for = nullptr;
}

error_sink& process() {
  return process_sink;
}

void set_writable(bool writable) {
  may_write = writable ? 1 : 0;
}

bool writable() {
  return may_write != 0;
}

bool is_terminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

int columns() {
  struct winsize size {};
  // A failed call and a terminal that reports no width both give 0, on which wrapped leaves the
  // line unbroken.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

size_t vformat(char* out, size_t size, bool line_end, const char* format, va_list arguments) {
  if (size == 0) return 0;
  const size_t keep = line_end ? 2 : 1;  // the line feed and the terminator
  if (size <= prefix_length + keep) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, prefix, prefix_length);
  // The + 1 is for the terminator, which keep counts too. With size 20 and a line end, the text
  // gets 8 characters after the 10 of the prefix, the line feed goes to index 18 and the
  // terminator to 19.
  std::vsnprintf(out + prefix_length, size - prefix_length - keep + 1, format, arguments);
  // Measured, because vsnprintf returns the length the text would have had uncut.
  size_t length = std::strlen(out);
  if (line_end) {
    out[length++] = '\n';
    out[length] = '\0';
  }
  return length;
}

size_t format(char* out, size_t size, bool line_end, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const size_t length = vformat(out, size, line_end, format, arguments);
  va_end(arguments);
  return length;
}

size_t shown_on_terminal(const char* text, size_t n, char* out, size_t size) {
  if (size == 0) return 0;
  size_t used = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    char piece[12];
    size_t length = 0;
    size_t taken = 1;
    const unsigned char b = p[i];
    // Tested first, since the last branch would copy the pair as an ordinary character: 0xc2 0x9b
    // becomes \302\233.
    if (b == 0xc2 && i + 1 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0x9f) {
      // A C1 control written as UTF-8: both of its bytes escaped.
      length = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\%03o\\%03o", b, p[i + 1]));
      taken = 2;
    } else if (b < 0x20 || b == 0x7f || (b >= 0x80 && b <= 0x9f)) {
      const char* named = b == '\n' ? "\\n" : b == '\t' ? "\\t" : b == '\r' ? "\\r" : nullptr;
      length = named != nullptr
                   ? std::strlen(std::strcpy(piece, named))
                   : static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\%03o", b));
    } else {
      // A byte as it is, with the rest of its UTF-8 character: a character
      // is not cut in two.
      size_t want = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
      size_t k = 1;
      // Stops at the first byte that is no continuation, so a control byte after a cut-off
      // character still gets its own turn and is escaped.
      while (k < want && i + k < n && (p[i + k] & 0xc0) == 0x80)
        ++k;
      taken = k;
      std::memcpy(piece, p + i, k);
      length = k;
    }
    if (used + length + 1 > size) break;
    std::memcpy(out + used, piece, length);
    used += length;
    i += taken;
  }
  out[used] = '\0';
  return used;
}

size_t wrapped(const char* line, size_t n, int width, char* out, size_t size) {
  if (size == 0) return 0;
  constexpr size_t indent = prefix_length;
  // Columns of a run of bytes: its UTF-8 characters.
  auto columns_of = [](const char* p, size_t k) {
    size_t c = 0;
    for (size_t i = 0; i < k; ++i)
      c += (static_cast<unsigned char>(p[i]) & 0xc0) != 0x80 ? 1 : 0;
    return c;
  };
  size_t used = 0;
  auto put_bytes = [&](const char* p, size_t k) {
    // Keeps used at most size - 1, so the terminator fits; once out is full, later calls copy
    // nothing.
    if (used + k + 1 > size) k = size - 1 - used;
    std::memcpy(out + used, p, k);
    used += k;
  };
  // From 20 columns up, each continuation has at least 10 to fill, so the cutting of a long word
  // moves on.
  if (width <= 0 || static_cast<size_t>(width) < indent + 10) {
    put_bytes(line, n);
    out[used] = '\0';
    return used;
  }
  const size_t room = static_cast<size_t>(width);
  auto new_line = [&] {
    put_bytes("\n", 1);
    for (size_t i = 0; i < indent; ++i)
      put_bytes(" ", 1);
  };
  // The prefix stays with the first word, as the blanks at the start of
  // the text do.
  size_t at = n < indent ? n : indent;
  put_bytes(line, at);
  size_t column = columns_of(line, at);
  bool first = true;
  while (at < n) {
    size_t blanks_end = at;
    while (blanks_end < n && line[blanks_end] == ' ')
      ++blanks_end;
    size_t word_end = blanks_end;
    while (word_end < n && line[word_end] != ' ')
      ++word_end;
    const size_t blanks = blanks_end - at;
    const char* word = line + blanks_end;
    size_t word_length = word_end - blanks_end;
    const size_t word_columns = columns_of(word, word_length);
    // At width 20, with column at 18, a blank and a 3-letter word would need 22: the word moves to
    // a new line, its blank is dropped, and column ends at 13.
    if (first || column + blanks + word_columns <= room) {
      put_bytes(line + at, blanks);
      column += blanks;
    } else {
      new_line();
      column = indent;
    }
    first = false;
    // A word wider than the room is cut at the width, a character whole.
    while (column + columns_of(word, word_length) > room) {
      // At width 20 a 25-letter word right after the prefix goes out as 10, 10 and 5 letters on
      // three lines.
      size_t take = 0;
      size_t taken_columns = 0;
      while (take < word_length && column + taken_columns < room) {
        ++take;
        while (take < word_length && (static_cast<unsigned char>(word[take]) & 0xc0) == 0x80)
          ++take;
        ++taken_columns;
      }
      if (take == 0) break;
      put_bytes(word, take);
      word += take;
      word_length -= take;
      new_line();
      column = indent;
    }
    put_bytes(word, word_length);
    column += columns_of(word, word_length);
    at = word_end;
  }
  out[used] = '\0';
  return used;
}

void vsay(error_sink& to, const char* format, va_list arguments) {
  if (!writable()) return;
  char line[line_size];
  size_t length = vformat(line, sizeof line, false, format, arguments);
  if (to.to_terminal()) {
    char shown[line_size];
    // Escaped before it is wrapped, so that the escapes count in the width and the line feeds
    // wrapped puts in are not escaped themselves.
    length = shown_on_terminal(line, length, shown, sizeof shown - 1);
    length = wrapped(shown, length, to.width(), line, sizeof line - 1);
  }
  // May take the terminator's place, at the last index at most; send goes by length and needs no
  // terminator.
  line[length++] = '\n';
  send(to, line, length);
}

void say(error_sink& to, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsay(to, format, arguments);
  va_end(arguments);
}

void put(error_sink& to, const char* bytes, size_t n) {
  // Without the test of n, an empty put during a hold could push out another sink's held lines.
  if (writable() && n > 0) send(to, bytes, n);
}

}  // namespace quireset::standard_error
