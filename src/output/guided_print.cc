#include "output/guided_print.h"

#include <cstring>

#include "host/device_names.h"
#include "output/output_files.h"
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

}  // namespace

bool prints_two_sided(const run_state& s) {
  return s.two_sided && device_named(s.output_name) == device_kind::printer;
}

void open_print_sides(run_state& s) {
  print_side* printer = s.sys->printer();
  if (printer == nullptr || !printer->two_sided()) {
    fail_run(s, msg::output_a_not_created, s.output_name,
             "This build prints without a print server: two-sided printing needs the .A and .B "
             "files, so name a file as the output.");
  }
  s.file_a = s.sys->open_print_job(print_job_kind::side_a);
  if (s.file_a == 0) fail_run(s, msg::output_a_not_created, s.output_name);
  s.file_b = s.sys->open_print_job(print_job_kind::side_b);
  if (s.file_b == 0) fail_run(s, msg::output_b_not_created, s.output_name);
  s.printing_sides = 1;
}

void turn_pile(run_state& s) {
  // The same count as the operator notes: the pages that hold text.
  const bool odd_text = pages_with_text(s) % 2 == 1;
  const bool blank_sheet_first = odd_text && s.collating && !s.sheet_feeder;
  const bool first_fed_first = s.collating && s.sheet_feeder;
  s.turn_advice[0] = '\0';
  if (odd_text && !blank_sheet_first) {
    add(s,
        "side B has one page more than side A, so the pile needs one sheet more: if a blank "
        "sheet came out after the last page of side A, keep it; if not, add one blank sheet ");
    add(s, s.sheet_feeder ? "after the last sheet of side A.\n" : "on top of the pile.\n");
  } else {
    if (blank_sheet_first) {
      add(s,
          "keep the blank sheet that side A began with: side B's last page goes on its "
          "back.\n");
    }
    add(s, "if a blank sheet came out after the last page of side A, take it away.\n");
  }
  add(s, "no banner sheets were printed, so there are none to take away.\n");
  add(s,
      "put the pile back in the paper tray, the blank backs to be printed, top edge first, so "
      "that the sheet printed ");
  add(s, first_fed_first ? "first is fed first.\n" : "last is fed first.\n");

  // What the run printed is on the screen before the turn speaks.
  s.sys->flush_console();
  s.exit_status = static_cast<int>(s.sys->printer()->turn_pile(s.turn_advice));
}

}  // namespace quireset
