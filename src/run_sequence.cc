#include "run_sequence.h"

#include <csignal>

#include "entry/command_line.h"
#include "entry/entry_screen.h"
#include "entry/help_panel.h"
#include "host/standard_error.h"
#include "output/guided_print.h"
#include "output/output_files.h"
#include "output/output_hints.h"
#include "output/output_room.h"
#include "output/page_order.h"
#include "output/printer_type.h"
#include "output/test_sheets.h"
#include "pages/page_scanner.h"
#include "pdfrun/pdf_run.h"
#include "run/hint.h"
#include "run/progress.h"
#include "run/run_end.h"

namespace quireset {

namespace {

// With SIGINT as 2, an interrupted wait gives 130; a failed turn leaves the switch and gives 1.
int exit_status_of(turn_result turn) {
  // A signal that ended the wait: 128 and the signal, as a shell gives it.
  switch (turn) {
    case turn_result::done:
      return 0;
    case turn_result::failed:
      break;
    case turn_result::hung_up:
      return 128 + SIGHUP;
    case turn_result::interrupted:
      return 128 + SIGINT;
    case turn_result::terminated:
      return 128 + SIGTERM;
  }
  return 1;
}

// The text's second pass, after its scan: the plan, the outputs opened,
// the pages written in the plan's order, the outputs finished and the
// input let go; the turn of a printed pile comes after.
void write_text(run_context& r, const job& j, const entry_buffers& entry, const text_pages& t,
                output_files& f, order_cursor& o, emission& e, progress_record& p) {
  make_text_plan(j, t, o);
  open_outputs(r, j, entry, t, f, o);
  reserve_output_room(*r.sys, o.plan, t, f);
  begin_two_sided(r, j, f, o, e);
  progress_begin(r, j, p, progress_pass::writing_pages, o.plan.page_slots, o.plan.text_bytes);
  output_pages(r, j, t, f, o, e, p);
  check_input_unchanged(r, j, t, f);
  finish_outputs(r, j, f, e);
  hint_outputs(r, j, f, o);
  if (f.input_file != 0) r.sys->close(f.input_file);
  f.input_file = 0;
}

// The entry: the job from the words, or from the entry screen when there
// are none, and the printer's own type. Nothing writes the job after it.
void enter_job(run_context& r, job& j, entry_buffers& e, failure_record& f, int count,
               const char* const* words, const char* title) {
  const int words_dropped = pick_up_words(j, count, words, title);
  // Nothing goes to standard error before it is known not to be the input
  // or an output: the names decide it.
  standard_error::hold();
  lay_out_help_rows(e);
  if (words_dropped > 0) {
    hint(r, "%d word%s after the first %d passed over: no more are taken", words_dropped,
         words_dropped == 1 ? "" : "s", max_arguments - 1);
  }
  if (j.argument_count == 1) {
    // The entry screen's words are for the user at the terminal, now.
    standard_error::end_hold(true);
    entry_screen(r, j, e);
    standard_error::hold();
  }
  parse_arguments(r, j, e, f);
  guard_standard_error(r, j, e);
  // The type chosen for the printer is said before the page count, for a
  // text as for a PDF.
  choose_printer_type(r, j);
}

}  // namespace

void run(run_state& s, int argument_count, const char* const* argument_list,
         const char* job_title) {
  enter_job(s, s, s, s, argument_count, argument_list, job_title);
  const job& j = s;
  scan_pages(s, j, s, s, s, s);
  if (s.input_is_pdf && run_pdf(s, j, s, s, s, s, s, s)) {
    if (s.printing_sides) s.exit_status = exit_status_of(turn_pile(s, j, s, s));
    end_run(s);
  }
  write_text(s, j, s, s, s, s, s, s);
  if (s.printing_sides) s.exit_status = exit_status_of(turn_pile(s, j, s, s));
  end_run(s);
}

void run_held_side_b(run_state& s, const char* printer_name) {
  print_system* printer = s.printer;
  if (printer == nullptr) {
    hint(s, "quireset --side-b needs the print server, and this build prints without one.");
    s.exit_status = 1;
    end_run(s);
  }
  printer->set_destination(printer_name);
  s.exit_status = exit_status_of(printer->held_side_b());
  end_run(s);
}

void run_test_sheets(run_state& s, const char* printer_name, const char* text_name) {
  print_system* printer = s.printer;
  if (printer == nullptr || text_name == nullptr) {
    hint(s, printer == nullptr
                ? "the test sheets need the print server, and this build prints without one."
                : "the test sheets' text cannot be made.");
    s.exit_status = 1;
    end_run(s);
  }
  printer->set_destination(printer_name);
  paper_path path{};
  if (!printer->find_paper_path(false, path)) {
    hint(s, "no test sheets: %s%s", path.reason,
         printer_name == nullptr
             ? " Name the printer: quireset --calibrate NAME (lpstat -p lists them)."
             : "");
    s.exit_status = 1;
    end_run(s);
  }
  if (!printer->can_ask()) {
    hint(s,
         "the test sheets ask, at a terminal, what came out of the printer, and there is no "
         "terminal here: run quireset --calibrate %s in one.",
         path.destination);
    s.exit_status = 1;
    end_run(s);
  }
  const char* type = path.collating ? "/C" : "/N";
  hint(s, "test sheets for printer %s: two sheets of paper, printed on both sides for %s (%s).",
       path.destination, type, path.reason);
  hint(s,
       "follow the words as for any two-sided print; once side B is out, two questions on what "
       "came out find the paper path of this printer.");

  // The entry: the guided two-sided print of the test text, as quireset
  // TEXT PRN: /B with the type would make it, its jobs called the test
  // sheets, on the paper path just found. Nothing writes the job after it.
  const char* words[] = {"quireset", text_name, "PRN:", "/B", type};
  pick_up_words(s, 5, words, test_sheet_title);
  s.printer_path = path;
  parse_arguments(s, s, s, s);

  const job& j = s;
  scan_pages(s, j, s, s, s, s);
  write_text(s, j, s, s, s, s, s, s);
  s.exit_status = exit_status_of(turn_pile(s, j, s, s));
  if (s.exit_status != 0 || !printer->side_b_printed()) {
    hint(s, "the test sheets ended before side B was printed: nothing is stored.");
    if (s.exit_status == 0) s.exit_status = 1;
    end_run(s);
  }
  ask_what_landed(s, j);
  end_run(s);
}

}  // namespace quireset
