// The printing order: which page each output slot takes, and in two-sided
// output which of the two files receives it.
#pragma once

#include "run/run_state.h"

namespace quireset {

struct page_choice {
  uint16_t page;
  file_handle destination;
};

void output_pages(run_state& s);
void setup_order(run_state& s);
page_choice choose_page(const run_state& s);
void advance_order(run_state& s);

}  // namespace quireset
