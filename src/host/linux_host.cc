#include "host/linux_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/linux_io.h"
#include "host/signals.h"
#include "host/standard_error.h"

namespace quireset {

using linux_io::retry_read;
using linux_io::retry_write;

namespace {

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
  // One call asks after all three: poll marks a closed descriptor POLLNVAL.
  pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  int asked = ::poll(standard, 3, 0);
  while (asked < 0 && (errno == EINTR || errno == EAGAIN))
    asked = ::poll(standard, 3, 0);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // Without poll's answer, each is asked on its own.
    const bool closed = asked >= 0 ? (standard[fd].revents & POLLNVAL) != 0
                                   : ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    if (!closed) continue;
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
  // interrupts it. At the first ring the user is told, once, the timer is
  // given back as it was and the alarm no longer wanted, and the open waits
  // on.
  signals::want_alarm(true);
  itimerval previous_timer{};
  const itimerval every_second{{1, 0}, {1, 0}};
  const uint64_t started = sys_clock_ms();
  ::setitimer(ITIMER_REAL, &every_second, &previous_timer);
  bool timed = true;
  int fd = -1;
  for (;;) {
    fd = ::open(name, flags, 0666);
    if (fd >= 0 || errno != EINTR) break;
    if (timed && signals::alarm_rang()) {
      timed = false;
      restore_timer(previous_timer, sys_clock_ms() - started);
      signals::want_alarm(false);
      say("waiting for a program to %s the FIFO %s", waiting_for, name);
    }
  }
  if (timed) {
    const int open_errno = errno;
    restore_timer(previous_timer, sys_clock_ms() - started);
    signals::want_alarm(false);
    errno = open_errno;
  }
  return fd;
}

bool linux_host::stat_of(int fd, bool times_too, struct stat& st) {
  known_stat* room = nullptr;
  for (known_stat& k : known_) {
    if (k.fd == fd) {
      if (!times_too || k.fresh) {
        st = k.st;
        return true;
      }
      room = &k;
      break;
    }
    if (k.fd < 0 && room == nullptr) room = &k;
  }
  if (::fstat(fd, &st) != 0) return false;
  if (room != nullptr) *room = {fd, true, st};
  return true;
}

void linux_host::forget_stat(int fd) {
  for (known_stat& k : known_)
    if (k.fd == fd) k.fd = -1;
}

void linux_host::files_may_have_changed() {
  for (known_stat& k : known_)
    k.fresh = false;
}

int linux_host::sys_open_read(const char* name) {
  return open_telling_waits(name, O_RDONLY | O_CLOEXEC | O_NOCTTY, "write to");
}

int linux_host::sys_open_write(const char* name) {
  // No O_TRUNC: an existing file is overwritten in place, and its old tail
  // is cut only once the run has succeeded (sys_cut).
  files_may_have_changed();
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
  files_may_have_changed();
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
  if (!stat_of(fd, false, st)) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode);
}

int64_t linux_host::sys_read(int fd, uint8_t* buffer, size_t n) {
  return retry_read(fd, buffer, n);
}

int64_t linux_host::sys_write(int fd, const uint8_t* bytes, size_t n) {
  files_may_have_changed();
  return retry_write(fd, bytes, n);
}

bool linux_host::sys_seek(int fd, uint64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

int64_t linux_host::sys_copy_range(int fd_in, uint64_t offset, int fd_out, size_t n) {
  files_may_have_changed();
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
        // EIO, ENOSPC and the rest may be either end's.
        return sys_copy_failed;
    }
  }
}

namespace {

// The outputs with room set aside past their end (each as its descriptor
// + 1; 0 for none), for the step that lets the room go when a signal ends
// the process: otherwise the close does.
volatile sig_atomic_t reserved_outputs[host::max_files] = {};

// Cut at its own length, a file loses only the blocks past its end.
void release_room(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  while (::ftruncate(fd, st.st_size) != 0 && errno == EINTR) {
  }
}

void release_room_on_signal(signals::moment when) {
  if (when != signals::moment::ending) return;
  for (const sig_atomic_t output : reserved_outputs) {
    if (output != 0) release_room(output - 1);
  }
}

constexpr signals::restore_step reserved_step{release_room_on_signal, nullptr};

void note_reserved(int fd) {
  for (volatile sig_atomic_t& output : reserved_outputs) {
    if (output != 0) continue;
    output = fd + 1;
    signals::set_restore(signals::place::reserved, &reserved_step);
    return;
  }
}

void forget_reserved(int fd) {
  for (volatile sig_atomic_t& output : reserved_outputs) {
    if (output == fd + 1) output = 0;
  }
}

}  // namespace

bool linux_host::sys_reserve(int fd, uint64_t offset, uint64_t size) {
  struct stat st {};
  if (!stat_of(fd, true, st) || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) != offset) {
    return false;
  }
  // The blocks come unwritten and past the end (the length stays as it
  // is): the writes fill them instead of reserving room for each.
  for (;;) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(size - offset)) == 0) {
      note_reserved(fd);
      return true;
    }
    if (errno != EINTR) break;
  }
  // A disk that ran full part of the way keeps what it had set aside.
  release_room(fd);
  return false;
}

void linux_host::sys_release(int fd) {
  forget_reserved(fd);
  release_room(fd);
}

bool linux_host::sys_close(int fd) {
  forget_stat(fd);
  forget_reserved(fd);
  return ::close(fd) == 0 || errno == EINTR;
}

bool linux_host::sys_identity(int fd, file_identity& id) {
  struct stat st {};
  if (!stat_of(fd, false, st)) return false;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), S_ISREG(st.st_mode)};
  return true;
}

bool linux_host::sys_standard_identity(standard_stream which, file_identity& id) {
  const int fd = which == standard_stream::output  ? STDOUT_FILENO
                 : which == standard_stream::error ? STDERR_FILENO
                                                   : STDIN_FILENO;
  return sys_identity(fd, id);
}

bool linux_host::sys_name_identity(const char* name, file_identity& id) {
  struct stat st {};
  if (::stat(name, &st) != 0) return false;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), S_ISREG(st.st_mode)};
  return true;
}

bool linux_host::sys_name_is_terminal(const char* name) {
  struct stat st {};
  if (::stat(name, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // Opened without waiting for a line's carrier and without becoming the
  // controlling terminal: only asked, nothing written.
  const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool terminal = ::isatty(fd) == 1;
  ::close(fd);
  return terminal;
}

bool linux_host::sys_remove(const char* name) {
  files_may_have_changed();
  return ::unlink(name) == 0;
}

bool linux_host::sys_version(int fd, file_version& v) {
  struct stat st {};
  if (!stat_of(fd, true, st)) return false;
  v = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
       static_cast<uint64_t>(st.st_size),
       static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
       static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  return true;
}

host::sys_lock_result linux_host::sys_lock(int fd) {
  struct stat st {};
  if (!stat_of(fd, false, st)) return sys_lock_result::failed;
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
  // The size as it is now; the cut changes it.
  struct stat st {};
  if (!stat_of(fd, true, st)) return cut_result::failed;
  files_may_have_changed();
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

}  // namespace quireset
