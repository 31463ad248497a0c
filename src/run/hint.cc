#include "run/hint.h"

#include <cstdarg>

namespace quireset {

void hint(run_state& s, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  s.sys->vsay(format, arguments);
  va_end(arguments);
}

}  // namespace quireset
