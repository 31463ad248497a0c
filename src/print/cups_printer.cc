#include "print/cups_printer.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/standard_error.h"
#include "print/cups_print_system.h"
#include "print/paper_path.h"
#include "print/print_queue.h"
#include "print/server_wait.h"
#include "print/terminal_console.h"

namespace quireset {

namespace {

// The one instance: the print system is the machine's.
cups_print_system cups;

bool soft(char c) {
  return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\x1a';
}

// When the connection itself broke there is no answer from the server, and
// the library's text is whatever errno held at the moment: "Success" or
// "Broken pipe" from one run to the next.
bool connection_broke(const char* text) {
  if (lib.cupsLastError() != IPP_STATUS_ERROR_INTERNAL) return false;
  const int unanswered[] = {0, EPIPE, ECONNRESET};
  for (int e : unanswered)
    if (std::strcmp(text, std::strerror(e)) == 0) return true;
  return false;
}

void cancel(print_job& job) {
  if (job.http != nullptr && job.job_id > 0) {
    lib.cupsCancelJob2(job.http, job.dest->name, job.job_id, 0);
  }
}

}  // namespace

void release(print_job& job) {
  if (job.http != nullptr) lib.httpClose(job.http);
  if (job.dest != nullptr) lib.cupsFreeDests(1, job.dest);
  job = {};
}

namespace {

// The print server accepts any bytes as a title but warns about control
// characters, bytes that are no UTF-8 and names longer than 255 bytes: the
// title is made of valid UTF-8 characters; a control character (C1 ones,
// as UTF-8 or as a single byte, included) is shown escaped, as on a
// terminal ("\033"), every other byte that is no UTF-8 as "?"; it is cut
// at a character boundary so that the side's suffix fits.
void clean_title(const char* name, const char* suffix, char* out, size_t size) {
  const size_t room = size - 1 - std::strlen(suffix);
  size_t used = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  while (*p != '\0') {
    size_t length = 1;
    if (*p >= 0xc2 && *p <= 0xdf)
      length = 2;
    else if (*p >= 0xe0 && *p <= 0xef)
      length = 3;
    else if (*p >= 0xf0 && *p <= 0xf4)
      length = 4;
    bool valid = *p >= 0x80 && length > 1;
    for (size_t i = 1; valid && i < length; ++i)
      valid = (p[i] & 0xc0) == 0x80;
    const bool control = *p < 0x20 || *p == 0x7f || (*p >= 0x80 && *p <= 0x9f) ||
                         (valid && *p == 0xc2 && p[1] <= 0x9f);
    if (!valid) length = 1;
    char piece[16];
    size_t piece_length = length;
    if (control) {
      piece_length = standard_error::shown_on_terminal(reinterpret_cast<const char*>(p), length,
                                                       piece, sizeof piece);
    } else if (valid || *p < 0x80) {
      std::memcpy(piece, p, length);
    } else {
      piece[0] = '?';
      piece_length = 1;
    }
    if (used + piece_length > room) break;
    std::memcpy(out + used, piece, piece_length);
    used += piece_length;
    p += length;
  }
  std::snprintf(out + used, size - used, "%s", suffix);
}

// Whether the destination lists this value among the sides it can print
// (as_prefix: a value that begins with it).
bool reports_sides(print_job& job, const char* wanted, bool as_prefix = false) {
  const size_t compared = std::strlen(wanted) + (as_prefix ? 0 : 1);
  cups_dinfo_t* info = lib.cupsCopyDestInfo(job.http, job.dest);
  if (info == nullptr) return false;
  bool found = false;
  ipp_attribute_t* sides = lib.cupsFindDestSupported(job.http, job.dest, info, CUPS_SIDES);
  for (int i = 0; sides != nullptr && i < lib.ippGetCount(sides); ++i) {
    const char* value = lib.ippGetString(sides, i, nullptr);
    found = found || (value != nullptr && std::strncmp(value, wanted, compared) == 0);
  }
  lib.cupsFreeDestInfo(info);
  return found;
}

// Whether the destination lists a two-sided value among the sides it can
// print.
bool reports_both_sides(print_job& job) {
  return reports_sides(job, "two-sided", true);
}

}  // namespace

// Keeps the server's own words for failure_detail. The library's text outlives
// no other call, so it is copied.
void cups_print_system::keep_server_error() {
  const char* text = lib.cupsLastErrorString();
  if (text == nullptr || text[0] == '\0') text = lib.ippErrorString(lib.cupsLastError());
  if (connection_broke(text)) text = "The connection to the print server broke.";
  std::snprintf(error_, sizeof error_, "%s", text);
  has_error_ = true;
}

// Keeps the run's own words for failure_detail; nothing is said yet.
void cups_print_system::keep_error(const char* text) {
  std::snprintf(error_, sizeof error_, "%s", text);
  has_error_ = true;
}

// Connecting first tells "no server" apart from "no printer": asked for a
// destination with no server there, the library blames the destination.
bool cups_print_system::connect(print_job& job) {
  const char* server = lib.cupsServer();
  job.http = server_wait::connect();
  if (job.http != nullptr) return true;
  if (server_wait::gave_up() != nullptr) return false;  // said as the cause
  // The library's reason here is a generic "Host is down" whatever the
  // cause, so it is left out. A local socket is a path; a network server
  // needs its port to be found.
  if (server[0] == '/') {
    std::snprintf(error_, sizeof error_, "Cannot reach the print server at %s.", server);
  } else {
    std::snprintf(error_, sizeof error_, "Cannot reach the print server at %s:%d.", server,
                  lib.ippPort());
  }
  const size_t used = std::strlen(error_);
  std::snprintf(error_ + used, sizeof error_ - used, "%s",
                "\nIs the print service (CUPS) installed and running?");
  has_error_ = true;
  return false;
}

bool cups_print_system::find_destination(print_job& job) {
  job.dest = lib.cupsGetNamedDest(job.http, chosen_destination_, nullptr);
  if (job.dest != nullptr) return true;
  if (server_wait::gave_up() != nullptr) return false;  // said as the cause
  keep_server_error();
  // The server's text names the problem but not the cure, which depends on
  // whether there is any printer to choose.
  cups_dest_t* all = nullptr;
  const int known = lib.cupsGetDests2(job.http, &all);
  lib.cupsFreeDests(known, all);
  const size_t used = std::strlen(error_);
  std::snprintf(error_ + used, sizeof error_ - used, "%s",
                known > 0 ? "\nPick one of the printers that lpstat -p lists: lpoptions -d NAME, "
                            "or set LPDEST=NAME."
                          : "\nNo printer is set up yet: add one (the system's printer settings, "
                            "or lpadmin), then choose it with lpoptions -d NAME.");
  return false;
}

bool cups_print_system::create(print_job& job, print_job_kind kind) {
  // Side B's title says what it waits for, and what quireset --side-b
  // needs to say the steps again: after a lost terminal, the queue is
  // where the held job is found.
  char suffix[160] = "";
  if (kind == print_job_kind::side_a) {
    std::snprintf(suffix, sizeof suffix, ", side A of 2");
  } else if (kind == print_job_kind::side_b) {
    turn::side_b_suffix(pile_.pages, pile_.collating, pile_.sheet_feeder, suffix, sizeof suffix);
  }
  char title[256];
  const char* name = job_title_ != nullptr && job_title_[0] != '\0' ? job_title_ : nullptr;
  // Side B is found by its title: it always has one.
  if (name == nullptr && kind == print_job_kind::side_b) name = "untitled";
  if (name != nullptr) clean_title(name, suffix, title, sizeof title);

  // The server prints the pages in the order they are written: quireset
  // has put them in the order the printer needs, and a queue set up for a
  // face-up printer would reverse them once more. The user's own options
  // for the destination go with the job, but for the paper path quireset
  // stored, which is no concern of the server. Both sides have no banner
  // sheet: one printed on the back of a page would break the pairing of
  // fronts and backs.
  int count = 0;
  cups_option_t* options = nullptr;
  for (int i = 0; i < job.dest->num_options; ++i) {
    const cups_option_t& o = job.dest->options[i];
    if (std::strcmp(o.name, paper::option_name) == 0) continue;
    count = lib.cupsAddOption(o.name, o.value, count, &options);
  }
  // A booklet printed on both sides by the printer goes in the server's
  // own order: its duplex order and stacking are the printer's.
  if (kind == print_job_kind::short_edge) {
    count = lib.cupsAddOption(CUPS_SIDES, CUPS_SIDES_TWO_SIDED_LANDSCAPE, count, &options);
  } else {
    count = lib.cupsAddOption("outputorder", "normal", count, &options);
  }
  if (queue_tag_ != nullptr)
    count = lib.cupsAddOption(print_queue::tag_option, queue_tag_, count, &options);
  if (queue_copies_ != nullptr) count = lib.cupsAddOption("copies", queue_copies_, count, &options);
  if (kind == print_job_kind::side_a || kind == print_job_kind::side_b) {
    count = lib.cupsAddOption("job-sheets", "none", count, &options);
    if (kind == print_job_kind::side_b) {
      count = lib.cupsAddOption("job-hold-until", "indefinite", count, &options);
    }
  }
  const char* named = name != nullptr ? title : nullptr;  // without one the server names it
  job.job_id = lib.cupsCreateJob(job.http, job.dest->name, named, count, options);
  lib.cupsFreeOptions(count, options);
  if (job.job_id <= 0) {
    keep_server_error();
    job.job_id = 0;
    return false;
  }
  job.ours = true;
  job.a_side = kind == print_job_kind::side_a || kind == print_job_kind::side_b;
  if (queue_report_ >= 0) {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%c %d\n",
                                kind == print_job_kind::side_a   ? 'A'
                                : kind == print_job_kind::side_b ? 'B'
                                                                 : 'S',
                                job.job_id);
    if (::write(queue_report_, line, static_cast<size_t>(n)) != n) {
      keep_error("The job's number cannot be passed on.");
      return false;
    }
  }
  ends_[kind == print_job_kind::side_b ? 1 : 0] = {};
  if (lib.cupsStartDocument(job.http, job.dest->name, job.job_id, named, document_format_, 1) !=
      HTTP_STATUS_CONTINUE) {
    keep_server_error();
    return false;
  }
  job.open = true;
  return true;
}

int cups_print_system::start_job(print_job_kind kind) {
  has_error_ = false;
  if (!load_print_library()) {
    keep_error("The print library (libcups2) cannot be loaded: install it to print.");
    return -1;
  }
  const int side = kind == print_job_kind::side_b ? turn::side_b : turn::side_a;
  print_job& job = jobs[side];
  if (job.open) {
    keep_error("Only one print job at a time.");
    return -1;
  }
  release(job);  // what is left of an earlier job of the run
  if (!connect(job) || !find_destination(job)) {
    release(job);
    return -1;
  }
  if (kind == print_job_kind::side_a) {
    turn::catch_interrupts();
    both_sides_reported = reports_both_sides(job);
  }
  if (!create(job, kind)) {
    cancel(job);
    release(job);
    return -1;
  }
  return side;
}

int64_t cups_print_system::write_job(int side, const uint8_t* bytes, size_t n) {
  if (side < 0 || side > 1 || !jobs[side].open || jobs[side].failed) return -1;
  if (!settles_end()) return send(side, bytes, n);
  // The bytes up to the last one that is surely text go now, the rest
  // is held.
  text_end& e = ends_[side];
  const char* text = reinterpret_cast<const char*>(bytes);
  size_t solid = n;
  while (solid > 0 && soft(text[solid - 1]))
    --solid;
  if (solid == 0 && e.count + n <= sizeof e.held) {
    std::memcpy(e.held + e.count, text, n);
    e.count += n;
    return static_cast<int64_t>(n);
  }
  if (!send_held(side)) return -1;
  if (solid == 0 || n - solid > sizeof e.held) {
    e.after_form_feed = false;
    return send(side, bytes, n);
  }
  if (send(side, bytes, solid) < 0) return -1;
  e.after_form_feed = text[solid - 1] == '\f';
  std::memcpy(e.held, text + solid, n - solid);
  e.count = n - solid;
  return static_cast<int64_t>(n);
}

// Whether the end of the job's document is settled here: the jobs of a
// two-sided text, the one of a lone page included.
bool cups_print_system::settles_end() const {
  return pile_set_ && std::strcmp(document_format_, CUPS_FORMAT_TEXT) == 0;
}

bool cups_print_system::send_held(int side) {
  text_end& e = ends_[side];
  const size_t count = e.count;
  e.count = 0;
  return count == 0 || send(side, reinterpret_cast<const uint8_t*>(e.held), count) >= 0;
}

// The held end of a side's text: without the empty page after its last
// form feed, and on side A with the blank sheet side B's last page
// needs, as the empty page that two form feeds make.
bool cups_print_system::send_end(int side) {
  text_end& e = ends_[side];
  size_t text_end_at = e.count;
  while (text_end_at > 0 && e.held[text_end_at - 1] == '\x1a')
    --text_end_at;
  char end[sizeof e.held + 2];
  size_t length = 0;
  if (!e.after_form_feed) {
    std::memcpy(end, e.held, text_end_at);
    length = text_end_at;
  }
  if (side == turn::side_a && jobs[side].a_side && pile_.blank_on_top) {
    if (!e.after_form_feed) end[length++] = '\f';
    end[length++] = '\f';
  }
  const size_t tail = e.count - text_end_at;
  std::memmove(end + length, e.held + text_end_at, tail);
  length += tail;
  e.count = 0;
  return length == 0 || send(side, reinterpret_cast<const uint8_t*>(end), length) >= 0;
}

int64_t cups_print_system::send(int side, const uint8_t* bytes, size_t n) {
  print_job& job = jobs[side];
  if (job.a_side && turn::interrupted()) {
    job.failed = true;
    keep_error("Interrupted while the pages were sent: neither side is printed.");
    return -1;
  }
  const http_status_t status =
      lib.cupsWriteRequestData(job.http, reinterpret_cast<const char*>(bytes), n);
  if (status == HTTP_STATUS_CONTINUE) return static_cast<int64_t>(n);
  job.failed = true;
  // The reason is in the server's answer, which comes only once the
  // request is ended; the library says nothing about the broken stream
  // itself.
  const ipp_status_t answer = lib.cupsFinishDocument(job.http, job.dest->name);
  job.finished = true;
  if (!accepted(answer)) {
    keep_server_error();
  } else {
    std::snprintf(error_, sizeof error_, "The print server answered: %s.", lib.httpStatus(status));
    has_error_ = true;
  }
  return -1;
}

bool cups_print_system::end_job(int side) {
  if (side < 0 || side > 1 || !jobs[side].open) return false;
  if (settles_end() && !jobs[side].failed) send_end(side);
  print_job& job = jobs[side];
  job.open = false;
  bool ok = !job.failed;
  // The document is ended either way: the server answers the request
  // only then, and a refusal comes with that answer.
  if (!job.finished && !accepted(lib.cupsFinishDocument(job.http, job.dest->name))) {
    if (ok) keep_server_error();
    ok = false;
  }
  job.finished = true;
  if (!ok) {
    cancel(job);
    release(job);
    return false;
  }
  // A side's connection stays for following the job; a single job is
  // done with here.
  if (!job.a_side) {
    single_id_ = job.job_id;
    std::snprintf(single_destination_, sizeof single_destination_, "%s", job.dest->name);
    release(job);
  }
  return true;
}

void cups_print_system::cancel_jobs() {
  for (print_job& job : jobs) {
    if (job.ours) cancel(job);
    release(job);
  }
}

bool cups_print_system::find_paper_path(bool use_stored, paper_path& path) {
  return paper::find(chosen_destination_, use_stored, path);
}

bool cups_print_system::prints_short_edge() {
  if (!load_print_library()) return false;
  print_job probe{};
  bool both = false;
  if (connect(probe) && find_destination(probe)) {
    both = reports_sides(probe, CUPS_SIDES_TWO_SIDED_LANDSCAPE);
  }
  release(probe);
  has_error_ = false;
  return both;
}

// Where the turn would not ask, the test could not either.
bool cups_print_system::can_ask() {
  turn::terminal_console console;
  return paper::terminal_to_ask() && console.can_ask();
}

int cups_print_system::ask_key(const char* question, const char* keys) {
  return paper::ask_key(question, keys);
}

bool cups_print_system::store_paper_path(const char* value, char* where, size_t size) {
  return paper::store(chosen_destination_, value, where, size);
}

// A server that does not answer is said as the cause, on standard error_,
// and none of the library's words for the failed request go with it.
const char* cups_print_system::failure_detail() {
  return has_error_ && server_wait::gave_up() == nullptr ? error_ : nullptr;
}

const char* cups_print_system::failure_cause() {
  return server_wait::gave_up();
}

print_system& cups_printer() {
  return cups;
}

void make_jobs_for_queue(const char* tag, const char* copies, int report_fd) {
  cups.make_jobs_for_queue(tag, copies, report_fd);
}

}  // namespace quireset
