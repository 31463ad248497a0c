// The module's way to the program's bytes: the document read through the
// source, an output written through the sink.
#pragma once

#include <qpdf/Types.h>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "pdf/pdf_module.h"

namespace quireset::pdf {

// The document's bytes through the source's reads, a block at a time. A
// position may be set anywhere at or after the start, past the end too
// (offsets the document gives are the document's to get wrong: sums that
// would overflow stop at the largest position); reading there gives
// nothing.
class source_input final : public InputSource {
 public:
  // Each read of the source that fails is counted in failures.
  source_input(const quireset_pdf_source& source, uint64_t& failures);

  qpdf_offset_t findAndSkipNextEOL() override;
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return at_; }
  void seek(qpdf_offset_t offset, int whence) override;
  void rewind() override { at_ = 0; }
  size_t read(char* buffer, size_t length) override;
  void unreadCh(char) override {
    if (at_ > 0) --at_;
  }
  // The bytes the source was asked for so far.
  uint64_t bytes_read() const { return bytes_read_; }

 private:
  static constexpr qpdf_offset_t block_size = 16 * 1024;
  static constexpr size_t direct_read = 4 * 1024;

  char byte_at(qpdf_offset_t offset);
  void load(qpdf_offset_t offset);

  quireset_pdf_source source_;
  qpdf_offset_t size_;
  qpdf_offset_t at_ = 0;
  std::vector<char> block_ = std::vector<char>(block_size);
  qpdf_offset_t block_start_ = 0;
  qpdf_offset_t block_fill_ = 0;
  uint64_t bytes_read_ = 0;
  uint64_t& failures_;
  std::string name_ = "the document";
};

// The writer's many small pieces gathered into larger writes to the sink.
class sink_pipeline final : public Pipeline {
 public:
  explicit sink_pipeline(const quireset_pdf_sink& sink);
  void write(unsigned char const* data, size_t len) override;
  void finish() override { send(); }

 private:
  static constexpr size_t held_size = 64 * 1024;
  void send();
  void put(const unsigned char* data, size_t len);
  quireset_pdf_sink sink_;
  std::vector<unsigned char> held_;
};

}  // namespace quireset::pdf
