// The plan: what each output of the run gets, slot by slot, computed once
// by the printing order before a byte is written. The notes, the blank
// sheet, the advice at the turn of the pile and the progress totals read
// it; the text writer and the PDF writer write it. A text's plan lives in
// the run state's fixed buffer; a PDF's in storage of its route.
#pragma once

#include <cassert>
#include <cstdint>

namespace quireset {

// Which output a slot goes to: the one single-sided output, or a side of
// the two-sided pair (or of the two print jobs).
enum class plan_output : uint8_t { single = 0, side_a = 1, side_b = 2 };

// The edits the text writer makes at the end of a slot's page; a PDF's
// pages are carried over as they are and have none.
enum plan_edit : uint8_t {
  // An eject (FF CR LF) after the page, ahead of the test below: after every page when
  // a page length is set, and after the page that is the first of its file
  // where the order needs it there.
  edit_eject = 1,
  // The last page of its side: a final form feed becomes a blank, so that
  // the file does not eject one more sheet.
  edit_last_of_side = 2,
  // An eject after the test above: a collating printer without a sheet
  // feeder, two-sided with an even count, at its second slot.
  edit_eject_after = 4,
};

// One slot: a page of the input, or a blank sheet (page 0).
struct plan_slot {
  uint16_t page;  // 1 to the page count; 0: a blank sheet
  plan_output output;
  uint8_t edits;  // plan_edit bits
};

struct run_plan {
  plan_slot* slots;   // in the order they are written
  uint32_t length;    // slots taken
  uint32_t capacity;  // slots the storage holds
  // The pages that hold text, which make sheets: the blank sheet, the notes
  // and the advice go by this count, not by the page count.
  int sheets;
  uint8_t blank_first;  // side A begins with a blank sheet (slot 0, page 0)
  uint32_t page_slots;  // slots that carry a page: what the progress line counts to
  uint64_t text_bytes;  // the bytes of text the pages hold: the progress line's total
};

inline const plan_slot& slot_at(const run_plan& p, uint32_t i) {
  assert(i < p.length);
  return p.slots[i];
}

// How many slots go to one output.
inline uint32_t slots_of(const run_plan& p, plan_output which) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < p.length; ++i)
    n += p.slots[i].output == which ? 1 : 0;
  return n;
}

// The pages of one output in order, blanks included, into out (room for
// p.length): how many there are.
inline uint32_t pages_of(const run_plan& p, plan_output which, uint32_t* out) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < p.length; ++i) {
    if (p.slots[i].output == which) out[n++] = p.slots[i].page;
  }
  return n;
}

}  // namespace quireset
