#include "output/blank_sheets.h"

#include <cassert>

namespace quireset {

int pages_with_text(const text_pages& s) {
  // A text's page index: a PDF's page count may be larger than it holds.
  assert(s.page_count >= 1 && s.page_count < page_table_size);
  const bool last_empty = s.page_table[s.page_count] == s.page_table[s.page_count - 1];
  return s.page_count - (last_empty ? 1 : 0);
}

bool blank_sheet_first(const job& s, int pages_of_text) {
  return pages_of_text % 2 == 1 && s.collating && !s.sheet_feeder;
}

}  // namespace quireset
