// The first pass: where every page of the input begins and ends.
#pragma once

#include "run/run_state.h"

namespace quireset {

// Fills page_table, page_count and slot_count from the input, closes it and
// prints the page count. An input that begins as a PDF does (is_pdf_start)
// is no text: the scan sets input_is_pdf and input_size (what its first
// read took) and returns, the input left open after those bytes.
void scan_pages(run_state& s);

// Whether the first bytes of an input are a PDF's: "%PDF-".
bool is_pdf_start(const uint8_t* bytes, size_t n);

}  // namespace quireset
