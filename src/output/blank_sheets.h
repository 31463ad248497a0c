// The sheets a two-sided text takes, and the blank one an odd count asks
// for: the one rule that the leading blank sheet, the operator notes and
// the advice at the turn of the pile all follow.
#pragma once

#include "run/control_bytes.h"
#include "run/run_state.h"

namespace quireset {

// The leading blank sheet: a page with nothing on it, ejected.
inline constexpr uint8_t blank_sheet[] = {form_feed, carriage_return, line_feed};

// The number of pages that hold at least one byte: only the last page can
// be empty. A page without text makes no sheet, so the blank sheet goes by
// this count: the empty page after a final form feed would otherwise take
// the place of a sheet that is needed, or add one that is not.
int pages_with_text(const text_pages& s);

// With an odd number of pages of text side B has one page more than side
// A. A collating printer without a sheet feeder then begins side A with a
// blank sheet, whose back takes side B's last page; on any other printer
// the user keeps or adds the blank sheet, as the notes say.
bool blank_sheet_first(const job& s, int pages_of_text);

}  // namespace quireset
