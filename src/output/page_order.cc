/*
 * Turns slot numbers into pages and destinations and walks the slots once. Direction, side and
 * slot live in run_state and each step builds on the last, so setup comes first and the advance
 * only after the page is taken.
 */
#include "output/page_order.h"

#include "output/page_emission.h"
#include "run/progress.h"

namespace quireset {

void setup_order(run_state& s) {
  if (s.two_sided) {
    s.to_file_a = 0;
    s.reverse_skip = 0;
    s.slots_dropped = 0;
    // An even count gets one slot more, so that both sides pair up; the
    // extra slot is dropped from the loop.
    if (s.slot_count % 2 == 0) {
      // Four pages, non collating: slot_count becomes 5 and the slots take 5 - 2 - 0 = 3, then 2,
      // then 5 - 2 - 2 = 1, then 4. So file_b gets 3, 1 and file_a gets 2, 4.
      if (s.forward_now == 0) s.reverse_skip = 2;
      s.slots_dropped = 1;
      ++s.slot_count;
    }
  }
  s.alternating = 1;
  if (s.sheet_feeder) {
    s.to_file_a = 0;
    if (s.forward_now == 1) s.alternating = 0;
  }
  s.slot = 0;
}

page_choice choose_page(const run_state& s) {
  const uint16_t page = s.forward_now
                            ? static_cast<uint16_t>(s.slot + 1)
                            : static_cast<uint16_t>(s.slot_count - s.reverse_skip - s.slot);
  file_handle destination = s.output_file;
  if (s.two_sided) destination = s.to_file_a ? s.file_a : s.file_b;
  return {page, destination};
}

void advance_order(run_state& s) {
  // to_file_a still names the side just written, so this picks the direction of the other side;
  // flipping it first would swap the two runs.
  if (s.two_sided && s.alternating) s.forward_now = s.to_file_a ? s.collating : 1 - s.collating;
  s.to_file_a = 1 - s.to_file_a;
  ++s.slot;
}

void order_pages(run_state& s, void (*take)(run_state& s, const page_choice& choice, void* context),
                 void* context) {
  setup_order(s);
  while (s.slot < static_cast<uint16_t>(s.slot_count - s.slots_dropped)) {
    take(s, choose_page(s), context);
    advance_order(s);
  }
}

void output_pages(run_state& s) {
  order_pages(
      s,
      [](run_state& run, const page_choice& choice, void*) {
        emit_page(run, choice.page, choice.destination);
        progress_page(run);
      },
      nullptr);
}

}  // namespace quireset
