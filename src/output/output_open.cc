/*
 * Opens a run's outputs, checks each one against standard output and the input, and locks it. Both
 * open_single_output and open_pair go through open_output and then lock_or_fail, leaving the
 * handles in output_files. The input must already be open in input_file, and form_two_sided_names
 * must have filled name_a and name_b before open_pair uses them. A failure ends the run here, so
 * callers get no error to test.
 */
#include "output/output_open.h"

#include <cstdio>
#include <cstring>

#include "host/device_names.h"
#include "run/messages.h"
#include "run/run_end.h"

namespace quireset {

file_handle open_output(run_context& r, const job& j, const text_pages& t, const output_files& f,
                        const char* filespec, const char* failure, const char* name) {
  file_handle h = 0;
  // Only a plain file can be replaced whole: a PDF sent to a device name is opened directly, as a
  // text is.
  if (t.input_is_pdf && device_named(filespec) == device_kind::none) {
    h = r.sys->open_replacing(filespec);
    if (h == 0) fail_run(r, failure, name);
  } else {
    h = open_write_or_fail(r, j, filespec, failure, name);
  }
  file_identity output{};
  if (!r.sys->identify(h, output)) return h;  // a device of the host's own
  file_identity standard_output{};
  // Only the handle changes here: output keeps the identity of the file behind standard output, so
  // the check below still catches a run redirected onto its own input.
  if (device_named(filespec) == device_kind::none &&
      r.sys->identify_standard(standard_stream::output, standard_output) &&
      output == standard_output) {
    r.sys->abandon(h);  // nothing written through it yet
    h = open_write_or_fail(r, j, "CON:", failure, name);
  }
  file_identity input{};
  // Only regular files count, so one terminal may serve as both input and output. The message
  // takes filespec because name is null for the temporary file.
  if (output.regular && identify_input(*r.sys, j.input_name, f.input_file, input) &&
      input == output) {
    r.sys->abandon(h);
    fail_run(r, msg::output_is_input, filespec);
  }
  return h;
}

void put_outputs_in_place(run_context& r) {
  const char* name = "";
  switch (r.sys->put_in_place(name)) {
    case put_result::done:
      return;
    case put_result::name_taken: {
      // The fixed words take 70 characters, so 96 bytes beyond the name leave room for them and
      // the ending zero.
      char why[host::failure_name_size + 96];
      std::snprintf(why, sizeof why,
                    "%s was made by another program during the run, and is left as it made it",
                    name);
      fail_run_because(r, msg::write_failed, nullptr, why);
    }
    case put_result::failed:
      break;
  }
  fail_run(r, msg::write_failed);
}

void lock_or_fail(run_context& r, file_handle h, const char* failure, const char* name) {
  switch (r.sys->lock_output(h)) {
    case lock_result::locked:
    case lock_result::none:
      return;
    case lock_result::taken:
      fail_run_because(r, failure, name, "another run is writing it");
    case lock_result::failed:
      fail_run(r, failure, name);
  }
}

void open_single_output(run_context& r, const job& j, const text_pages& t, output_files& f,
                        const char* filespec) {
  if (!j.output_named) {
    f.output_file = open_output(r, j, t, f, temp_name, msg::temp_not_opened, nullptr);
    lock_or_fail(r, f.output_file, msg::temp_not_opened, nullptr);
    return;
  }
  f.output_file = open_output(r, j, t, f, filespec != nullptr ? filespec : j.output_name,
                              msg::output_not_created, j.output_name);
  lock_or_fail(r, f.output_file, msg::output_not_created, j.output_name);
}

void open_pair(run_context& r, const job& j, const text_pages& t, output_files& f, bool with_a) {
  if (with_a) f.file_a = open_output(r, j, t, f, f.name_a, msg::output_a_not_created, f.name_a);
  f.file_b = open_output(r, j, t, f, f.name_b, msg::output_b_not_created, f.name_b);
  // Both sides in one file would lose the pages of one of them.
  file_identity a{};
  file_identity b{};
  // Compared by identity because two different names can lead to one file through a link. Where
  // either side cannot be identified, the check is passed over.
  if (with_a && r.sys->identify(f.file_a, a) && r.sys->identify(f.file_b, b) && a == b) {
    fail_run(r, msg::output_b_not_created, f.name_b, msg::same_file_as, f.name_a);
  }
  if (with_a) lock_or_fail(r, f.file_a, msg::output_a_not_created, f.name_a);
  lock_or_fail(r, f.file_b, msg::output_b_not_created, f.name_b);
}

void form_two_sided_names(run_context& r, const job& j, const entry_buffers& e, output_files& f) {
  std::memcpy(f.name_a, j.output_name, sizeof f.name_a);
  std::memcpy(f.name_b, j.output_name, sizeof f.name_b);
  const int end = stem_end(e, f.name_a);
  // The ending zero lands at end + 2, which must stay inside the field: "out.txt" gives end 3, and
  // ".A" with its zero fills 3 to 5.
  if (end + 2 >= name_size) {
    fail_name_too_long(r,
                       "each name of the pair (the output's name to its first full stop, then .A)",
                       static_cast<size_t>(end) + 2);
  }
  std::memcpy(f.name_a + end, ".A", 3);
  std::memcpy(f.name_b + end, ".B", 3);
}

void cut_and_close(run_context& r, file_handle& h) {
  // The cut needs the handle still open, so it comes before the close.
  if (!r.sys->cut(h)) fail_run(r, msg::write_failed);
  close_or_fail(r, h);
}

}  // namespace quireset
