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
// terminal itself.
void progress_begin(run_state& s, progress_pass pass);
void progress_update(run_state& s);

// After each block the scan has read: pages found and byte_offset so far.
inline void progress_block(run_state& s) {
  if (s.progress_on) progress_update(s);
}

// After bytes of a PDF read (reading_document) or written
// (writing_document), and pages written by now.
inline void progress_bytes(run_state& s, uint64_t bytes) {
  if (!s.progress_on) return;
  s.progress_bytes += bytes;
  progress_update(s);
}

// After each page written: page_bytes is the page's length.
inline void progress_page(run_state& s) {
  if (!s.progress_on) return;
  ++s.progress_pages;
  if (s.page_bytes > 0) s.progress_bytes += static_cast<uint64_t>(s.page_bytes);
  progress_update(s);
}

}  // namespace quireset
