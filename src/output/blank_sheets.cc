/*
 * Counts the pages with text and tests whether a blank sheet goes first.
 */
#include "output/blank_sheets.h"

namespace quireset {

int pages_with_text(const run_state& s) {
  // Equal offsets mean the last page is empty.
  const bool last_empty = s.page_table[s.page_count] == s.page_table[s.page_count - 1];
  return s.page_count - (last_empty ? 1 : 0);
}

bool blank_sheet_first(const run_state& s, int pages_of_text) {
  return pages_of_text % 2 == 1 && s.collating && !s.sheet_feeder;
}

}  // namespace quireset
