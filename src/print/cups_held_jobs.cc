// A held side B printed by a later run (quireset --side-b): the user's
// held jobs listed, and the turn from its question on for each.
#include <cups/cups.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "print/cups_print_system.h"
#include "print/paper_path.h"
#include "print/pile_turn.h"
#include "print/server_wait.h"
#include "print/terminal_console.h"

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

// list_held stops keeping jobs at this number and held_side_b sizes its array by it, so the two
// must go on sharing the constant.
constexpr int held_room = 32;

// The user's held side B jobs on the destination, or on every printer,
// oldest first; false when the server does not answer.
bool list_held(http_t* http, const char* destination, held_job* out, int& count) {
  count = 0;
  // One printer's, or every printer's: the server's root.
  char uri[HTTP_MAX_URI];
  if (destination != nullptr) {
    printer_uri(destination, uri, sizeof uri);
  } else {
    lib.httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/");
  }
  ipp_t* request = lib.ippNewRequest(IPP_OP_GET_JOBS);
  lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   lib.cupsUser());
  lib.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                   "not-completed");
  static const char* const wanted[] = {"job-id",          "job-state",
                                       "job-name",        "job-printer-uri",
                                       "document-format", "job-originating-user-name"};
  // The 6 is the length of wanted and has to change with it.
  lib.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 6, nullptr,
                    wanted);
  // cupsDoRequest frees the request itself, whatever the outcome; the answer is ours to delete,
  // also when it carries an error status.
  ipp_t* answer = lib.cupsDoRequest(http, request, "/");
  if (answer == nullptr || !accepted(lib.cupsLastError())) {
    if (answer != nullptr) lib.ippDelete(answer);
    return false;
  }
  // One job is gathered here attribute by attribute; keep then judges it as a whole, because the
  // attributes of a job may come in any order.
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
      // The title is the sole source of these facts: create wrote them into side B's suffix, and
      // read_side_b_title takes them back out. stacking_known stays false here, as held_side_b
      // settles it from the stored paper path.
      j.pile.pages = pages;
      j.pile.collating = collating;
      j.pile.sheet_feeder = feeder;
      j.pile.text = j.text;
      j.pile.blank_on_top = turn::blank_last(pages, collating, feeder);
      j.pile.blank_at_bottom = turn::blank_first(pages, collating, feeder);
      out[count++] = j;
    }
    // Cleared for kept and skipped jobs alike, so that an attribute the next job lacks is not
    // inherited from this one.
    j = {};
    state = 0;
    owner[0] = '\0';
  };
  for_each_job_attribute(
      answer,
      [&](ipp_attribute_t* a, const char* name) {
        // The id and the state are numbers, read before the return on null; what follows it
        // handles strings.
        const char* text =
            lib.ippGetValueTag(a) == IPP_TAG_INTEGER || lib.ippGetValueTag(a) == IPP_TAG_ENUM
                ? nullptr
                : lib.ippGetString(a, 0, nullptr);
        if (std::strcmp(name, "job-id") == 0) j.id = lib.ippGetInteger(a, 0);
        if (std::strcmp(name, "job-state") == 0) state = lib.ippGetInteger(a, 0);
        if (text == nullptr) return;
        // create builds its titles in a buffer of 256 bytes too, so the suffix at the end of the
        // title survives this copy.
        if (std::strcmp(name, "job-name") == 0) std::snprintf(j.title, sizeof j.title, "%s", text);
        if (std::strcmp(name, "job-originating-user-name") == 0)
          std::snprintf(owner, sizeof owner, "%s", text);
        if (std::strcmp(name, "document-format") == 0)
          j.text = std::strcmp(text, CUPS_FORMAT_TEXT) == 0;
        if (std::strcmp(name, "job-printer-uri") == 0) {
          const char* slash = std::strrchr(text, '/');
          std::snprintf(j.printer, sizeof j.printer, "%s", slash != nullptr ? slash + 1 : text);
        }
      },
      keep);
  lib.ippDelete(answer);
  std::sort(out, out + count, [](const held_job& a, const held_job& b) { return a.id < b.id; });
  return true;
}

}  // namespace

// Lists the jobs over one connection, then takes them one by one, oldest first. With a terminal to
// ask on, each goes through run_side_b, and the first result other than done ends the loop,
// leaving later jobs as they are. Without one, the commands are printed instead. Finding no held
// job counts as done.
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
  if (!list_held(http, chosen_destination_, held, count)) {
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
    if (chosen_destination_ != nullptr) {
      none.add("printer ").quote(chosen_destination_);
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
    // The title records how side A was really printed. If the stored path now disagrees with it on
    // collating, the path does not describe this pile, and its stacking is not relied on.
    turn::pile_facts facts = h.pile;
    facts.stacking_known = paper::find(h.printer, true, path) && path.stacking_known &&
                           path.collating == facts.collating;
    turn::turn_line steps[turn::most_steps];
    const int n = turn::pile_steps(facts, h.printer, steps, turn::most_steps);
    // used adds up the length snprintf asks for, not what it wrote, so the buffer must have room
    // for every step in full.
    char advice[turn::most_steps * turn::turn_line::raw_size] = "";
    size_t used = 0;
    for (int k = 0; k < n; ++k)
      used += static_cast<size_t>(
          std::snprintf(advice + used, sizeof advice - used, "%s\n", steps[k].raw()));
    for (print_job& job : jobs)
      release(job);
    // Side A's slot only lends its connection and destination to cups_turn_server; its job_id
    // stays 0, since side A was printed by an earlier run.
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
    // Only the id is set. ours stays false, so cancel_jobs would not cancel this job, which the
    // user already owns.
    jobs[turn::side_b].job_id = h.id;
    // start_job sets this for a side A of its own run; a value left from there must not reach this
    // turn.
    both_sides_reported = false;
    cups_turn_server server(*this);
    // Two pages go on a sheet, rounded up: 7 pages give 4, and so do 8. The plan is handed the
    // local advice buffer, which lives until run_side_b has returned.
    const turn::turn_plan plan{advice, 0, (h.pile.pages + 1) / 2};
    const turn_result result = turn::run_side_b(server, console, plan);
    for (print_job& job : jobs)
      release(job);
    if (result != turn_result::done) return result;
  }
  return turn_result::done;
}

}  // namespace quireset
