#include "output/guided_print.h"

#include <cstdio>
#include <cstring>

#include "host/device_names.h"
#include "run/messages.h"
#include "run/run_end.h"

namespace quireset {

namespace {

// What to do with the pile between the sides: the numbered steps, then a
// booklet's folding. Made for the turn and handed to the print system.
struct pile_advice {
  char text[2048];
};

void add(pile_advice& a, const char* text) {
  const size_t used = std::strlen(a.text);
  const size_t room = sizeof a.text - used;
  const size_t length = std::strlen(text);
  if (length >= room) return;  // the texts below always fit
  std::memcpy(a.text + used, text, length + 1);
}

// How to fold, once side B is out: the pile as it came out, sheet 1 on
// top with page 1 on it, each quire folded on its own.
void add_folding(const job& j, pile_advice& a) {
  add(a, j.collating
             ? "once side B is out, turn its pile over: sheet 1 is on top, page 1 on the right "
               "half of its upper side (turn the pile round if page 1 is upside down).\n"
             : "once side B is out, its pile has sheet 1 on top, page 1 on the right half of its "
               "upper side (turn the pile round if page 1 is upside down).\n");
  if (j.quire_sheets == 0) {
    add(a,
        "fold the whole pile in half along the middle, the left half going behind: page 1 is "
        "the cover, sheet 1 outside.\n");
    return;
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "take the sheets off the top %d at a time, one quire each (the last one may have "
                "fewer), and fold each on its own in half, the left half going behind; lay the "
                "quires one after the other, the first on top.\n",
                j.quire_sheets);
  add(a, line);
}

// How side A's pile goes back for this run.
turn::pile_facts pile_of(const job& j, const text_pages& p, const order_cursor& c) {
  turn::pile_facts f{};
  f.pages = c.plan.sheets;
  f.collating = j.collating != 0;
  f.sheet_feeder = j.sheet_feeder != 0;
  // The user's own /C or /N says how the printer stacks as much as a
  // stored path does.
  f.stacking_known = j.type_named != 0 || j.printer_path.stacking_known;
  f.text = p.input_is_pdf == 0;
  // Side A's job prints the blank sheet an odd count needs: first where
  // the plan begins side A with it, else last.
  f.blank_at_bottom = c.plan.blank_first != 0;
  f.blank_on_top = f.pages % 2 == 1 && !f.blank_at_bottom;
  f.booklet = j.booklet != 0;
  return f;
}

}  // namespace

bool prints_two_sided(const job& j) {
  return j.two_sided && device_named(j.output_name) == device_kind::printer;
}

void open_print_jobs(run_context& r, const job& j, const text_pages& p, output_files& o,
                     const order_cursor& c) {
  const int pages = c.plan.sheets;
  print_system* printer = r.printer;
  if (printer == nullptr || !printer->two_sided()) {
    fail_run(r, msg::output_a_not_created, j.output_name,
             "This build prints without a print server: two-sided printing needs the .A and .B "
             "files, so name a file as the output.");
  }
  if (pages < 2) {
    // One page has no back: side B's page goes to the printer alone, and
    // side A (nothing, or the blank sheet it would begin with) nowhere.
    o.file_a = r.sys->open_device(device_kind::null, true);
    if (o.file_a == 0) fail_run(r, msg::output_a_not_created, j.output_name);
    // Its job too ends without the empty sheet a final form feed makes.
    printer->set_pile(pile_of(j, p, c));
    o.file_b = open_print_job(r, j, print_job_kind::single);
    if (o.file_b == 0) fail_run(r, msg::output_b_not_created, j.output_name);
    o.printing_one_page = 1;
    return;
  }
  printer->set_pile(pile_of(j, p, c));
  o.file_a = open_print_job(r, j, print_job_kind::side_a);
  if (o.file_a == 0) fail_run(r, msg::output_a_not_created, j.output_name);
  o.file_b = open_print_job(r, j, print_job_kind::side_b);
  if (o.file_b == 0) fail_run(r, msg::output_b_not_created, j.output_name);
  o.printing_sides = 1;
}

turn_result turn_pile(run_context& r, const job& j, const text_pages& p, const order_cursor& c) {
  // The steps before the question, a line each, by the same count as the
  // operator notes: the plan's sheets. The notes above speak of blank and
  // header sheets to take away or add: side A's job printed the one side B
  // needs, and no header sheet.
  const turn::pile_facts f = pile_of(j, p, c);
  turn::turn_line steps[turn::most_steps];
  const int count = turn::pile_steps(f, j.printer_path.destination, steps, turn::most_steps);
  pile_advice advice;
  advice.text[0] = '\0';
  for (int i = 0; i < count; ++i) {
    add(advice, steps[i].raw());
    add(advice, "\n");
  }
  // A booklet is folded once side B is out: those lines come after the
  // steps, without a number.
  if (j.booklet) add_folding(j, advice);

  // The sheets of each side, as the run counts them: side A holds the
  // even pages, and the blank sheet it prints first or last.
  const int pages = f.pages;
  const bool blank = f.blank_on_top || f.blank_at_bottom;
  r.printer->count_sheets(pages / 2 + (blank ? 1 : 0), (pages + 1) / 2);
  // What the run printed is on the screen before the turn speaks.
  r.sys->flush_console();
  return r.printer->turn_pile(advice.text);
}

}  // namespace quireset
