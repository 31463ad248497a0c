// The print server's side of the turn: the requests that follow the two
// jobs of a two-sided print, release side B or cancel it, on side A's
// connection.
#include <cups/cups.h>

#include <cstdio>
#include <cstring>

#include "print/cups_print_system.h"
#include "print/pile_turn.h"
#include "print/server_wait.h"
#include "print/terminal_console.h"

namespace quireset {

namespace {

// IPP_TAG_ZERO matches the attribute whatever its value type is. The fallback covers a missing
// attribute, so the caller picks one that can't be mistaken for a real figure: job() passes -1 for
// the sheet counts, where 0 is a true count.
int integer_of(ipp_t* answer, const char* name, int absent) {
  ipp_attribute_t* a = lib.ippFindAttribute(answer, name, IPP_TAG_ZERO);
  return a == nullptr ? absent : lib.ippGetInteger(a, 0);
}

// Copies the first value, cut to size - 1 bytes, so the text outlives the answer it came from. A
// missing attribute, or one without a string, gives "".
void text_of(ipp_t* answer, const char* name, char* out, size_t size) {
  ipp_attribute_t* a = lib.ippFindAttribute(answer, name, IPP_TAG_ZERO);
  const char* value = a == nullptr ? nullptr : lib.ippGetString(a, 0, nullptr);
  std::snprintf(out, size, "%s", value == nullptr ? "" : value);
}

// A number outside the listed states becomes unknown, and so does the 0 that job() passes for an
// answer without job-state.
turn::job_state state_of(int ipp_state) {
  switch (ipp_state) {
    case IPP_JSTATE_PENDING:
      return turn::job_state::pending;
    case IPP_JSTATE_HELD:
      return turn::job_state::held;
    case IPP_JSTATE_PROCESSING:
      return turn::job_state::printing;
    case IPP_JSTATE_STOPPED:
      return turn::job_state::stopped;
    case IPP_JSTATE_CANCELED:
      return turn::job_state::cancelled;
    case IPP_JSTATE_ABORTED:
      return turn::job_state::aborted;
    case IPP_JSTATE_COMPLETED:
      return turn::job_state::completed;
    default:
      return turn::job_state::unknown;
  }
}

}  // namespace

// As the print system's own clients name them: the host is the server as
// seen from itself, and the name is escaped where it must be.
bool job_uri(int job_id, char* uri, size_t size) {
  // Port 0 keeps a port out of the URI; job 12 gets the path /jobs/12. The result is false when
  // the URI does not fit in size.
  return lib.httpAssembleURIf(HTTP_URI_CODING_ALL, uri, static_cast<int>(size), "ipp", nullptr,
                              "localhost", 0, "/jobs/%d", job_id) == HTTP_URI_STATUS_OK;
}

// Escaping lengthens the name, a blank becoming the three bytes %20, so the callers here give this
// a buffer of HTTP_MAX_URI where a job's digits do with 64.
bool printer_uri(const char* name, char* uri, size_t size) {
  return lib.httpAssembleURIf(HTTP_URI_CODING_ALL, uri, static_cast<int>(size), "ipp", nullptr,
                              "localhost", 0, "/printers/%s", name) == HTTP_URI_STATUS_OK;
}

turn::reply cups_turn_server::job(int side, turn::job_report& report) {
  // Cleared before the first return, so that figures from an earlier call can't be taken for this
  // one's.
  report = {};
  if (system_.jobs[side].job_id <= 0) return turn::reply::not_found;
  char uri[64];
  job_uri(system_.jobs[side].job_id, uri, sizeof uri);
  static const char* const wanted[] = {
      "job-state",        "job-state-reasons",         "job-media-sheets-completed",
      "job-media-sheets", "job-printer-state-message", "number-of-documents",
      "time-at-completed"};
  ipp_t* answer = nullptr;
  // The 7 is the length of wanted and has to change with it. On a reply other than answered, ask()
  // leaves answer null, so the early return has nothing to free.
  const turn::reply r = ask(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", uri, "/jobs/", wanted, 7, answer);
  if (r != turn::reply::answered) return r;
  report.state = state_of(integer_of(answer, "job-state", 0));
  report.sheets = integer_of(answer, "job-media-sheets-completed", -1);
  // With -1 here, check_extra_sheets falls back to the planned sheets of side A, since it uses the
  // server's total only when that is above 0.
  report.total_sheets = integer_of(answer, "job-media-sheets", -1);
  report.documents = integer_of(answer, "number-of-documents", 0);
  report.completed_at = integer_of(answer, "time-at-completed", 0);
  text_of(answer, "job-state-reasons", report.reason, sizeof report.reason);
  text_of(answer, "job-printer-state-message", report.message, sizeof report.message);
  lib.ippDelete(answer);
  // An answer without a usable state counts as no such job, although the other fields of report
  // are filled in by then.
  return report.state == turn::job_state::unknown ? turn::reply::not_found : r;
}

turn::reply cups_turn_server::printer(turn::printer_report& report) {
  report = {};
  print_job& job = system_.jobs[turn::side_a];
  if (job.dest == nullptr) return turn::reply::not_found;
  char uri[HTTP_MAX_URI];
  printer_uri(system_.jobs[turn::side_a].dest->name, uri, sizeof uri);
  static const char* const wanted[] = {"printer-state", "printer-state-message"};
  ipp_t* answer = nullptr;
  const turn::reply r =
      ask(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", uri, "/", wanted, 2, answer);
  if (r != turn::reply::answered) return r;
  // A state not listed, or a missing one, keeps the value that clearing the report gave it.
  switch (integer_of(answer, "printer-state", 0)) {
    case IPP_PSTATE_IDLE:
      report.state = turn::printer_state::idle;
      break;
    case IPP_PSTATE_PROCESSING:
      report.state = turn::printer_state::printing;
      break;
    case IPP_PSTATE_STOPPED:
      report.state = turn::printer_state::stopped;
      break;
    default:
      break;
  }
  text_of(answer, "printer-state-message", report.message, sizeof report.message);
  lib.ippDelete(answer);
  return r;
}

turn::reply cups_turn_server::queue(turn::queue_job* out, int capacity, int& count) {
  count = 0;
  if (system_.jobs[turn::side_a].dest == nullptr) return turn::reply::not_found;
  char uri[HTTP_MAX_URI];
  printer_uri(system_.jobs[turn::side_a].dest->name, uri, sizeof uri);
  static const char* const wanted[] = {"job-id", "job-state", "job-name", "time-at-processing"};
  ipp_t* answer = nullptr;
  // "all" brings finished jobs too: name_jobs_printed_since_a has to see a job that printed onto
  // the pile and has already completed.
  const turn::reply r = ask(IPP_OP_GET_JOBS, "printer-uri", uri, "/", wanted, 4, answer, "all");
  if (r != turn::reply::answered) return r;
  // The answer lists each job as a group of its own attributes.
  turn::queue_job j{};
  bool in_job = false;
  // Closes one job's group: stores it unless it is one of our own two jobs or has no id, then
  // clears j so that nothing carries over into the next job. Jobs beyond capacity are dropped:
  // with room for 2 and three other jobs, count stays 2.
  auto keep = [&] {
    if (in_job && j.id > 0 && j.id != system_.jobs[turn::side_a].job_id &&
        j.id != system_.jobs[turn::side_b].job_id && count < capacity) {
      out[count++] = j;
    }
    j = {};
    in_job = false;
  };
  for_each_job_attribute(
      answer,
      [&](ipp_attribute_t* a, const char* name) {
        in_job = true;
        if (std::strcmp(name, "job-id") == 0) j.id = lib.ippGetInteger(a, 0);
        if (std::strcmp(name, "job-state") == 0) j.state = state_of(lib.ippGetInteger(a, 0));
        // A job that has not begun printing has a no-value tag here instead of a time. Its
        // started_at then stays 0, which name_jobs_printed_since_a reads as not started.
        if (std::strcmp(name, "time-at-processing") == 0 &&
            lib.ippGetValueTag(a) == IPP_TAG_INTEGER)
          j.started_at = lib.ippGetInteger(a, 0);
        if (std::strcmp(name, "job-name") == 0) {
          const char* title = lib.ippGetString(a, 0, nullptr);
          std::snprintf(j.title, sizeof j.title, "%s", title != nullptr ? title : "");
        }
      },
      keep);
  lib.ippDelete(answer);
  return r;
}

turn::reply cups_turn_server::release_b(char* why, size_t size) {
  char uri[64];
  job_uri(system_.jobs[turn::side_b].job_id, uri, sizeof uri);
  ipp_t* answer = nullptr;
  const turn::reply r = ask(IPP_OP_RELEASE_JOB, "job-uri", uri, "/jobs/", nullptr, 0, answer);
  if (answer != nullptr) lib.ippDelete(answer);
  if (r != turn::reply::answered) {
    // The server's words for the failed request, read before another request can replace them. On
    // success why is left untouched.
    const char* text = lib.cupsLastErrorString();
    std::snprintf(why, size, "%s", text != nullptr ? text : "");
  }
  return r;
}

turn::reply cups_turn_server::cancel(int side) {
  if (system_.jobs[side].job_id <= 0) return turn::reply::not_found;
  char uri[64];
  job_uri(system_.jobs[side].job_id, uri, sizeof uri);
  ipp_t* answer = nullptr;
  const turn::reply r = ask(IPP_OP_CANCEL_JOB, "job-uri", uri, "/jobs/", nullptr, 0, answer);
  if (answer != nullptr) lib.ippDelete(answer);
  return r;
}

const char* cups_turn_server::destination() {
  // The name belongs to side A's destination and is not copied: the pointer is good only while
  // that destination is held.
  return system_.jobs[turn::side_a].dest != nullptr ? system_.jobs[turn::side_a].dest->name : "";
}

// One request on side A's connection, to the resource it is for. No
// answer at all (no connection, or one the server closed) is unreachable:
// the connection is made anew for the next request, and the request is
// sent once more at once.
turn::reply cups_turn_server::ask(ipp_op_t operation, const char* uri_name, const char* uri,
                                  const char* resource, const char* const* attributes, int count,
                                  ipp_t*& answer, const char* which_jobs) {
  answer = nullptr;
  print_job& job = system_.jobs[turn::side_a];
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The connection is null after an earlier request lost it, so this is where it is made again.
    if (job.http == nullptr && !system_.connect(job)) return turn::reply::unreachable;
    // Built inside the loop because cupsDoRequest frees the request it is given; the second
    // attempt needs a new one.
    ipp_t* request = lib.ippNewRequest(operation);
    lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uri_name, nullptr, uri);
    lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     lib.cupsUser());
    if (which_jobs != nullptr) {
      lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                       which_jobs);
    }
    if (count > 0) {
      lib.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", count,
                        nullptr, attributes);
    }
    answer = lib.cupsDoRequest(job.http, request, resource);
    const ipp_status_t status = lib.cupsLastError();
    // Here the answer passes to the caller, who must delete it. On the other ways out it is
    // deleted below and handed back as null.
    if (answer != nullptr && accepted(status)) return turn::reply::answered;
    if (answer != nullptr) lib.ippDelete(answer);
    answer = nullptr;
    if (status == IPP_STATUS_ERROR_NOT_FOUND) return turn::reply::not_found;
    // These two statuses are taken as a lost connection and lead to the second attempt. Another
    // error is the server's own decision, which asking again would not change, and the connection
    // is kept.
    if (status != IPP_STATUS_ERROR_INTERNAL && status != IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
      return turn::reply::refused;
    // Closed and set to null after the second failure as well, so the next call to ask() starts by
    // connecting and not with a dead connection.
    lib.httpClose(job.http);
    job.http = nullptr;
  }
  return turn::reply::unreachable;
}

turn_result cups_print_system::turn_pile(const char* advice) {
  // The turn says itself that it waits for the server, and reconnects.
  server_wait::tell_waits(false);
  cups_turn_server server(*this);
  turn::terminal_console console;
  const turn::turn_plan plan{advice, side_sheets_[0], side_sheets_[1]};
  const turn_result result = turn::run_turn(server, console, plan);
  turn::job_report b{};
  // Asked before the loop below gives the jobs up, because the request needs side B's id and side
  // A's connection. No answer counts as not printed.
  b_printed_ =
      server.job(turn::side_b, b) == turn::reply::answered && b.state == turn::job_state::completed;
  // The jobs are handed to the user: a later failure of the run cancels
  // neither of them.
  for (print_job& job : jobs)
    release(job);
  return result;
}

}  // namespace quireset
