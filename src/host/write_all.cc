/*
 * Repeats write until the count is spent, moving past what each call took.
 */
#include "host/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quireset {

bool write_all(int fd, const void* bytes, size_t n) {
  const auto* p = static_cast<const char*>(bytes);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      // Waits without a time limit. An error poll reports on the descriptor also leads back to
      // write, whose own result then decides.
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return false;
  }
  return true;
}

bool write_all(int fd, const char* text) {
  return write_all(fd, text, std::strlen(text));
}

}  // namespace quireset
