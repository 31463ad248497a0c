// One page for one output slot, read again from the input and written to
// the slot's destination.
//
// A page's emission writes, in this order: the page's bytes as the input
// holds them; then the edits of its end that the printing order needs:
//   - an eject, FF CR LF, after every page when a page length is set, and
//     after the text's last page where it is the first page of its file
//     (slot 0 single sided for a non collating printer; slot 0 two-sided
//     for a non collating printer with an odd page count; slot 1 two-sided
//     for a collating printer without a sheet feeder with an even count);
//   - in two-sided output, on the last two slots (the last page of each
//     file), a final form feed made a blank, so that the file does
//     not eject one more sheet; a page that got an eject ends in LF instead.
// Double spaced, each line of that (up to and including its LF or FF, and a
// last line without either) is written after a CR LF.
//
// How the bytes go (copied inside the host, read straight into the output's
// buffer, or through piece_buffer in pieces) changes none of them. Every
// failure ends the run through fail_run: the seek, the page's read (also
// when the input is shorter than the scan found it), or any write.
#pragma once

#include "host/host.h"
#include "run/run_state.h"

namespace quireset {

// The most page bytes piece_buffer takes at once, leaving room for the
// eject FF CR LF.
constexpr int page_piece_size = page_buffer_size - 3;

// Pages at least this long go from file to file inside the host where it
// can; shorter ones are read straight into the output's buffer, which costs
// less here than one copy call per page.
constexpr int64_t copy_threshold = 1 << 20;

// Positions the input at the start of the slot's page (for every slot, an
// empty page included), then writes the page with the edits the plan gave
// its slot; an empty page writes nothing. The page comes from the text's
// index and its input_file, and goes through e.
void emit_page(run_context& r, const job& j, const text_pages& t, const output_files& f,
               emission& e, const plan_slot& slot, file_handle destination);

// Writes the first page_fill bytes of piece_buffer, single or double spaced.
void write_page(run_context& r, const job& j, emission& e, file_handle destination);

// Writes the first page_fill bytes of piece_buffer with a CR LF ahead of
// each line. A piece that ends inside a line leaves mid_line set, and the
// next piece goes on with that line without a CR LF of its own.
void write_double_spaced(run_context& r, emission& e, file_handle destination);

}  // namespace quireset
