#include "output/page_order.h"

#include <cassert>

#include "output/blank_sheets.h"
#include "output/page_emission.h"
#include "run/progress.h"

namespace quireset {

void setup_order(run_state& s) {
  // The first slot goes front to back for a collating printer: the order's
  // cursor starts from the job's type, which nothing before it writes.
  s.forward_now = s.collating;
  if (s.two_sided) {
    s.to_file_a = 0;
    s.reverse_skip = 0;
    s.slots_dropped = 0;
    // An even count gets one slot more, so that both sides pair up; the
    // extra slot is dropped from the loop.
    if (s.slot_count % 2 == 0) {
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
  if (s.two_sided && s.alternating) s.forward_now = s.to_file_a ? s.collating : 1 - s.collating;
  s.to_file_a = 1 - s.to_file_a;
  ++s.slot;
}

namespace {

bool odd_count(const run_state& s) {
  return s.page_count % 2 == 1;
}

// In two-sided output the last slot of each side: the last page in its file
// ejects no sheet, so its final form feed becomes a blank.
bool in_last_two(const run_state& s) {
  const uint16_t k = s.slot;
  return odd_count(s) ? (k == s.slot_count - 1 || k == s.slot_count - 2)
                      : (k == s.slot_count - 2 || k == s.slot_count - 3);
}

// Whether the page gets an eject ahead of the final form feed test.
bool eject_first(const run_state& s) {
  const uint16_t k = s.slot;
  if (!s.two_sided) return (k == 0 && s.forward_now == 0) || s.page_length != 0;
  return (k == 0 && s.collating == 0 && odd_count(s)) || s.page_length != 0;
}

uint8_t edits_of_slot(const run_state& s) {
  uint8_t edits = eject_first(s) ? edit_eject : 0;
  if (!s.two_sided) return edits;
  if (in_last_two(s)) edits |= edit_last_of_side;
  if (s.slot == 1 && s.collating == 1 && s.sheet_feeder == 0 && !odd_count(s) &&
      s.page_length == 0) {
    edits |= edit_eject_after;
  }
  return edits;
}

}  // namespace

void make_plan(run_state& s, plan_slot* storage, uint32_t capacity, int sheets,
               uint64_t text_bytes) {
  run_plan& p = s.plan;
  p = run_plan{};
  p.slots = storage;
  p.capacity = capacity;
  p.sheets = sheets;
  p.text_bytes = text_bytes;
  if (s.two_sided && blank_sheet_first(s, sheets)) {
    p.blank_first = 1;
    assert(p.length < p.capacity);
    p.slots[p.length++] = {0, plan_output::side_a, 0};
  }
  setup_order(s);
  while (s.slot < static_cast<uint16_t>(s.slot_count - s.slots_dropped)) {
    const uint16_t page = choose_page(s).page;
    assert(page >= 1 && page <= s.page_count);
    const plan_output output = !s.two_sided  ? plan_output::single
                               : s.to_file_a ? plan_output::side_a
                                             : plan_output::side_b;
    assert(p.length < p.capacity);
    p.slots[p.length++] = {page, output, edits_of_slot(s)};
    ++p.page_slots;
    advance_order(s);
  }
}

void make_plan_in_order(run_state& s, plan_slot* storage, uint32_t capacity, int n) {
  run_plan& p = s.plan;
  p = run_plan{};
  p.slots = storage;
  p.capacity = capacity;
  p.sheets = n;
  for (int entry = 1; entry <= n; ++entry) {
    assert(p.length < p.capacity);
    p.slots[p.length++] = {static_cast<uint16_t>(entry), plan_output::single, 0};
  }
  p.page_slots = p.length;
}

void make_text_plan(run_state& s) {
  make_plan(s, s.plan_slots, max_text_slots, pages_with_text(s), s.page_table[s.page_count]);
}

file_handle destination_of(const output_files& s, plan_output output) {
  switch (output) {
    case plan_output::single:
      break;
    case plan_output::side_a:
      return s.file_a;
    case plan_output::side_b:
      return s.file_b;
  }
  return s.output_file;
}

void output_pages(run_state& s) {
  const run_plan& p = s.plan;
  for (uint32_t i = p.blank_first; i < p.length; ++i) {
    const plan_slot& slot = slot_at(p, i);
    emit_page(s, slot, destination_of(s, slot.output));
    progress_page(s, s, s.page_bytes);
  }
}

}  // namespace quireset
