#include "output/output_files.h"

#include <cstring>
#include <initializer_list>

#include "host/device_names.h"
#include "host/standard_error.h"
#include "output/blank_sheets.h"
#include "output/guided_print.h"
#include "output/output_open.h"
#include "run/control_bytes.h"
#include "run/messages.h"
#include "run/run_end.h"

namespace quireset {

namespace {

constexpr uint8_t blank_sheet[] = {form_feed, carriage_return, line_feed};

void write_control_byte(run_state& s, file_handle h, uint8_t b) {
  s.control_byte = b;
  write_or_fail(s, h, &s.control_byte, 1);
}

}  // namespace

void check_input_unchanged(run_state& s) {
  if (!s.input_versioned) return;
  const char* read_failed = s.two_sided ? msg::read_failed_two_sided : msg::read_failed_single;
  file_version now{};
  if (s.sys->version(s.input_file, now) != version_result::known) fail_run(s, read_failed);
  // Pages cut at the offsets of another text would be garbage.
  if (!(now == s.input_version)) {
    fail_run_because(s, read_failed, nullptr, "the text changed during the run");
  }
}

void open_outputs(run_state& s) {
  s.input_file = open_read_or_fail(s, s.input_name, msg::input_not_found, s.input_name);
  check_input_unchanged(s);

  if (!s.two_sided) {
    open_single_output(s);
    return;
  }

  // A page without text makes no sheet, so the warning and the notes go by
  // the plan's sheets, the pages that hold text: a text ending in a form
  // feed has one more page.
  if (s.plan.sheets < 2) print_message(s, msg::single_page_warning);
  if (prints_two_sided(s)) {
    open_print_jobs(s, s, s, s, s);  // the printer: two jobs, no files
  } else {
    form_two_sided_names(s);
    open_pair(s, true);
  }

  // The plan's leading blank sheet, and the notes that go by the same rule.
  if (s.plan.blank_first) {
    for (const uint8_t b : blank_sheet)
      write_control_byte(s, s.file_a, b);
  }

  print_two_sided_notes(s);
}

void print_two_sided_notes(run_state& s) {
  if (s.plan.sheets % 2 == 1 && !s.plan.blank_first) {
    print_message(s, msg::note_keep_blank);
    print_message(s, msg::note_add_blank);
  } else {
    print_message(s, msg::note_remove_blank);
  }
  print_message(s, msg::note_remove_headers);
}

void finish_outputs(run_state& s) {
  if (!s.two_sided) {
    write_control_byte(s, s.output_file, end_of_text);
    cut_and_close(s, s.output_file);
    return;
  }
  write_control_byte(s, s.file_a, end_of_text);
  write_control_byte(s, s.file_b, end_of_text);
  cut_and_close(s, s.file_a);
  cut_and_close(s, s.file_b);
}

}  // namespace quireset
