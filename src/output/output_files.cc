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

void write_control_byte(run_context& r, emission& e, file_handle h, uint8_t b) {
  e.control_byte = b;
  write_or_fail(r, h, &e.control_byte, 1);
}

}  // namespace

void check_input_unchanged(run_context& r, const job& j, const text_pages& t,
                           const output_files& f) {
  if (!t.input_versioned) return;
  const char* read_failed = j.two_sided ? msg::read_failed_two_sided : msg::read_failed_single;
  file_version now{};
  if (r.sys->version(f.input_file, now) != version_result::known) fail_run(r, read_failed);
  // Pages cut at the offsets of another text would be garbage.
  if (!(now == t.input_version)) {
    fail_run_because(r, read_failed, nullptr, "the text changed during the run");
  }
}

void open_outputs(run_context& r, const job& j, const entry_buffers& entry, const text_pages& t,
                  output_files& f, const order_cursor& o) {
  f.input_file = open_read_or_fail(r, j.input_name, msg::input_not_found, j.input_name);
  check_input_unchanged(r, j, t, f);

  if (!j.two_sided) {
    open_single_output(r, j, t, f);
    return;
  }

  // A page without text makes no sheet, so the warning and the notes go by
  // the plan's sheets, the pages that hold text: a text ending in a form
  // feed has one more page.
  if (o.plan.sheets < 2) print_message(r, msg::single_page_warning);
  if (prints_two_sided(j)) {
    open_print_jobs(r, j, t, f, o);  // the printer: two jobs, no files
  } else {
    form_two_sided_names(r, j, entry, f);
    open_pair(r, j, t, f, true);
  }
}

void begin_two_sided(run_context& r, const job& j, const output_files& f, const order_cursor& o,
                     emission& e) {
  if (!j.two_sided) return;
  // The plan's leading blank sheet, and the notes that go by the same rule.
  if (o.plan.blank_first) {
    for (const uint8_t b : blank_sheet)
      write_control_byte(r, e, f.file_a, b);
  }
  print_two_sided_notes(r, o.plan);
}

void print_two_sided_notes(run_context& r, const run_plan& plan) {
  if (plan.sheets % 2 == 1 && !plan.blank_first) {
    print_message(r, msg::note_keep_blank);
    print_message(r, msg::note_add_blank);
  } else {
    print_message(r, msg::note_remove_blank);
  }
  print_message(r, msg::note_remove_headers);
}

void finish_outputs(run_context& r, const job& j, output_files& f, emission& e) {
  if (!j.two_sided) {
    write_control_byte(r, e, f.output_file, end_of_text);
    cut_and_close(r, f.output_file);
    return;
  }
  write_control_byte(r, e, f.file_a, end_of_text);
  write_control_byte(r, e, f.file_b, end_of_text);
  cut_and_close(r, f.file_a);
  cut_and_close(r, f.file_b);
}

}  // namespace quireset
