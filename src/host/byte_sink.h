// A place bytes go that is no file of the host's: a print job, say. The
// host buffers what the run writes to it like any output and hands it on
// here; what the place is, is its own code's business.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quireset {

class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // Takes bytes for the place the number stands for: n, or -1 when it
  // takes them not. After a failure nothing more is sent.
  virtual int64_t sink_write(int place, const uint8_t* bytes, size_t n) = 0;
  // The end of the place's bytes: true when it accepted them all.
  virtual bool sink_end(int place) = 0;
};

}  // namespace quireset
