// The first pass: where every page of the input begins and ends.
#pragma once

#include "run/run_state.h"

namespace quireset {

// Fills page_table, page_count and slot_count from the input the job names
// (opened as input_file), closes it and prints the page count; the progress
// line follows the blocks read. An input that begins as a PDF does
// (pdf_start_in) is no text: the scan sets input_is_pdf, pdf_start,
// pdf_guessed and input_size (what its first read took) and returns, the
// input left open after those bytes. With pdf_declined set it is read as a
// text whatever it begins with. A failure's hints go to the failure record.
void scan_pages(run_context& r, const job& j, text_pages& p, output_files& f, failure_record& fr,
                progress_record& pr);

// Where a PDF's "%PDF-" stands in the first n bytes of an input, as a PDF
// reader finds it: at byte 0 (guessed false), or within the first
// pdf_search_size bytes behind nothing but blanks and line ends, a byte
// order mark, or one line of other bytes ended by a line end (guessed
// true). -1 for a text. A text that mentions "%PDF-" inside its first line
// stays a text.
constexpr size_t pdf_search_size = 1024;
long pdf_start_in(const uint8_t* bytes, size_t n, bool& guessed);

}  // namespace quireset
