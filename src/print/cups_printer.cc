#include "print/cups_printer.h"

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/standard_error.h"
#include "print/paper_path.h"
#include "print/pile_turn.h"
#include "print/print_library.h"
#include "print/print_queue.h"
#include "print/server_wait.h"
#include "print/terminal_console.h"

namespace quireset {

namespace {

// One job per side of a two-sided print; a single job is side A's.
struct print_job {
  http_t* http;       // the job's own connection, so that both sides can stream at once
  cups_dest_t* dest;  // owned: freed when the job is released
  int job_id;
  bool open;      // the document is being written
  bool failed;    // a write failed: nothing more is sent
  bool finished;  // the document's request is ended
  bool ours;      // created by this run and not yet handed to the user
  bool a_side;    // one of the two jobs of a two-sided print
};

print_job jobs[2] = {};
const char* job_title = nullptr;
// What the jobs' documents are: text, or a PDF.
const char* document_format = CUPS_FORMAT_TEXT;
const char* chosen_destination = nullptr;  // null: the user's settings choose
bool b_printed = false;
bool both_sides_reported = false;
int side_sheets[2] = {0, 0};  // as the run counted its pages
bool has_error = false;
char error[512];
// The last single job the server took.
int single_id = 0;
char single_destination[128] = "";

// How side A's pile goes back: side B's title says it, side A's end
// follows it.
turn::pile_facts pile = {};
bool pile_set = false;

// The end of a side's text as the print server's text filter sets it
// into pages: after a form feed, any byte but the end-of-text byte 26
// begins a page, so the line ends that follow the last form feed (as they
// do after every page cut by /L) make an empty sheet. Those bytes, and the
// blank sheet side A prints for side B's last page, are settled at the end
// of the document: what may be the end of the text is held until more
// text comes.
struct text_end {
  char held[4096];
  size_t count;
  bool after_form_feed;  // the last byte sent was a form feed
};
text_end ends[2] = {};

bool soft(char c) {
  return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\x1a';
}
// The queue's job the jobs are made for, and where their ids go.
const char* queue_tag = nullptr;
int queue_report = -1;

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

// Keeps the server's own words for failure_detail. The library's text outlives
// no other call, so it is copied.
void keep_server_error() {
  const char* text = lib.cupsLastErrorString();
  if (text == nullptr || text[0] == '\0') text = lib.ippErrorString(lib.cupsLastError());
  if (connection_broke(text)) text = "The connection to the print server broke.";
  std::snprintf(error, sizeof error, "%s", text);
  has_error = true;
}

// Keeps the run's own words for failure_detail; nothing is said yet.
void keep_error(const char* text) {
  std::snprintf(error, sizeof error, "%s", text);
  has_error = true;
}

void cancel(print_job& job) {
  if (job.http != nullptr && job.job_id > 0) {
    lib.cupsCancelJob2(job.http, job.dest->name, job.job_id, 0);
  }
}

void release(print_job& job) {
  if (job.http != nullptr) lib.httpClose(job.http);
  if (job.dest != nullptr) lib.cupsFreeDests(1, job.dest);
  job = {};
}

bool accepted(ipp_status_t status) {
  return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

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

// Connecting first tells "no server" apart from "no printer": asked for a
// destination with no server there, the library blames the destination.
bool connect(print_job& job) {
  const char* server = lib.cupsServer();
  job.http = server_wait::connect();
  if (job.http != nullptr) return true;
  if (server_wait::gave_up() != nullptr) return false;  // said as the cause
  // The library's reason here is a generic "Host is down" whatever the
  // cause, so it is left out. A local socket is a path; a network server
  // needs its port to be found.
  if (server[0] == '/') {
    std::snprintf(error, sizeof error, "Cannot reach the print server at %s.", server);
  } else {
    std::snprintf(error, sizeof error, "Cannot reach the print server at %s:%d.", server,
                  lib.ippPort());
  }
  const size_t used = std::strlen(error);
  std::snprintf(error + used, sizeof error - used, "%s",
                "\nIs the print service (CUPS) installed and running?");
  has_error = true;
  return false;
}

bool find_destination(print_job& job) {
  job.dest = lib.cupsGetNamedDest(job.http, chosen_destination, nullptr);
  if (job.dest != nullptr) return true;
  if (server_wait::gave_up() != nullptr) return false;  // said as the cause
  keep_server_error();
  // The server's text names the problem but not the cure, which depends on
  // whether there is any printer to choose.
  cups_dest_t* all = nullptr;
  const int known = lib.cupsGetDests2(job.http, &all);
  lib.cupsFreeDests(known, all);
  const size_t used = std::strlen(error);
  std::snprintf(error + used, sizeof error - used, "%s",
                known > 0 ? "\nPick one of the printers that lpstat -p lists: lpoptions -d NAME, "
                            "or set LPDEST=NAME."
                          : "\nNo printer is set up yet: add one (the system's printer settings, "
                            "or lpadmin), then choose it with lpoptions -d NAME.");
  return false;
}

// Whether the destination lists a two-sided value among the sides it can
// print.
bool reports_both_sides(print_job& job) {
  cups_dinfo_t* info = lib.cupsCopyDestInfo(job.http, job.dest);
  if (info == nullptr) return false;
  bool found = false;
  ipp_attribute_t* sides = lib.cupsFindDestSupported(job.http, job.dest, info, CUPS_SIDES);
  for (int i = 0; sides != nullptr && i < lib.ippGetCount(sides); ++i) {
    const char* value = lib.ippGetString(sides, i, nullptr);
    found = found || (value != nullptr && std::strncmp(value, "two-sided", 9) == 0);
  }
  lib.cupsFreeDestInfo(info);
  return found;
}

// Whether the destination lists this value among the sides it can print.
bool reports_sides(print_job& job, const char* wanted) {
  cups_dinfo_t* info = lib.cupsCopyDestInfo(job.http, job.dest);
  if (info == nullptr) return false;
  bool found = false;
  ipp_attribute_t* sides = lib.cupsFindDestSupported(job.http, job.dest, info, CUPS_SIDES);
  for (int i = 0; sides != nullptr && i < lib.ippGetCount(sides); ++i) {
    const char* value = lib.ippGetString(sides, i, nullptr);
    found = found || (value != nullptr && std::strcmp(value, wanted) == 0);
  }
  lib.cupsFreeDestInfo(info);
  return found;
}

bool create(print_job& job, print_job_kind kind) {
  // Side B's title says what it waits for, and what quireset --side-b
  // needs to say the steps again: after a lost terminal, the queue is
  // where the held job is found.
  char suffix[160] = "";
  if (kind == print_job_kind::side_a) {
    std::snprintf(suffix, sizeof suffix, ", side A of 2");
  } else if (kind == print_job_kind::side_b) {
    turn::side_b_suffix(pile.pages, pile.collating, pile.sheet_feeder, suffix, sizeof suffix);
  }
  char title[256];
  const char* name = job_title != nullptr && job_title[0] != '\0' ? job_title : nullptr;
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
  if (queue_tag != nullptr)
    count = lib.cupsAddOption(print_queue::tag_option, queue_tag, count, &options);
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
  if (queue_report >= 0) {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%c %d\n",
                                kind == print_job_kind::side_a   ? 'A'
                                : kind == print_job_kind::side_b ? 'B'
                                                                 : 'S',
                                job.job_id);
    if (::write(queue_report, line, static_cast<size_t>(n)) != n) {
      keep_error("The job's number cannot be passed on.");
      return false;
    }
  }
  ends[kind == print_job_kind::side_b ? 1 : 0] = {};
  if (lib.cupsStartDocument(job.http, job.dest->name, job.job_id, named, document_format, 1) !=
      HTTP_STATUS_CONTINUE) {
    keep_server_error();
    return false;
  }
  job.open = true;
  return true;
}

class cups_print_system final : public print_system {
 public:
  void set_job_title(const char* title) override { job_title = title; }
  void set_document_format(const char* format) override { document_format = format; }
  bool two_sided() const override { return true; }

  int start_job(print_job_kind kind) override {
    has_error = false;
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

  int64_t write_job(int side, const uint8_t* bytes, size_t n) override {
    if (side < 0 || side > 1 || !jobs[side].open || jobs[side].failed) return -1;
    if (!settles_end(side)) return send(side, bytes, n);
    // The bytes up to the last one that is surely text go now, the rest
    // is held.
    text_end& e = ends[side];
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

  // Whether the end of the side's document is settled here: the two sides
  // of a text.
  static bool settles_end(int side) {
    return pile_set && jobs[side].a_side && std::strcmp(document_format, CUPS_FORMAT_TEXT) == 0;
  }

  static bool send_held(int side) {
    text_end& e = ends[side];
    const size_t count = e.count;
    e.count = 0;
    return count == 0 || send(side, reinterpret_cast<const uint8_t*>(e.held), count) >= 0;
  }

  // The held end of a side's text: without the empty page after its last
  // form feed, and on side A with the blank sheet side B's last page
  // needs, as the empty page that two form feeds make.
  static bool send_end(int side) {
    text_end& e = ends[side];
    size_t text_end_at = e.count;
    while (text_end_at > 0 && e.held[text_end_at - 1] == '\x1a')
      --text_end_at;
    char end[sizeof e.held + 2];
    size_t length = 0;
    if (!e.after_form_feed) {
      std::memcpy(end, e.held, text_end_at);
      length = text_end_at;
    }
    if (side == turn::side_a && pile.blank_on_top) {
      if (!e.after_form_feed) end[length++] = '\f';
      end[length++] = '\f';
    }
    const size_t tail = e.count - text_end_at;
    std::memmove(end + length, e.held + text_end_at, tail);
    length += tail;
    e.count = 0;
    return length == 0 || send(side, reinterpret_cast<const uint8_t*>(end), length) >= 0;
  }

  static int64_t send(int side, const uint8_t* bytes, size_t n) {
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
      std::snprintf(error, sizeof error, "The print server answered: %s.", lib.httpStatus(status));
      has_error = true;
    }
    return -1;
  }

  bool end_job(int side) override {
    if (side < 0 || side > 1 || !jobs[side].open) return false;
    if (settles_end(side) && !jobs[side].failed) send_end(side);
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
      single_id = job.job_id;
      std::snprintf(single_destination, sizeof single_destination, "%s", job.dest->name);
      release(job);
    }
    return true;
  }

  void cancel_jobs() override {
    for (print_job& job : jobs) {
      if (job.ours) cancel(job);
      release(job);
    }
  }

  void set_pile(const turn::pile_facts& facts) override {
    pile = facts;
    pile_set = true;
  }
  turn_result held_side_b() override;

  void count_sheets(int sheets_a, int sheets_b) override {
    side_sheets[0] = sheets_a;
    side_sheets[1] = sheets_b;
  }
  turn_result turn_pile(const char* advice) override;

  bool find_paper_path(bool use_stored, paper_path& path) override {
    return paper::find(chosen_destination, use_stored, path);
  }

  bool prints_short_edge() override {
    if (!load_print_library()) return false;
    print_job probe{};
    bool both = false;
    if (connect(probe) && find_destination(probe)) {
      both = reports_sides(probe, CUPS_SIDES_TWO_SIDED_LANDSCAPE);
    }
    release(probe);
    has_error = false;
    return both;
  }

  void set_destination(const char* name) override { chosen_destination = name; }
  bool side_b_printed() override { return b_printed; }
  int last_single_job(const char** destination) override {
    *destination = single_destination;
    return single_id;
  }
  // Where the turn would not ask, the test could not either.
  bool can_ask() override {
    turn::terminal_console console;
    return paper::terminal_to_ask() && console.can_ask();
  }
  int ask_key(const char* question, const char* keys) override {
    return paper::ask_key(question, keys);
  }
  bool store_paper_path(const char* value, char* where, size_t size) override {
    return paper::store(chosen_destination, value, where, size);
  }

  // A server that does not answer is said as the cause, on standard error,
  // and none of the library's words for the failed request go with it.
  const char* failure_detail() override {
    return has_error && server_wait::gave_up() == nullptr ? error : nullptr;
  }
  const char* failure_cause() override { return server_wait::gave_up(); }
};

cups_print_system cups;

int integer_of(ipp_t* answer, const char* name, int absent) {
  ipp_attribute_t* a = lib.ippFindAttribute(answer, name, IPP_TAG_ZERO);
  return a == nullptr ? absent : lib.ippGetInteger(a, 0);
}

void text_of(ipp_t* answer, const char* name, char* out, size_t size) {
  ipp_attribute_t* a = lib.ippFindAttribute(answer, name, IPP_TAG_ZERO);
  const char* value = a == nullptr ? nullptr : lib.ippGetString(a, 0, nullptr);
  std::snprintf(out, size, "%s", value == nullptr ? "" : value);
}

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

// The two jobs of a two-sided print as the turn sees them. Requests go on
// side A's connection; the server may have closed it while the user put
// the pile back, or gone away and come back: a request that finds no
// connection makes a new one.
class cups_turn_server final : public turn::print_server {
 public:
  turn::reply job(int side, turn::job_report& report) override {
    report = {};
    if (jobs[side].job_id <= 0) return turn::reply::not_found;
    char uri[64];
    job_uri(side, uri, sizeof uri);
    static const char* const wanted[] = {
        "job-state",        "job-state-reasons",         "job-media-sheets-completed",
        "job-media-sheets", "job-printer-state-message", "number-of-documents",
        "time-at-completed"};
    ipp_t* answer = nullptr;
    const turn::reply r = ask(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", uri, wanted, 7, answer);
    if (r != turn::reply::answered) return r;
    report.state = state_of(integer_of(answer, "job-state", 0));
    report.sheets = integer_of(answer, "job-media-sheets-completed", -1);
    report.total_sheets = integer_of(answer, "job-media-sheets", -1);
    report.documents = integer_of(answer, "number-of-documents", 0);
    report.completed_at = integer_of(answer, "time-at-completed", 0);
    text_of(answer, "job-state-reasons", report.reason, sizeof report.reason);
    text_of(answer, "job-printer-state-message", report.message, sizeof report.message);
    lib.ippDelete(answer);
    return report.state == turn::job_state::unknown ? turn::reply::not_found : r;
  }

  turn::reply printer(turn::printer_report& report) override {
    report = {};
    print_job& job = jobs[turn::side_a];
    if (job.dest == nullptr) return turn::reply::not_found;
    char uri[300];
    printer_uri(uri, sizeof uri);
    static const char* const wanted[] = {"printer-state", "printer-state-message"};
    ipp_t* answer = nullptr;
    const turn::reply r = ask(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", uri, wanted, 2, answer);
    if (r != turn::reply::answered) return r;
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

  turn::reply queue(turn::queue_job* out, int capacity, int& count) override {
    count = 0;
    if (jobs[turn::side_a].dest == nullptr) return turn::reply::not_found;
    char uri[300];
    printer_uri(uri, sizeof uri);
    static const char* const wanted[] = {"job-id", "job-state", "job-name", "time-at-processing"};
    ipp_t* answer = nullptr;
    const turn::reply r = ask(IPP_OP_GET_JOBS, "printer-uri", uri, wanted, 4, answer, "all");
    if (r != turn::reply::answered) return r;
    // The answer lists each job as a group of its own attributes.
    turn::queue_job j{};
    bool in_job = false;
    auto keep = [&] {
      if (in_job && j.id > 0 && j.id != jobs[turn::side_a].job_id &&
          j.id != jobs[turn::side_b].job_id && count < capacity) {
        out[count++] = j;
      }
      j = {};
      in_job = false;
    };
    for (ipp_attribute_t* a = lib.ippFirstAttribute(answer); a != nullptr;
         a = lib.ippNextAttribute(answer)) {
      const char* name = lib.ippGetName(a);
      if (name == nullptr) {
        keep();
        continue;
      }
      if (lib.ippGetGroupTag(a) != IPP_TAG_JOB) continue;
      in_job = true;
      if (std::strcmp(name, "job-id") == 0) j.id = lib.ippGetInteger(a, 0);
      if (std::strcmp(name, "job-state") == 0) j.state = state_of(lib.ippGetInteger(a, 0));
      if (std::strcmp(name, "time-at-processing") == 0 && lib.ippGetValueTag(a) == IPP_TAG_INTEGER)
        j.started_at = lib.ippGetInteger(a, 0);
      if (std::strcmp(name, "job-name") == 0) {
        const char* title = lib.ippGetString(a, 0, nullptr);
        std::snprintf(j.title, sizeof j.title, "%s", title != nullptr ? title : "");
      }
    }
    keep();
    lib.ippDelete(answer);
    return r;
  }

  turn::reply release_b(char* why, size_t size) override {
    char uri[64];
    job_uri(turn::side_b, uri, sizeof uri);
    ipp_t* answer = nullptr;
    const turn::reply r = ask(IPP_OP_RELEASE_JOB, "job-uri", uri, nullptr, 0, answer);
    if (answer != nullptr) lib.ippDelete(answer);
    if (r != turn::reply::answered) {
      const char* text = lib.cupsLastErrorString();
      std::snprintf(why, size, "%s", text != nullptr ? text : "");
    }
    return r;
  }

  turn::reply cancel(int side) override {
    if (jobs[side].job_id <= 0) return turn::reply::not_found;
    char uri[64];
    job_uri(side, uri, sizeof uri);
    ipp_t* answer = nullptr;
    const turn::reply r = ask(IPP_OP_CANCEL_JOB, "job-uri", uri, nullptr, 0, answer);
    if (answer != nullptr) lib.ippDelete(answer);
    return r;
  }

  int job_id(int side) override { return jobs[side].job_id; }
  const char* destination() override {
    return jobs[turn::side_a].dest != nullptr ? jobs[turn::side_a].dest->name : "";
  }
  const char* server_name() override { return lib.cupsServer(); }
  bool prints_both_sides() override { return both_sides_reported; }

 private:
  static void job_uri(int side, char* uri, size_t size) {
    std::snprintf(uri, size, "ipp://localhost/jobs/%d", jobs[side].job_id);
  }
  static void printer_uri(char* uri, size_t size) {
    std::snprintf(uri, size, "ipp://localhost/printers/%s", jobs[turn::side_a].dest->name);
  }

  // One request on side A's connection. No answer at all (no connection,
  // or one the server closed) is unreachable: the connection is made anew
  // for the next request, and the request is sent once more at once.
  static turn::reply ask(ipp_op_t operation, const char* uri_name, const char* uri,
                         const char* const* attributes, int count, ipp_t*& answer,
                         const char* which_jobs = nullptr) {
    answer = nullptr;
    print_job& job = jobs[turn::side_a];
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (job.http == nullptr && !connect(job)) return turn::reply::unreachable;
      ipp_t* request = lib.ippNewRequest(operation);
      lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uri_name, nullptr, uri);
      lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                       lib.cupsUser());
      if (which_jobs != nullptr) {
        lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                         which_jobs);
      }
      if (count > 0) {
        lib.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                          count, nullptr, attributes);
      }
      answer = lib.cupsDoRequest(job.http, request, uri_name[0] == 'j' ? "/jobs/" : "/");
      const ipp_status_t status = lib.cupsLastError();
      if (answer != nullptr && accepted(status)) return turn::reply::answered;
      if (answer != nullptr) lib.ippDelete(answer);
      answer = nullptr;
      if (status == IPP_STATUS_ERROR_NOT_FOUND) return turn::reply::not_found;
      if (status != IPP_STATUS_ERROR_INTERNAL && status != IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
        return turn::reply::refused;
      lib.httpClose(job.http);
      job.http = nullptr;
    }
    return turn::reply::unreachable;
  }
};

}  // namespace

print_system& cups_printer() {
  return cups;
}

void make_jobs_for_queue(const char* tag, int report_fd) {
  queue_tag = tag;
  queue_report = report_fd;
}

turn_result cups_print_system::turn_pile(const char* advice) {
  // The turn says itself that it waits for the server, and reconnects.
  server_wait::tell_waits(false);
  cups_turn_server server;
  turn::terminal_console console;
  const turn::turn_plan plan{advice, side_sheets[0], side_sheets[1]};
  const turn_result result = turn::run_turn(server, console, plan);
  turn::job_report b{};
  b_printed =
      server.job(turn::side_b, b) == turn::reply::answered && b.state == turn::job_state::completed;
  // The jobs are handed to the user: a later failure of the run cancels
  // neither of them.
  for (print_job& job : jobs)
    release(job);
  return result;
}

}  // namespace quireset

namespace quireset {

namespace {

// A held side B of the user's own, as Get-Jobs lists it.
struct held_job {
  int id;
  char printer[128];
  char title[256];
  bool text;
  turn::pile_facts pile;
};

constexpr int held_room = 32;

// The user's held side B jobs on the destination, or on every printer,
// oldest first; false when the server does not answer.
bool list_held(http_t* http, const char* destination, held_job* out, int& count) {
  count = 0;
  char uri[300];
  std::snprintf(uri, sizeof uri, "ipp://localhost/%s%s", destination != nullptr ? "printers/" : "",
                destination != nullptr ? destination : "");
  ipp_t* request = lib.ippNewRequest(IPP_OP_GET_JOBS);
  lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   lib.cupsUser());
  lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                   "not-completed");
  static const char* const wanted[] = {"job-id",          "job-state",
                                       "job-name",        "job-printer-uri",
                                       "document-format", "job-originating-user-name"};
  lib.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 6, nullptr,
                    wanted);
  ipp_t* answer = lib.cupsDoRequest(http, request, "/");
  if (answer == nullptr || !accepted(lib.cupsLastError())) {
    if (answer != nullptr) lib.ippDelete(answer);
    return false;
  }
  held_job j{};
  int state = 0;
  char owner[256] = "";
  auto keep = [&] {
    int pages = 0;
    bool collating = false;
    bool feeder = false;
    // Only the user's own: the server hides other users' titles, and a
    // held job of theirs is not ours to print.
    if (j.id > 0 && state == IPP_JSTATE_HELD && std::strcmp(owner, lib.cupsUser()) == 0 &&
        turn::read_side_b_title(j.title, pages, collating, feeder) && count < held_room) {
      j.pile.pages = pages;
      j.pile.collating = collating;
      j.pile.sheet_feeder = feeder;
      j.pile.text = j.text;
      j.pile.blank_on_top = turn::blank_last(pages, collating, feeder);
      j.pile.blank_at_bottom = turn::blank_first(pages, collating, feeder);
      out[count++] = j;
    }
    j = {};
    state = 0;
    owner[0] = '\0';
  };
  for (ipp_attribute_t* a = lib.ippFirstAttribute(answer); a != nullptr;
       a = lib.ippNextAttribute(answer)) {
    const char* name = lib.ippGetName(a);
    if (name == nullptr) {
      keep();
      continue;
    }
    if (lib.ippGetGroupTag(a) != IPP_TAG_JOB) continue;
    const char* text =
        lib.ippGetValueTag(a) == IPP_TAG_INTEGER || lib.ippGetValueTag(a) == IPP_TAG_ENUM
            ? nullptr
            : lib.ippGetString(a, 0, nullptr);
    if (std::strcmp(name, "job-id") == 0) j.id = lib.ippGetInteger(a, 0);
    if (std::strcmp(name, "job-state") == 0) state = lib.ippGetInteger(a, 0);
    if (text == nullptr) continue;
    if (std::strcmp(name, "job-name") == 0) std::snprintf(j.title, sizeof j.title, "%s", text);
    if (std::strcmp(name, "job-originating-user-name") == 0)
      std::snprintf(owner, sizeof owner, "%s", text);
    if (std::strcmp(name, "document-format") == 0)
      j.text = std::strcmp(text, CUPS_FORMAT_TEXT) == 0;
    if (std::strcmp(name, "job-printer-uri") == 0) {
      const char* slash = std::strrchr(text, '/');
      std::snprintf(j.printer, sizeof j.printer, "%s", slash != nullptr ? slash + 1 : text);
    }
  }
  keep();
  lib.ippDelete(answer);
  std::sort(out, out + count, [](const held_job& a, const held_job& b) { return a.id < b.id; });
  return true;
}

}  // namespace

turn_result cups_print_system::held_side_b() {
  turn::terminal_console console;
  if (!load_print_library()) {
    console.say(turn::turn_line("the print library (libcups2) cannot be loaded."));
    return turn_result::failed;
  }
  http_t* http = server_wait::connect();
  if (http == nullptr) {
    console.say(turn::turn_line()
                    .add("cannot reach the print server at ")
                    .quote(lib.cupsServer())
                    .add("."));
    return turn_result::failed;
  }
  held_job held[held_room];
  int count = 0;
  if (!list_held(http, chosen_destination, held, count)) {
    console.say(turn::turn_line()
                    .add("the print server at ")
                    .quote(lib.cupsServer())
                    .add(" does not list the held jobs: ")
                    .quote(lib.cupsLastErrorString()));
    lib.httpClose(http);
    return turn_result::failed;
  }
  lib.httpClose(http);
  if (count == 0) {
    turn::turn_line none;
    none.add("no side B of yours is held on ");
    if (chosen_destination != nullptr) {
      none.add("printer ").quote(chosen_destination);
    } else {
      none.add("any printer");
    }
    none.add(".");
    console.say(none);
    return turn_result::done;
  }
  const bool asking = console.can_ask();
  for (int i = 0; i < count; ++i) {
    const held_job& h = held[i];
    turn::turn_line about;
    about.add("job %d on printer ", h.id).quote(h.printer).add(": ").quote(h.title);
    console.say(about);
    if (!asking) {
      console.say(turn::turn_line().add(
          "print it once side A's pile is back in the tray: lp -i %d -H resume, or cancel it: "
          "cancel %d",
          h.id, h.id));
      continue;
    }
    // The turn from its question on, on this job, as at the end of the
    // run that made it.
    paper_path path{};
    turn::pile_facts facts = h.pile;
    facts.stacking_known = paper::find(h.printer, true, path) && path.stacking_known &&
                           path.collating == facts.collating;
    turn::turn_line steps[turn::most_steps];
    const int n = turn::pile_steps(facts, h.printer, steps, turn::most_steps);
    char advice[turn::most_steps * turn::turn_line::raw_size] = "";
    size_t used = 0;
    for (int k = 0; k < n; ++k)
      used += static_cast<size_t>(
          std::snprintf(advice + used, sizeof advice - used, "%s\n", steps[k].raw()));
    for (print_job& job : jobs)
      release(job);
    print_job& a = jobs[turn::side_a];
    a.http = server_wait::connect();
    a.dest = a.http == nullptr ? nullptr : lib.cupsGetNamedDest(a.http, h.printer, nullptr);
    if (a.dest == nullptr) {
      console.say(turn::turn_line()
                      .add("printer ")
                      .quote(h.printer)
                      .add(" is not found on the print server."));
      release(a);
      return turn_result::failed;
    }
    jobs[turn::side_b].job_id = h.id;
    both_sides_reported = false;
    cups_turn_server server;
    const turn::turn_plan plan{advice, 0, (h.pile.pages + 1) / 2};
    const turn_result result = turn::run_side_b(server, console, plan);
    for (print_job& job : jobs)
      release(job);
    if (result != turn_result::done) return result;
  }
  return turn_result::done;
}

}  // namespace quireset
