// The run of a PDF: the same page order as a text of as many pages, the
// pages carried over as the document holds them.
#pragma once

#include "run/run_state.h"

namespace quireset {

// Goes on from a scan that found a PDF (input_is_pdf, the input open after
// its first block) to the end of the run: the document read whole and
// checked before any output is opened, the page count and the notes as for
// a text of as many pages, each output a PDF of the pages the text route
// would put there, in its order, a blank page where it has an empty one.
// Returns true once the outputs are written (two-sided to the printer, the
// two jobs are in and the turn of the pile comes next); a failure ends the
// run. Returns false for an input that only looked like a PDF (bytes ahead
// of its "%PDF-") and is none: it has been scanned as a text since, and the
// text's run goes on. The job is only read: a booklet for a printer that
// does not print both sides flipped on the short edge itself goes in the
// two passes of /Q /B all the same.
bool run_pdf(run_context& r, const job& j, const entry_buffers& e, text_pages& p, output_files& f,
             order_cursor& o, failure_record& fr, progress_record& progress);

}  // namespace quireset
