// The printing order: which page each output slot takes, and in two-sided
// output which of the two files receives it.
//
// A non collating printer stacks its sheets face up, the last printed on
// top, so single sided it gets the pages last first; a collating printer
// gets them in file order. Two-sided, the slots go alternately to file_b
// and file_a, file_b first: file_b holds the odd pages and file_a the even
// ones, each run in the direction that makes the pile of .A sheets, fed
// back, take the .B pages on the right backs. Every page is taken exactly
// once; page lengths and double spacing change nothing here.
#pragma once

#include "run/run_state.h"

namespace quireset {

struct page_choice {
  uint16_t page;
  plan_output output;  // where it goes: destination_of gives the open file
};

// The plan of the run, computed once by the order below into the storage
// given (capacity slots: the page count and one more): for each of
// page_count slots the page choose_page gives, on its side, with the edits
// its end takes in a text; side A begins with a blank slot where
// blank_sheet_first asks for one. sheets is the count of pages that make a
// sheet (pages_with_text for a text, the page count for a PDF);
// text_bytes the text the pages hold (0 for a PDF). Leaves o.plan set.
void make_plan(const job& j, uint16_t page_count, order_cursor& o, plan_slot* storage,
               uint32_t capacity, int sheets, uint64_t text_bytes);

// A plan for an output that takes its entries in their own order (a
// booklet's faces to a printer that prints both sides): entries 1 to n,
// single, without edits. Leaves o.plan set.
void make_plan_in_order(order_cursor& o, plan_slot* storage, uint32_t capacity, int n);

// A text's plan, in the order's own slots.
void make_text_plan(const job& j, const text_pages& t, order_cursor& o);

// The output loop: each slot of the plan written by emit_page, after the
// blank one that open_outputs wrote.
void output_pages(run_context& r, const job& j, const text_pages& t, const output_files& f,
                  const order_cursor& o, emission& e, progress_record& p);

// The open file that takes a slot's output.
file_handle destination_of(const output_files& f, plan_output output);

// The start of the order: slot 0, file_b's side, front to back
// (forward_now) for a collating printer, over slot_total slots: the page
// count, and two-sided with an even one a slot more (slots_dropped 1, the
// loop still makes page_count slots) so that both sides pair up, and a non
// collating printer skips two (reverse_skip) so that file_b's run back to front starts
// at the highest odd page. A collating printer with a sheet feeder takes
// every slot front to back (alternating 0).
void setup_order(const job& j, uint16_t page_count, order_cursor& o);

// The page of the current slot: front to back (forward_now 1) page slot + 1,
// back to front page slot_total - reverse_skip - slot; always between 1 and
// the page count. Its output: the single one, or two-sided side A (file_a)
// when to_file_a is set and side B (file_b) when not.
page_choice choose_page(const job& j, const order_cursor& o);

// On to the next slot, once the page is written. Two-sided and alternating,
// the direction follows the side: file_b's slots go front to back for a
// collating printer and file_a's back to front, and the other way round for
// a non collating one. Then the side flips and the slot counts on.
void advance_order(const job& j, order_cursor& o);

}  // namespace quireset
