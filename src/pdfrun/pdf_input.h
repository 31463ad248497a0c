// The PDF a run reads: the input taken whole, opened by the PDF module and
// checked, and at the end found to be what it was while every output was
// written from it.
#pragma once

#include "pdf/pdf_module.h"
#include "run/run_state.h"

namespace quireset {

// The most pages a PDF may have: the order counts its slots in 16 bits,
// and two-sided an even count takes one slot more.
constexpr long max_pdf_pages = 65534;

// The document as the module holds it, and what the library reads it
// through for as long as it does: the run, the open input, where its
// "%PDF-" stands and the progress line of the reading pass. While the
// outputs are written it gathers a read of the input that failed and the
// library's warnings (the first one's words).
struct pdf_input {
  const quireset_pdf_api* api;
  quireset_pdf_document* document;
  run_context* r;
  file_handle file;
  uint64_t start;
  progress_record* progress;
  bool source_failed;
  long warnings;
  char warning[512];
};

// Closes the document, if one is open, and forgets what its reads met.
void close_input_pdf(pdf_input& in);

// The input's size in input_size, the reading pass of the progress line
// begun. A file that can be read twice (the host tells its version) is
// read in place, where the library asks for its bytes; any other input is
// read to its end first, so that it is all in the host's spool, and opened
// again from its first byte.
void take_whole_input(run_context& r, const job& j, text_pages& p, output_files& f,
                      progress_record& progress);

// Opens the document of the input taken whole (the module loaded first),
// the library reading it through in. False for an input that only looked
// like a PDF (pdf_guessed) where the library finds none: it is a text.
// Any other failure ends the run, why on standard error.
bool open_input_pdf(run_context& r, const job& j, const text_pages& p, const output_files& f,
                    progress_record& progress, pdf_input& in);

// The document's page count, refused past what the order counts.
long page_count_of_document(run_context& r, const job& j, const pdf_input& in);

// The outputs hold what the input held all along only if it is the file it
// was (the same device, inode, size, modification and change times, and
// still under its name) and every read of it while they were written gave
// what was asked, without a warning from the library; else the run fails,
// the older outputs kept.
void check_input_kept(run_context& r, const job& j, const text_pages& p, const pdf_input& in);

}  // namespace quireset
