#include "run/run_end.h"

#include <cstdio>
#include <cstring>

#include "host/device_names.h"
#include "host/standard_error.h"
#include "run/hint.h"
#include "run/messages.h"
#include "run/output_names.h"

namespace quireset {

namespace {

// The failures that are about a file, where the system has words for why.
constexpr const char* file_messages[] = {msg::input_not_found,       msg::input_unreadable,
                                         msg::temp_not_opened,       msg::output_not_created,
                                         msg::output_a_not_created,  msg::output_b_not_created,
                                         msg::seek_failed,           msg::read_failed_single,
                                         msg::read_failed_two_sided, msg::write_failed};

bool about_a_file(const char* message) {
  for (const char* m : file_messages) {
    if (std::strcmp(message, m) == 0) return true;
  }
  return false;
}

}  // namespace

const char* argument_at(const job& s, int i) {
  if (i < 0 || i >= s.argument_count || s.argument_list[i] == nullptr) return "";
  return s.argument_list[i];
}

namespace {

void (*end_step)() = nullptr;

}  // namespace

void at_run_end(void (*step)()) {
  end_step = step;
}

namespace {

// The whole state of a run, from its context: run_context is only ever
// the first base of a run_state.
run_state& whole_run(run_context& r) {
  return static_cast<run_state&>(r);
}

}  // namespace

void end_run(run_context& r) {
  run_state& s = whole_run(r);
  if (end_step != nullptr) {
    void (*step)() = end_step;
    end_step = nullptr;
    step();
  }
  // The host closes whatever is still open; a failed run's files keep what
  // they hold.
  s.input_file = s.output_file = s.file_a = s.file_b = 0;
  // A failed run prints no part of a job: the jobs go before the files
  // that feed them are closed.
  if (s.exit_status != 0 && s.printer != nullptr) s.printer->cancel_jobs();
  s.sys->terminate(s.exit_status);
}

namespace {

// A name on the console as given; on a terminal with its control bytes
// shown escaped, so that a name cannot paint the screen.
void console_name(run_context& r, const char* name) {
  if (!r.sys->console_to_terminal()) {
    r.sys->console(name);
    return;
  }
  char shown[4 * name_size + 1];
  const size_t length =
      standard_error::shown_on_terminal(name, std::strlen(name), shown, sizeof shown);
  r.sys->console_bytes(shown, length);
}

// Prints the failure's message and lines; false when the bytes written
// before it did not reach their files, which is then the failure told.
bool tell_failure(run_state& s, const char* message, const char* name, const char* detail,
                  const char* detail_name) {
  // A failure before the run has decided whether standard error may be
  // written decides it first, from the names known so far.
  if (standard_error::held()) guard_standard_error(s, s, s);
  // The bytes written before the failure reach their files before it is
  // told; bytes that do not are the failure that came first.
  const bool flushed = s.sys->flush_outputs();
  if (!flushed) {
    message = msg::write_failed;
    name = nullptr;
    detail = nullptr;
    detail_name = nullptr;
  }
  s.sys->console(message);
  if (name != nullptr) {
    console_name(s, name);
    s.sys->console("\n");
  }
  // The print system's own words, where it gave any (a print server saying
  // that no printer is set up, say), on a line after; a cause the print
  // system knows goes to standard error after them.
  const char* cause = nullptr;
  if (detail == nullptr && s.printer != nullptr) {
    cause = s.printer->failure_cause();
    detail = s.printer->failure_detail();
  }
  if (detail != nullptr && detail[0] != '\0') {
    s.sys->console(detail);
    if (detail_name != nullptr) console_name(s, detail_name);
    s.sys->console("\n");
  }
  if (cause != nullptr) s.sys->say("%s", cause);
  // The system's reason, on standard error, naming the file it is about,
  // where nothing said so far tells why.
  const char* failed_name = nullptr;
  const char* reason = nullptr;
  if (detail == nullptr && cause == nullptr && about_a_file(message) &&
      s.sys->last_failure(failed_name, reason)) {
    // A device's reserved name ends in its own colon.
    const size_t length = std::strlen(failed_name);
    const bool colon = length > 0 && failed_name[length - 1] == ':';
    hint(s, colon ? "%s %s" : "%s: %s", failed_name, reason);
  }
  return flushed;
}

}  // namespace

void fail_run(run_context& r, const char* message, const char* name, const char* detail,
              const char* detail_name) {
  run_state& s = whole_run(r);
  tell_failure(s, message, name, detail, detail_name);
  give_failure_notes(s, s);
  s.exit_status = 1;
  end_run(s);
}

void fail_run_because(run_context& r, const char* message, const char* name, const char* why) {
  run_state& s = whole_run(r);
  // An empty detail: the cause is told here, not by the print system.
  if (tell_failure(s, message, name, "", nullptr)) {
    s.sys->say("%s", why);
  }
  give_failure_notes(s, s);
  s.exit_status = 1;
  end_run(s);
}

void fail_name_too_long(run_context& r, const char* whose, size_t length) {
  char why[256];
  std::snprintf(why, sizeof why, "%s is %zu bytes long, and a name may have up to %d", whose,
                length, name_size - 1);
  fail_run_because(r, msg::filespec_too_long, nullptr, why);
}

void print_message(run_context& r, const char* text) {
  if (!r.sys->flush_outputs()) fail_run(r, msg::write_failed);
  r.sys->console(text);
  if (!r.sys->flush_console()) fail_run(r, text);
}

file_handle open_read_or_fail(run_context& r, const char* filespec, const char* message,
                              const char* name) {
  const file_handle h = open_filespec_read(*r.sys, filespec);
  if (h == 0) fail_run(r, message, name);
  return h;
}

file_handle open_print_job(run_context& r, const job& j, print_job_kind kind) {
  if (r.printer == nullptr) return 0;
  r.printer->set_job_title(j.job_title != nullptr ? j.job_title : j.input_name);
  const int job = r.printer->start_job(kind);
  if (job < 0) return 0;
  const file_handle h = r.sys->open_sink(*r.printer, job);
  if (h == 0) r.printer->end_job(job);
  return h;
}

file_handle open_write_or_fail(run_context& r, const job& j, const char* filespec,
                               const char* message, const char* name) {
  // With a print system the printer names are print jobs, not the port.
  const bool as_job = r.printer != nullptr && device_named(filespec) == device_kind::printer;
  const file_handle h =
      as_job ? open_print_job(r, j, print_job_kind::single) : open_filespec_write(*r.sys, filespec);
  if (h == 0) fail_run(r, message, name);
  return h;
}

void read_or_fail(run_context& r, file_handle h, uint8_t* buffer, size_t n, const char* message) {
  const int64_t got = r.sys->read(h, buffer, n);
  if (got == static_cast<int64_t>(n)) return;
  // A text that is shorter than before fails for no reason of the system's.
  if (got >= 0) r.sys->forget_failure();
  fail_run(r, message);
}

void seek_or_fail(run_context& r, file_handle h, uint64_t offset) {
  if (!r.sys->seek(h, offset)) fail_run(r, msg::seek_failed);
}

void close_or_fail(run_context& r, file_handle& h) {
  const file_handle closing = h;
  h = 0;
  if (!r.sys->close(closing)) fail_run(r, msg::write_failed);
}

}  // namespace quireset
