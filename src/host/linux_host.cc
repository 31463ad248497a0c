#include "host/linux_host.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace quireset {

namespace {

// Waits until fd is ready for the events: a descriptor that another
// program made non-blocking (standard input or output shared with it) is
// waited on here, as a blocking one would be waited on in the call itself.
bool wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    // Readiness, a hang-up or an error: the next call tells which.
    if (::poll(&p, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool try_again(int fd, short events) {
  return errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, events));
}

int64_t retry_read(int fd, uint8_t* buffer, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buffer, n);
    if (r >= 0 || !try_again(fd, POLLIN)) return r;
  }
}

int64_t retry_write(int fd, const void* bytes, size_t n) {
  for (;;) {
    ssize_t w = ::write(fd, bytes, n);
    if (w >= 0 || !try_again(fd, POLLOUT)) return w;
  }
}

volatile sig_atomic_t open_timer_rang = 0;

extern "C" void note_open_timer(int) {
  open_timer_rang = 1;  // and the open it interrupts returns EINTR
}

// Sets the timer back as it was before a wait of waited_ms, what was left
// of it shortened by the wait: an alarm the process had set still rings in
// time.
void restore_timer(const itimerval& before, uint64_t waited_ms) {
  itimerval again = before;
  if (before.it_value.tv_sec != 0 || before.it_value.tv_usec != 0) {
    const uint64_t left_us = static_cast<uint64_t>(before.it_value.tv_sec) * 1000000 +
                             static_cast<uint64_t>(before.it_value.tv_usec);
    const uint64_t waited_us = waited_ms * 1000;
    const uint64_t now_left = left_us > waited_us ? left_us - waited_us : 1;  // ring at once
    again.it_value.tv_sec = static_cast<time_t>(now_left / 1000000);
    again.it_value.tv_usec = static_cast<suseconds_t>(now_left % 1000000);
  }
  ::setitimer(ITIMER_REAL, &again, nullptr);
}

// The signals that end a run with the status line up: while it is, their
// handler clears it and raises the signal again with the action it had.
constexpr int line_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int line_signal_count = sizeof line_signals / sizeof line_signals[0];
struct sigaction line_saved[line_signal_count];
volatile sig_atomic_t line_hooked[line_signal_count] = {};
volatile sig_atomic_t line_up = 0;

extern "C" void clear_line_on_signal(int signal_number) {
  // Only async-signal-safe calls. The signal raised again is blocked until
  // the handler returns, and then acts as it would have without it.
  const int saved_errno = errno;
  if (line_up != 0) {
    line_up = 0;
    [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, "\r\x1b[K", 4);
  }
  for (int i = 0; i < line_signal_count; ++i) {
    if (line_signals[i] == signal_number && line_hooked[i] != 0) {
      ::sigaction(signal_number, &line_saved[i], nullptr);
      line_hooked[i] = 0;
    }
  }
  ::raise(signal_number);
  errno = saved_errno;
}

const char* spool_folder() {
  const char* dir = std::getenv("TMPDIR");
  return dir == nullptr || *dir == '\0' ? "/tmp" : dir;
}

}  // namespace

const char* device_path(device_kind kind) {
  switch (kind) {
    case device_kind::printer:
      return "/dev/lp0";
    case device_kind::aux:
      return "/dev/ttyS0";
    case device_kind::null:
      return "/dev/null";
    case device_kind::console:
    case device_kind::none:
      break;
  }
  return nullptr;
}

void linux_host::claim_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is the one just found closed.
    const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (null != fd && null >= 0) ::close(null);
    if (fd == STDOUT_FILENO) stdout_closed_ = true;
  }
}

int linux_host::open_telling_waits(const char* name, int flags, const char* waiting_for) {
  struct stat st {};
  if (::stat(name, &st) != 0 || !S_ISFIFO(st.st_mode)) return ::open(name, flags, 0666);
  // The open of a FIFO waits for a program at its other end. A timer that
  // rings every second (the first ring may come before the open waits)
  // interrupts it, its action not restarting calls. At the first ring the
  // user is told, once, the timer and the alarm action are given back as
  // they were, and the open waits on.
  struct sigaction ring {};
  ring.sa_handler = note_open_timer;
  sigemptyset(&ring.sa_mask);
  ring.sa_flags = 0;
  struct sigaction previous_action {};
  if (::sigaction(SIGALRM, &ring, &previous_action) != 0) return ::open(name, flags, 0666);
  itimerval previous_timer{};
  const itimerval every_second{{1, 0}, {1, 0}};
  const uint64_t started = sys_clock_ms();
  open_timer_rang = 0;
  ::setitimer(ITIMER_REAL, &every_second, &previous_timer);
  bool timed = true;
  int fd = -1;
  for (;;) {
    fd = ::open(name, flags, 0666);
    if (fd >= 0 || errno != EINTR) break;
    if (timed && open_timer_rang != 0) {
      timed = false;
      restore_timer(previous_timer, sys_clock_ms() - started);
      ::sigaction(SIGALRM, &previous_action, nullptr);
      char line[4200];
      std::snprintf(line, sizeof line, "quireset: waiting for a program to %s the FIFO %s\n",
                    waiting_for, name);
      notice(line);
    }
  }
  if (timed) {
    const int open_errno = errno;
    restore_timer(previous_timer, sys_clock_ms() - started);
    ::sigaction(SIGALRM, &previous_action, nullptr);
    errno = open_errno;
  }
  return fd;
}

int linux_host::sys_open_read(const char* name) {
  return open_telling_waits(name, O_RDONLY | O_CLOEXEC | O_NOCTTY, "write to");
}

int linux_host::sys_open_write(const char* name) {
  // No O_TRUNC: an existing file is overwritten in place, and its old tail
  // is cut only once the run has succeeded (sys_cut).
  return open_telling_waits(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, "read from");
}

int linux_host::sys_open_device(device_kind kind, bool for_writing) {
  if (kind == device_kind::console) return for_writing ? ::dup(STDOUT_FILENO) : ::dup(STDIN_FILENO);
  const char* path = device_path(kind);
  if (path == nullptr) return -1;
  // A serial line without carrier would block the open itself: open without
  // waiting, then do the transfers in the ordinary blocking way.
  int fd = ::open(path, (for_writing ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int linux_host::sys_open_spool() {
  const char* dir = spool_folder();
  int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without O_TMPFILE: a private name, unlinked at once.
  char path[4096];
  size_t len = std::strlen(dir);
  if (len + 20 >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(path, dir, len);
  std::memcpy(path + len, "/quireset-XXXXXX", 17);
  fd = ::mkostemp(path, O_CLOEXEC);
  if (fd >= 0) ::unlink(path);
  return fd;
}

const char* linux_host::sys_spool_folder() {
  return spool_folder();
}

bool linux_host::sys_is_stream(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode);
}

int64_t linux_host::sys_read(int fd, uint8_t* buffer, size_t n) {
  return retry_read(fd, buffer, n);
}

int64_t linux_host::sys_write(int fd, const uint8_t* bytes, size_t n) {
  return retry_write(fd, bytes, n);
}

bool linux_host::sys_seek(int fd, uint64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

int64_t linux_host::sys_copy_range(int fd_in, uint64_t offset, int fd_out, size_t n) {
  loff_t from = static_cast<loff_t>(offset);
  for (;;) {
    ssize_t r = ::copy_file_range(fd_in, &from, fd_out, nullptr, n, 0);
    if (r >= 0) return r;
    switch (errno) {
      case EINTR:
        continue;
      // Kernels or file systems that cannot copy these two files: the bytes
      // go through read and write instead.
      case EXDEV:
      case EINVAL:
      case ENOSYS:
      case EOPNOTSUPP:
      case EBADF:
      case ETXTBSY:
      case EPERM:
      case EACCES:
        return sys_copy_unsupported;
      default:
        // EIO, ENOSPC and the rest may be either side's.
        return sys_copy_failed;
    }
  }
}

bool linux_host::sys_close(int fd) {
  return ::close(fd) == 0 || errno == EINTR;
}

bool linux_host::sys_identity(int fd, file_identity& id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), S_ISREG(st.st_mode)};
  return true;
}

bool linux_host::sys_standard_identity(standard_stream which, file_identity& id) {
  return sys_identity(which == standard_stream::output ? STDOUT_FILENO : STDIN_FILENO, id);
}

bool linux_host::sys_name_identity(const char* name, file_identity& id) {
  struct stat st {};
  if (::stat(name, &st) != 0) return false;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), S_ISREG(st.st_mode)};
  return true;
}

bool linux_host::sys_remove(const char* name) {
  return ::unlink(name) == 0;
}

bool linux_host::sys_version(int fd, file_version& v) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  v = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
       static_cast<uint64_t>(st.st_size),
       static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  return true;
}

host::sys_lock_result linux_host::sys_lock(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return sys_lock_result::failed;
  // A FIFO or a device reached by its path has no bytes of its own that
  // two writers could mix.
  if (!S_ISREG(st.st_mode)) return sys_lock_result::not_a_file;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return sys_lock_result::locked;
    if (errno == EWOULDBLOCK) return sys_lock_result::taken;
    if (errno != EINTR) return sys_lock_result::failed;
  }
}

host::cut_result linux_host::sys_cut(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return cut_result::failed;
  // FIFOs, devices and sockets hold no bytes of their own to cut.
  if (!S_ISREG(st.st_mode)) return cut_result::cannot_cut;
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end < 0) return cut_result::failed;
  if (st.st_size <= end) return cut_result::cut;  // nothing old behind the new bytes
  for (;;) {
    if (::ftruncate(fd, end) == 0) return cut_result::cut;
    if (errno != EINTR) return cut_result::failed;
  }
}

int64_t linux_host::sys_console_write(const char* bytes, size_t n) {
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
  return wait_for(STDOUT_FILENO, POLLOUT);
}

void linux_host::sys_error_write(const char* bytes, size_t n) {
  while (n > 0) {
    const int64_t w = retry_write(STDERR_FILENO, bytes, n);
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
}

int64_t linux_host::sys_console_read(uint8_t* buffer, size_t n) {
  return retry_read(STDIN_FILENO, buffer, n);
}

void linux_host::sys_exit(int status) {
  std::exit(status);
}

bool linux_host::sys_is_terminal(stream which) {
  const int fd = which == stream::input    ? STDIN_FILENO
                 : which == stream::output ? STDOUT_FILENO
                                           : STDERR_FILENO;
  return ::isatty(fd) == 1;
}

void linux_host::sys_status_line(bool up) {
  if (up) {
    for (int i = 0; i < line_signal_count; ++i) {
      if (line_hooked[i] != 0) continue;
      struct sigaction before {};
      // A signal the user's shell has us ignore stays ignored.
      if (::sigaction(line_signals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
        continue;
      }
      struct sigaction clear {};
      clear.sa_handler = clear_line_on_signal;
      sigemptyset(&clear.sa_mask);
      for (const int other : line_signals)
        sigaddset(&clear.sa_mask, other);
      line_saved[i] = before;
      line_hooked[i] = ::sigaction(line_signals[i], &clear, nullptr) == 0;
    }
    line_up = 1;
    return;
  }
  line_up = 0;
  // The actions go back as they were, unless someone has put his own in
  // since (the guided print's wait, say): he keeps this handler to give
  // back, which then only passes the signal on.
  for (int i = 0; i < line_signal_count; ++i) {
    if (line_hooked[i] == 0) continue;
    struct sigaction now {};
    if (::sigaction(line_signals[i], nullptr, &now) != 0 ||
        now.sa_handler != clear_line_on_signal) {
      continue;
    }
    ::sigaction(line_signals[i], &line_saved[i], nullptr);
    line_hooked[i] = 0;
  }
}

int linux_host::sys_notice_columns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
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
