// Writing every byte to a descriptor, the one loop for it.
#pragma once

#include <cstddef>

namespace quireset {

// Writes the n bytes to fd, all of them: a short write is carried on from
// where it stopped, a write that a signal interrupted (EINTR) is made again,
// and a descriptor that another program made non-blocking is waited for
// (poll) while it is full. True when every byte went; false at the first
// other failure, or a write that takes nothing, with what went before it
// written. Only write and poll: safe in a signal handler.
bool write_all(int fd, const void* bytes, size_t n);
// The same for a NUL-terminated text, without its terminator.
bool write_all(int fd, const char* text);

}  // namespace quireset
