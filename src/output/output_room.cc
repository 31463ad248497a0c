/*
 * Adds up what each output of a text's plan will hold and has the host reserve room for the large
 * ones. The sums mirror what page emission writes, so a change to the ejects or the blank sheet
 * there must be matched here.
 */
#include "output/output_room.h"

#include <cassert>
#include <initializer_list>

#include "output/blank_sheets.h"
#include "output/page_order.h"

namespace quireset {

namespace {

constexpr uint64_t eject_bytes = 3;  // FF CR LF

}  // namespace

uint64_t planned_bytes(const run_plan& plan, const text_pages& pages, plan_output output) {
  uint64_t total = 1;  // the end-of-text byte
  if (plan.blank_first && output == plan_output::side_a) total += sizeof blank_sheet;
  // Starts past the blank sheet's slot, whose bytes are already in the total.
  for (uint32_t i = plan.blank_first; i < plan.length; ++i) {
    const plan_slot& slot = slot_at(plan, i);
    if (slot.output != output) continue;
    assert(slot.page >= 1 && slot.page <= pages.page_count && slot.page < page_table_size);
    const uint64_t bytes = pages.page_table[slot.page] - pages.page_table[slot.page - 1];
    // An empty page writes nothing, not even the edits of its slot.
    if (bytes == 0) continue;
    total += bytes;
    // A page from offset 100 to 600 with one eject counts 503 bytes. Turning a final form feed
    // into a blank swaps one byte for another and adds nothing.
    if (slot.edits & edit_eject) total += eject_bytes;
    if (slot.edits & edit_eject_after) total += eject_bytes;
  }
  return total;
}

void reserve_output_room(host& sys, const run_plan& plan, const text_pages& pages,
                         const output_files& files) {
  for (const plan_output output : {plan_output::single, plan_output::side_a, plan_output::side_b}) {
    const file_handle h = destination_of(files, output);
    if (h == 0 || slots_of(plan, output) == 0) continue;
    const uint64_t bytes = planned_bytes(plan, pages, output);
    if (bytes >= room_threshold) sys.reserve(h, bytes);
  }
}

}  // namespace quireset
