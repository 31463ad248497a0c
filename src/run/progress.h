// The progress line: on a run that goes on for more than a second, with
// standard error a terminal, one line there updated in place with the pass,
// the pages and bytes done and the rate. Whether a pass may show it is
// decided once, at its start; after that each block the scan reads and each
// page written costs one test of a flag, and a reading of the clock only
// while the line may be shown.
#pragma once

#include "run/run_state.h"

namespace quireset {

// A PDF's run has passes of its own: the document read (and every page of
// it checked), then its outputs written, the pages counted as the PDF
// writer reports them.
enum class progress_pass : uint8_t {
  finding_pages = 1,
  writing_pages = 2,
  reading_document = 3,
  writing_document = 4
};

// Starts a pass. Nothing is shown when standard error is not a terminal,
// while the text is typed at the keyboard, or while the pages go to the
// terminal itself. A writing pass counts to total_pages (and a text's to
// total_bytes of text).
void progress_begin(run_context& r, const job& j, progress_record& p, progress_pass pass,
                    uint32_t total_pages = 0, uint64_t total_bytes = 0);
void progress_update(run_context& r, progress_record& p);

// After each block the scan has read: pages found and bytes scanned so far.
inline void progress_block(run_context& r, progress_record& p, uint16_t pages, uint64_t bytes) {
  if (!p.progress_on) return;
  p.progress_pages = pages;
  p.progress_bytes = bytes;
  progress_update(r, p);
}

// After bytes of a PDF read (reading_document) or written
// (writing_document), and pages written by now.
inline void progress_bytes(run_context& r, progress_record& p, uint64_t bytes) {
  if (!p.progress_on) return;
  p.progress_bytes += bytes;
  progress_update(r, p);
}

// After each page of a text written, page_bytes its length.
inline void progress_page(run_context& r, progress_record& p, int64_t page_bytes) {
  if (!p.progress_on) return;
  ++p.progress_pages;
  if (page_bytes > 0) p.progress_bytes += static_cast<uint64_t>(page_bytes);
  progress_update(r, p);
}

}  // namespace quireset
