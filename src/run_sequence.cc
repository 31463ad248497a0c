#include "run_sequence.h"

#include <csignal>

#include "entry/command_line.h"
#include "entry/entry_screen.h"
#include "entry/help_panel.h"
#include "output/guided_print.h"
#include "output/output_files.h"
#include "output/output_hints.h"
#include "output/page_order.h"
#include "output/printer_type.h"
#include "pages/page_scanner.h"
#include "run/hint.h"
#include "run/progress.h"
#include "run/run_end.h"

namespace quireset {

namespace {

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

}  // namespace

void run(run_state& s, int argument_count, const char* const* argument_list) {
  // Words past the 31st are not taken.
  const int words_dropped = argument_count - max_arguments;
  if (argument_count > max_arguments) argument_count = max_arguments;
  if (argument_count < 1) argument_count = 1;
  s.argument_count = argument_count;
  for (int i = 0; i < argument_count; ++i)
    s.argument_list[i] = argument_list[i];

  // Pick-up.
  s.input_arg = argument_at(s, 1);
  s.second_arg = argument_at(s, 2);
  lay_out_help_rows(s);
  s.page_length = 0;
  s.output_named = 0;
  if (words_dropped > 0) {
    hint(s, "%d word%s after the first %d passed over: no more are taken", words_dropped,
         words_dropped == 1 ? "" : "s", max_arguments - 1);
  }

  if (s.argument_count == 1) {
    entry_screen(s);
    s.argument_count += s.entered_count;
  }
  parse_arguments(s);
  scan_pages(s);
  choose_printer_type(s);
  open_outputs(s);
  progress_begin(s, progress_pass::writing_pages);
  output_pages(s);
  check_input_unchanged(s);
  finish_outputs(s);
  hint_outputs(s);
  if (s.input_file != 0) s.sys->close(s.input_file);
  s.input_file = 0;
  if (s.printing_sides) s.exit_status = exit_status_of(turn_pile(s));
  end_run(s);
}

}  // namespace quireset
