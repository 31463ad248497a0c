#include "host/standard_error.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/write_all.h"

namespace quireset::standard_error {

namespace {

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
  std::vsnprintf(out + prefix_length, size - prefix_length - keep + 1, format, arguments);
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

void vsay(error_sink& to, const char* format, va_list arguments) {
  if (!writable()) return;
  char line[line_size];
  size_t length = vformat(line, sizeof line, false, format, arguments);
  if (to.to_terminal()) {
    char shown[line_size];
    length = shown_on_terminal(line, length, shown, sizeof shown - 1);
    std::memcpy(line, shown, length);
  }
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
  if (writable() && n > 0) send(to, bytes, n);
}

}  // namespace quireset::standard_error
