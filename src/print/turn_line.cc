/*
 * Builds a line piece by piece in two buffers, each with its own length because escaping can make
 * the terminal form longer than the raw one; what does not fit is cut off.
 */
#include "print/turn_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/standard_error.h"

namespace quireset::turn {

namespace {

// Appends what fits, NUL-terminated, and keeps the length.
void append(char* out, size_t size, size_t& length, const char* text, size_t n) {
  if (length + 1 >= size) return;
  // With 1000 bytes in a buffer of 1024, 23 more fit and the last is kept for the NUL.
  if (n > size - 1 - length) n = size - 1 - length;
  std::memcpy(out + length, text, n);
  length += n;
  out[length] = '\0';
}

}  // namespace

turn_line& turn_line::add(const char* format, ...) {
  char text[raw_size];
  va_list arguments;
  va_start(arguments, format);
  const int n = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (n <= 0) return *this;
  // vsnprintf returns the length the whole text needed: for 1500, text holds only 1023 bytes.
  const size_t length =
      static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
  append(raw_, sizeof raw_, raw_length_, text, length);
  append(shown_, sizeof shown_, shown_length_, text, length);
  return *this;
}

turn_line& turn_line::quote(const char* text) {
  const size_t length = std::strlen(text);
  append(raw_, sizeof raw_, raw_length_, text, length);
  if (shown_length_ + 1 < sizeof shown_) {
    // Escaped straight into the free tail; the count added must leave out a NUL, or later pieces
    // would land behind it.
    shown_length_ += standard_error::shown_on_terminal(text, length, shown_ + shown_length_,
                                                       sizeof shown_ - shown_length_);
  }
  return *this;
}

}  // namespace quireset::turn
