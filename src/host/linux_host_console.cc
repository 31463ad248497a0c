// The Linux host's console side: standard output and input, standard
// error, the status line, the terminal facts, the clock and the exit.
#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/linux_host.h"
#include "host/linux_io.h"
#include "host/signals.h"
#include "host/standard_error.h"

namespace quireset {

namespace {

// Whether the status line is up, for the restore step that clears it when
// a signal ends the process.
volatile sig_atomic_t line_up = 0;

void clear_line_on_signal(signals::moment when) {
  if (when != signals::moment::ending || line_up == 0) return;
  line_up = 0;
  standard_error::put(standard_error::process(), "\r\x1b[K", 4);
}

constexpr signals::restore_step clear_line{clear_line_on_signal, nullptr};

}  // namespace

int64_t linux_host::sys_console_write(const char* bytes, size_t n) {
  files_may_have_changed();
  if (stdout_closed_) {
    errno = EBADF;  // what a write to the closed descriptor would have met
    return -1;
  }
  for (;;) {
    const ssize_t w = ::write(STDOUT_FILENO, bytes, n);
    if (w > 0) return w;
    if (w == 0) {
      errno = EIO;  // no progress on a write of something
      return -1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return sys_console_again;
    if (errno != EINTR) return -1;
  }
}

bool linux_host::sys_console_wait() {
  return linux_io::wait_for(STDOUT_FILENO, POLLOUT);
}

void linux_host::sys_error_write(const char* bytes, size_t n) {
  standard_error::process().error_bytes(bytes, n);
}

int64_t linux_host::sys_console_read(uint8_t* buffer, size_t n) {
  return linux_io::retry_read(STDIN_FILENO, buffer, n);
}

void linux_host::sys_exit(int status) {
  // The one way out of a run: what the parts registered to give back at
  // the end (the alternate screen) goes back here, then the process exits.
  signals::exit_steps();
  std::exit(status);
}

bool linux_host::sys_is_terminal(stream which) {
  if (which == stream::error) return standard_error::is_terminal();
  return ::isatty(which == stream::input ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

void linux_host::sys_status_line(bool up) {
  line_up = up ? 1 : 0;
  signals::set_restore(signals::place::status_line, up ? &clear_line : nullptr);
}

int linux_host::sys_notice_columns() {
  return standard_error::columns();
}

uint64_t linux_host::sys_clock_ms() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

bool linux_host::sys_full_path(const char* name, char* out, size_t size) {
  // realpath writes up to PATH_MAX bytes into a buffer it is given, and
  // allocates nothing then.
  char resolved[PATH_MAX];
  if (::realpath(name, resolved) == nullptr) return false;
  const size_t length = std::strlen(resolved);
  if (length + 1 > size) return false;
  std::memcpy(out, resolved, length + 1);
  return true;
}

const char* linux_host::sys_reason() {
  return std::strerror(errno);
}

}  // namespace quireset
