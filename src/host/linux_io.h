// The Linux host's reads and writes that carry on where a signal or a
// non-blocking descriptor stopped them; for linux_host's own files only.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace quireset::linux_io {

// Waits until fd is ready for the events: a descriptor that another
// program made non-blocking (standard input or output shared with it) is
// waited on here, as a blocking one would be waited on in the call itself.
inline bool wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    // Readiness, a hang-up or an error: the next call tells which.
    if (::poll(&p, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

inline bool try_again(int fd, short events) {
  return errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, events));
}

inline int64_t retry_read(int fd, uint8_t* buffer, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buffer, n);
    if (r >= 0 || !try_again(fd, POLLIN)) return r;
  }
}

inline int64_t retry_write(int fd, const void* bytes, size_t n) {
  for (;;) {
    ssize_t w = ::write(fd, bytes, n);
    if (w >= 0 || !try_again(fd, POLLOUT)) return w;
  }
}

}  // namespace quireset::linux_io
