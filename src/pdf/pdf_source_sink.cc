// The source's reads a block at a time, the writer's pieces gathered into
// larger writes to the sink.
#include "pdf/pdf_source_sink.h"

#include <qpdf/InputSource.hh>

#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "pdf/pdf_parts.h"

namespace quireset::pdf {

namespace {

constexpr qpdf_offset_t farthest = std::numeric_limits<qpdf_offset_t>::max();

// a + b, or the farthest position where the sum would not fit; a is a
// position (not negative).
qpdf_offset_t position_plus(qpdf_offset_t a, qpdf_offset_t b) {
  qpdf_offset_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? farthest : -1;
  return sum;
}

}  // namespace

source_input::source_input(const quireset_pdf_source& source, uint64_t& failures)
    : source_(source),
      size_(source.size > static_cast<uint64_t>(farthest)
                ? farthest
                : static_cast<qpdf_offset_t>(source.size)),
      failures_(failures) {}

qpdf_offset_t source_input::findAndSkipNextEOL() {
  if (at_ >= size_) {
    last_offset = at_ = size_;
    return size_;
  }
  char c = 0;
  while (at_ < size_) {
    c = byte_at(at_);
    if (c == '\r' || c == '\n') break;
    ++at_;
  }
  if (at_ >= size_) return at_;
  const qpdf_offset_t eol = at_++;
  while (at_ < size_) {
    c = byte_at(at_);
    if (c != '\r' && c != '\n') break;
    ++at_;
  }
  return eol;
}

void source_input::seek(qpdf_offset_t offset, int whence) {
  qpdf_offset_t to = offset;
  if (whence == SEEK_END) to = position_plus(size_, offset);
  if (whence == SEEK_CUR) to = position_plus(at_, offset);
  if (to < 0) throw std::runtime_error("a position before the start of the file");
  at_ = to;
}

size_t source_input::read(char* buffer, size_t length) {
  last_offset = at_;
  size_t done = 0;
  while (done < length && at_ < size_) {
    // A long read outside the block in memory (stream data, mostly) goes
    // straight into the caller's buffer: no copy, and no more bytes read
    // than asked for.
    const bool in_memory =
        block_fill_ > 0 && at_ >= block_start_ && at_ - block_start_ < block_fill_;
    if (!in_memory && length - done >= direct_read) {
      size_t part = length - done;
      if (static_cast<qpdf_offset_t>(part) > size_ - at_) part = static_cast<size_t>(size_ - at_);
      if (source_.read_at(source_.context, static_cast<uint64_t>(at_),
                          reinterpret_cast<uint8_t*>(buffer + done), part) != 0) {
        ++failures_;
        throw source_failed();
      }
      done += part;
      at_ += static_cast<qpdf_offset_t>(part);
      continue;
    }
    load(at_);
    const qpdf_offset_t in_block = at_ - block_start_;
    size_t part = static_cast<size_t>(block_fill_ - in_block);
    if (part > length - done) part = length - done;
    std::memcpy(buffer + done, block_.data() + in_block, part);
    done += part;
    at_ += static_cast<qpdf_offset_t>(part);  // at most size_
  }
  return done;
}

char source_input::byte_at(qpdf_offset_t offset) {
  load(offset);
  return block_[static_cast<size_t>(offset - block_start_)];
}

// Makes the block that holds offset (< size_) the one in memory.
void source_input::load(qpdf_offset_t offset) {
  if (block_fill_ > 0 && offset >= block_start_ && offset - block_start_ < block_fill_) return;
  const qpdf_offset_t start = offset - offset % block_size;
  qpdf_offset_t fill = size_ - start;
  if (fill > block_size) fill = block_size;
  block_fill_ = 0;
  if (source_.read_at(source_.context, static_cast<uint64_t>(start),
                      reinterpret_cast<uint8_t*>(block_.data()), static_cast<size_t>(fill)) != 0) {
    ++failures_;
    throw source_failed();
  }
  bytes_read_ += static_cast<uint64_t>(fill);
  block_start_ = start;
  block_fill_ = fill;
}

sink_pipeline::sink_pipeline(const quireset_pdf_sink& sink)
    : Pipeline("output", nullptr), sink_(sink) {
  held_.reserve(held_size);
}

void sink_pipeline::write(unsigned char const* data, size_t len) {
  if (len > held_size - held_.size()) send();
  if (len >= held_size) {
    put(data, len);
    return;
  }
  held_.insert(held_.end(), data, data + len);
}

void sink_pipeline::send() {
  if (held_.empty()) return;
  put(held_.data(), held_.size());
  held_.clear();
}

void sink_pipeline::put(const unsigned char* data, size_t len) {
  if (sink_.write(sink_.context, data, len) != 0) throw sink_failed();
}

}  // namespace quireset::pdf
