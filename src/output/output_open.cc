#include "output/output_open.h"

#include <cstdio>
#include <cstring>

#include "host/device_names.h"
#include "run/messages.h"
#include "run/run_end.h"

namespace quireset {

file_handle open_output(run_state& s, const char* filespec, const char* failure, const char* name) {
  file_handle h = 0;
  if (s.input_is_pdf && device_named(filespec) == device_kind::none) {
    h = s.sys->open_replacing(filespec);
    if (h == 0) fail_run(s, failure, name);
  } else {
    h = open_write_or_fail(s, s, filespec, failure, name);
  }
  file_identity output{};
  if (!s.sys->identify(h, output)) return h;  // a device of the host's own
  file_identity standard_output{};
  if (device_named(filespec) == device_kind::none &&
      s.sys->identify_standard(standard_stream::output, standard_output) &&
      output == standard_output) {
    s.sys->abandon(h);  // nothing written through it yet
    h = open_write_or_fail(s, s, "CON:", failure, name);
  }
  file_identity input{};
  if (output.regular && identify_input(*s.sys, s.input_name, s.input_file, input) &&
      input == output) {
    s.sys->abandon(h);
    fail_run(s, msg::output_is_input, filespec);
  }
  return h;
}

void put_outputs_in_place(run_state& s) {
  const char* name = "";
  switch (s.sys->put_in_place(name)) {
    case put_result::done:
      return;
    case put_result::name_taken: {
      char why[host::failure_name_size + 96];
      std::snprintf(why, sizeof why,
                    "%s was made by another program during the run, and is left as it made it",
                    name);
      fail_run_because(s, msg::write_failed, nullptr, why);
    }
    case put_result::failed:
      break;
  }
  fail_run(s, msg::write_failed);
}

void lock_or_fail(run_state& s, file_handle h, const char* failure, const char* name) {
  switch (s.sys->lock_output(h)) {
    case lock_result::locked:
    case lock_result::none:
      return;
    case lock_result::taken:
      fail_run_because(s, failure, name, "another run is writing it");
    case lock_result::failed:
      fail_run(s, failure, name);
  }
}

void open_single_output(run_state& s, const char* filespec) {
  if (!s.output_named) {
    s.output_file = open_output(s, temp_name, msg::temp_not_opened, nullptr);
    lock_or_fail(s, s.output_file, msg::temp_not_opened, nullptr);
    return;
  }
  s.output_file = open_output(s, filespec != nullptr ? filespec : s.output_name,
                              msg::output_not_created, s.output_name);
  lock_or_fail(s, s.output_file, msg::output_not_created, s.output_name);
}

void open_pair(run_state& s, bool with_a) {
  if (with_a) s.file_a = open_output(s, s.name_a, msg::output_a_not_created, s.name_a);
  s.file_b = open_output(s, s.name_b, msg::output_b_not_created, s.name_b);
  // Both sides in one file would lose the pages of one of them.
  file_identity a{};
  file_identity b{};
  if (with_a && s.sys->identify(s.file_a, a) && s.sys->identify(s.file_b, b) && a == b) {
    fail_run(s, msg::output_b_not_created, s.name_b, msg::same_file_as, s.name_a);
  }
  if (with_a) lock_or_fail(s, s.file_a, msg::output_a_not_created, s.name_a);
  lock_or_fail(s, s.file_b, msg::output_b_not_created, s.name_b);
}

void form_two_sided_names(run_state& s) {
  std::memcpy(s.name_a, s.output_name, sizeof s.name_a);
  std::memcpy(s.name_b, s.output_name, sizeof s.name_b);
  const int j = stem_end(s, s.name_a);
  if (j + 2 >= name_size) {
    fail_name_too_long(s,
                       "each name of the pair (the output's name to its first full stop, then .A)",
                       static_cast<size_t>(j) + 2);
  }
  std::memcpy(s.name_a + j, ".A", 3);
  std::memcpy(s.name_b + j, ".B", 3);
}

void cut_and_close(run_state& s, file_handle& h) {
  if (!s.sys->cut(h)) fail_run(s, msg::write_failed);
  close_or_fail(s, h);
}

}  // namespace quireset
