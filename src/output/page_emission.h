// One page for one output slot: read again from the input, its end edited
// where the printing order needs it, written single or double spaced.
#pragma once

#include "host/host.h"
#include "run/run_state.h"

namespace quireset {

// The most page bytes page_buffer takes at once, leaving room for the
// group FF CR LF.
constexpr int page_piece_size = page_buffer_size - 3;

// Pages at least this long go from file to file inside the host where it
// can; shorter ones are read straight into the output's buffer, which costs
// less here than one copy call per page.
constexpr int64_t copy_threshold = 1 << 20;

void emit_page(run_state& s, uint16_t page, file_handle destination);
void write_page(run_state& s, file_handle destination);
void write_double_spaced(run_state& s, file_handle destination);

}  // namespace quireset
