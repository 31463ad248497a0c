#include "run/hint.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quireset {

void hint(run_state& s, const char* format, ...) {
  // Room for two full names and the words around them.
  char line[2 * name_size + 256];
  static constexpr char prefix[] = "quireset: ";
  std::memcpy(line, prefix, sizeof prefix);
  const size_t start = sizeof prefix - 1;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line + start, sizeof line - start - 1, format, arguments);
  va_end(arguments);
  const size_t length = std::strlen(line);
  line[length] = '\n';
  line[length + 1] = '\0';
  s.sys->notice(line);
}

}  // namespace quireset
