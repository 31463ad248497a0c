#include "output/guided_print.h"

#include <cstdio>
#include <cstring>

#include "host/device_names.h"
#include "run/messages.h"
#include "run/run_end.h"

namespace quireset {

namespace {

void add(run_state& s, const char* text) {
  const size_t used = std::strlen(s.turn_advice);
  const size_t room = sizeof s.turn_advice - used;
  const size_t length = std::strlen(text);
  if (length >= room) return;  // the texts below always fit
  std::memcpy(s.turn_advice + used, text, length + 1);
}

// How to fold, once side B is out: the pile as it came out, sheet 1 on
// top with page 1 on it, each quire folded on its own.
void add_folding(run_state& s) {
  add(s, s.collating
             ? "once side B is out, turn its pile over: sheet 1 is on top, page 1 on the right "
               "half of its upper side (turn the pile round if page 1 is upside down).\n"
             : "once side B is out, its pile has sheet 1 on top, page 1 on the right half of its "
               "upper side (turn the pile round if page 1 is upside down).\n");
  if (s.quire_sheets == 0) {
    add(s,
        "fold the whole pile in half along the middle, the left half going behind: page 1 is "
        "the cover, sheet 1 outside.\n");
    return;
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "take the sheets off the top %d at a time, one quire each (the last one may have "
                "fewer), and fold each on its own in half, the left half going behind; lay the "
                "quires one after the other, the first on top.\n",
                s.quire_sheets);
  add(s, line);
}

}  // namespace

bool prints_two_sided(const run_state& s) {
  return s.two_sided && device_named(s.output_name) == device_kind::printer;
}

void open_print_jobs(run_state& s) {
  const int pages = s.plan.sheets;
  print_system* printer = s.printer;
  if (printer == nullptr || !printer->two_sided()) {
    fail_run(s, msg::output_a_not_created, s.output_name,
             "This build prints without a print server: two-sided printing needs the .A and .B "
             "files, so name a file as the output.");
  }
  if (pages < 2) {
    // One page has no back: side B's page goes to the printer alone, and
    // side A (nothing, or the blank sheet it would begin with) nowhere.
    s.file_a = s.sys->open_device(device_kind::null, true);
    if (s.file_a == 0) fail_run(s, msg::output_a_not_created, s.output_name);
    s.file_b = open_print_job(s, print_job_kind::single);
    if (s.file_b == 0) fail_run(s, msg::output_b_not_created, s.output_name);
    s.printing_one_page = 1;
    return;
  }
  s.file_a = open_print_job(s, print_job_kind::side_a);
  if (s.file_a == 0) fail_run(s, msg::output_a_not_created, s.output_name);
  s.file_b = open_print_job(s, print_job_kind::side_b);
  if (s.file_b == 0) fail_run(s, msg::output_b_not_created, s.output_name);
  s.printing_sides = 1;
}

turn_result turn_pile(run_state& s) {
  // The same count as the operator notes: the plan's sheets. The notes
  // speak of side A's pile as it came out: its blank sheet "at end" lies on
  // top of it, header sheets at its front.
  const int pages = s.plan.sheets;
  const bool odd_text = pages % 2 == 1;
  const bool sheet_first = s.plan.blank_first != 0;
  const bool first_fed_first = s.collating && s.sheet_feeder;
  s.turn_advice[0] = '\0';
  if (odd_text && !sheet_first) {
    add(s,
        "the notes above, for this printer: side B has one page more than side A, so keep the "
        "blank sheet on top of side A's pile as it came out, if one came out after its last "
        "page; if none did, add one blank sheet on top of the pile.\n");
  } else {
    add(s,
        "the notes above, for this printer: take away the blank sheet on top of side A's pile "
        "as it came out, if one came out after its last page.\n");
    if (sheet_first) {
      add(s,
          "the blank sheet that side A printed first, at the bottom of its pile, is not that "
          "sheet: it stays, and side B's last page goes on its back.\n");
    }
  }
  add(s,
      "header sheets at the front of the pile: none were printed, so there are none to take "
      "away.\n");
  if (s.booklet) {
    // The print server lays a face across the paper, its left edge where
    // the sheet goes in first: that edge goes in first again.
    add(s, first_fed_first
               ? "then pick up the whole pile and put it in the paper tray in the opposite "
                 "order, the sheet on top now at the bottom, its blank backs to be printed, the "
                 "edge at the left of the printed pages (as they read upright) going in first "
                 "again: the sheet printed first is fed first.\n"
               : "then pick up the whole pile and put it in the paper tray in the same order, "
                 "the sheet on top still on top, its blank backs to be printed, the edge at the "
                 "left of the printed pages (as they read upright) going in first again: the "
                 "sheet printed last is fed first.\n");
  } else {
    add(s, first_fed_first
               ? "then pick up the whole pile and put it in the paper tray in the opposite "
                 "order, the sheet on top now at the bottom, its blank backs to be printed, top "
                 "edge first: the sheet printed first is fed first.\n"
               : "then pick up the whole pile and put it in the paper tray in the same order, "
                 "the sheet on top still on top, its blank backs to be printed, top edge first: "
                 "the sheet printed last is fed first.\n");
  }
  if (s.booklet) add_folding(s);

  // The sheets of each side, as the run counts them: side A holds the
  // even pages, and the blank sheet it begins with.
  s.printer->count_sheets(pages / 2 + (sheet_first ? 1 : 0), (pages + 1) / 2);
  // What the run printed is on the screen before the turn speaks.
  s.sys->flush_console();
  return s.printer->turn_pile(s.turn_advice);
}

}  // namespace quireset
