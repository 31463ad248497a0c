// What the host tells one who draws on the terminal behind the console.
#pragma once

#include <cstddef>

namespace quireset {

// One who draws on the terminal behind the console and has to know what else
// reaches it. Told of every console byte before it is buffered (its own
// included), before and after every flush, and of every line read.
class console_watch {
 public:
  virtual ~console_watch() = default;
  virtual void console_coming(const char* bytes, size_t n) = 0;
  virtual void console_flushing() = 0;
  virtual void console_flushed() = 0;
  // A line ended by a line feed was read: its first stored bytes are in
  // line, length is the whole line's (more when the line was cut).
  virtual void console_line_read(const char* line, size_t stored, size_t length) = 0;
};

}  // namespace quireset
