#include "output/page_order.h"

#include <cassert>

#include "output/blank_sheets.h"
#include "output/page_emission.h"
#include "run/progress.h"

namespace quireset {

void setup_order(const job& j, uint16_t page_count, order_cursor& o) {
  // The first slot goes front to back for a collating printer: the order's
  // cursor starts from the job's type, which nothing before it writes.
  o.forward_now = j.collating;
  o.slot_total = page_count;
  if (j.two_sided) {
    o.to_file_a = 0;
    o.reverse_skip = 0;
    o.slots_dropped = 0;
    // An even count gets one slot more, so that both sides pair up; the
    // extra slot is dropped from the loop.
    if (o.slot_total % 2 == 0) {
      if (o.forward_now == 0) o.reverse_skip = 2;
      o.slots_dropped = 1;
      ++o.slot_total;
    }
  }
  o.alternating = 1;
  if (j.sheet_feeder) {
    o.to_file_a = 0;
    if (o.forward_now == 1) o.alternating = 0;
  }
  o.slot = 0;
}

page_choice choose_page(const job& j, const order_cursor& o) {
  const uint16_t page = o.forward_now
                            ? static_cast<uint16_t>(o.slot + 1)
                            : static_cast<uint16_t>(o.slot_total - o.reverse_skip - o.slot);
  const plan_output output = !j.two_sided  ? plan_output::single
                             : o.to_file_a ? plan_output::side_a
                                           : plan_output::side_b;
  return {page, output};
}

void advance_order(const job& j, order_cursor& o) {
  if (j.two_sided && o.alternating) o.forward_now = o.to_file_a ? j.collating : 1 - j.collating;
  o.to_file_a = 1 - o.to_file_a;
  ++o.slot;
}

namespace {

// The order's view of the run, as the edits of a slot's end read it.
struct slot_view {
  const job& j;
  uint16_t page_count;
  const order_cursor& o;
};

bool odd_count(const slot_view& v) {
  return v.page_count % 2 == 1;
}

// In two-sided output the last slot of each side: the last page in its file
// ejects no sheet, so its final form feed becomes a blank.
bool in_last_two(const slot_view& v) {
  const uint16_t k = v.o.slot;
  const uint16_t n = v.o.slot_total;
  return odd_count(v) ? (k == n - 1 || k == n - 2) : (k == n - 2 || k == n - 3);
}

// Whether the page gets an eject ahead of the final form feed test.
bool eject_first(const slot_view& v) {
  const uint16_t k = v.o.slot;
  if (!v.j.two_sided) return (k == 0 && v.o.forward_now == 0) || v.j.page_length != 0;
  return (k == 0 && v.j.collating == 0 && odd_count(v)) || v.j.page_length != 0;
}

uint8_t edits_of_slot(const slot_view& v) {
  uint8_t edits = eject_first(v) ? edit_eject : 0;
  if (!v.j.two_sided) return edits;
  if (in_last_two(v)) edits |= edit_last_of_side;
  if (v.o.slot == 1 && v.j.collating == 1 && v.j.sheet_feeder == 0 && !odd_count(v) &&
      v.j.page_length == 0) {
    edits |= edit_eject_after;
  }
  return edits;
}

}  // namespace

void make_plan(const job& j, uint16_t page_count, order_cursor& o, plan_slot* storage,
               uint32_t capacity, int sheets, uint64_t text_bytes) {
  run_plan& p = o.plan;
  p = run_plan{};
  p.slots = storage;
  p.capacity = capacity;
  p.sheets = sheets;
  p.text_bytes = text_bytes;
  if (j.two_sided && blank_sheet_first(j, sheets)) {
    p.blank_first = 1;
    assert(p.length < p.capacity);
    p.slots[p.length++] = {0, plan_output::side_a, 0};
  }
  setup_order(j, page_count, o);
  const slot_view view{j, page_count, o};
  while (o.slot < static_cast<uint16_t>(o.slot_total - o.slots_dropped)) {
    const page_choice choice = choose_page(j, o);
    assert(choice.page >= 1 && choice.page <= page_count);
    assert(p.length < p.capacity);
    p.slots[p.length++] = {choice.page, choice.output, edits_of_slot(view)};
    ++p.page_slots;
    advance_order(j, o);
  }
}

void make_plan_in_order(order_cursor& o, plan_slot* storage, uint32_t capacity, int n) {
  run_plan& p = o.plan;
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

void make_text_plan(const job& j, const text_pages& t, order_cursor& o) {
  make_plan(j, t.page_count, o, o.plan_slots, max_text_slots, pages_with_text(t),
            t.page_table[t.page_count]);
}

file_handle destination_of(const output_files& f, plan_output output) {
  switch (output) {
    case plan_output::single:
      break;
    case plan_output::side_a:
      return f.file_a;
    case plan_output::side_b:
      return f.file_b;
  }
  return f.output_file;
}

void output_pages(run_context& r, const job& j, const text_pages& t, const output_files& f,
                  const order_cursor& o, emission& e, progress_record& p) {
  const run_plan& plan = o.plan;
  for (uint32_t i = plan.blank_first; i < plan.length; ++i) {
    const plan_slot& slot = slot_at(plan, i);
    emit_page(r, j, t, f, e, slot, destination_of(f, slot.output));
    progress_page(r, p, e.page_bytes);
  }
}

}  // namespace quireset
