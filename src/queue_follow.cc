/*
 * Asks the print server about jobs turn after turn, sleeping in between and breaking off once
 * told_to_stop is set. A backend run first asks made_before for the jobs of an earlier run, which
 * go straight to follow_to_end; a new job has to pass wait_for_held_sides and then
 * printer_not_ready before anything is made. Both loops bear a silent server for patience_s
 * seconds, counted from the first unanswered turn and begun anew after an answer. Apart from the
 * -1 of printer_not_ready, the statuses returned here are what the backend exits with.
 */
#include "queue_follow.h"

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quireset::backend {

namespace {

// The numbers are IPP's job states; any other value, such as the 0 of an empty job_look, reads as
// unknown.
const char* state_word(int state) {
  switch (state) {
    case 3:
      return "pending";
    case 4:
      return "held";
    case 5:
      return "printing";
    case 6:
      return "stopped";
    case 7:
      return "cancelled";
    case 8:
      return "aborted";
    case 9:
      return "completed";
    default:
      return "unknown";
  }
}

// The commands for the sides made, for a line that leaves them.
void side_commands(const run_words& sides, char* out, size_t size) {
  // A side_b of 0 means there is a single job. With sides 12 and 13 the text names lp -i 13 -H
  // resume and cancel 12 13.
  if (sides.side_b > 0) {
    std::snprintf(out, size,
                  "side A is job %d, side B job %d (held: lp -i %d -H resume prints it once side "
                  "A's pile is back in the tray; cancel %d %d cancels both)",
                  sides.side_a, sides.side_b, sides.side_b, sides.side_a, sides.side_b);
  } else {
    std::snprintf(out, size, "its one page is job %d (cancel %d cancels it)", sides.single,
                  sides.single);
  }
}

}  // namespace

// Each turn looks for held sides in two places, the tagged jobs on the printer and the record
// file; one found in either is enough to go on waiting, and the first found is named in the
// message.
bool wait_for_held_sides(print_queue::backend_server& server, const job_at_hand& job) {
  int64_t silent_since = -1;
  for (;;) {
    int waiting_for = 0;
    char waiting_job[160] = "";
    bool unanswered = false;
    print_queue::backend_server::tagged_job tagged[64];
    int tagged_count = 0;
    if (!server.tagged(job.printer, true, tagged, 64, tagged_count)) unanswered = true;
    for (int i = 0; i < tagged_count && waiting_for == 0; ++i) {
      if (tagged[i].state != print_queue::job_state::held) continue;
      // The job's own sides do not count, here or in the record: it would wait for itself.
      if (std::strcmp(tagged[i].tag, job.tag) == 0) continue;
      waiting_for = tagged[i].id;
      std::snprintf(waiting_job, sizeof waiting_job, "%s", tagged[i].tag);
    }
    {
      // Opened anew each turn and out of scope before the sleep, so entries added in between are
      // seen. When it cannot be opened, the tagged jobs alone decide.
      print_queue::side_b_record record;
      const bool opened = record.open(job.folder, job.printer);
      // Only an entry that stays moves i on: after a drop the next one is looked for at the same
      // index, against the count as it then is.
      for (int i = 0; opened && i < record.count;) {
        const print_queue::side_b_record::entry& e = record.entries[i];
        print_queue::job_look b{};
        if (std::strcmp(e.queue_job, job.tag) == 0) {
          ++i;
          continue;
        }
        if (!server.job(e.side_b, b)) {
          // Silence says nothing about side B, so its entry is kept and the turn counts as
          // unanswered.
          unanswered = true;
          ++i;
          continue;
        }
        if (b.state == print_queue::job_state::held) {
          if (waiting_for == 0) {
            waiting_for = e.side_b;
            std::snprintf(waiting_job, sizeof waiting_job, "%s", e.queue_job);
          }
          ++i;
          continue;
        }
        // Printed, cancelled, gone, or released (it then prints before
        // any side A made after it).
        record.drop(i);
      }
      if (opened) record.save();
    }
    if (waiting_for == 0 && !unanswered) return true;
    // One unanswered question makes the whole turn a silent one. When the silence outlasts
    // patience_s the wait is given up with true; run_backend then calls printer_not_ready, which
    // sends the job back for a retry if the server still cannot be reached.
    if (unanswered) {
      if (silent_since < 0) silent_since = ::time(nullptr);
      if (::time(nullptr) - silent_since > patience_s) return true;
    } else {
      silent_since = -1;
      state_line("INFO",
                 "waiting: side B of job %s (job %d on %s) is held, side A's pile out of the "
                 "printer; this job prints once it has printed or been cancelled",
                 waiting_job, waiting_for, job.printer);
    }
    if (!sleep_or_stop(2 * poll_ms)) return false;
  }
}

// Ready is -1 because 0 is already a status, that of a job done. run_backend asks again after a
// failed child run, so that a printer gone or stopped meanwhile decides the status and not the
// document.
int printer_not_ready(print_queue::backend_server& server, const job_at_hand& job) {
  char words[300];
  switch (server.printer(job.printer, words, sizeof words)) {
    case print_queue::printer_look::ready:
      return -1;
    case print_queue::printer_look::missing:
      state_line("ERROR",
                 "no printer %s on the print server (%s): the job is held; once the printer is "
                 "there, lp -i %d -H resume prints it",
                 job.printer, words, job.id);
      return backend_hold;
    case print_queue::printer_look::refusing:
      state_line("ERROR", "printer %s is not accepting jobs (%s): the job is tried again later",
                 job.printer, words);
      return backend_retry;
    case print_queue::printer_look::stopped:
      state_line("ERROR", "printer %s is stopped (%s): the job is tried again later", job.printer,
                 words);
      return backend_retry;
    case print_queue::printer_look::unreachable:
      break;
  }
  state_line("ERROR", "the print server does not answer (%s): the job is tried again later", words);
  return backend_retry;
}

// Follows one job only, side A or the single one; side B is left held and not waited for. The
// closing words are reached only when the followed job is completed.
int follow_to_end(print_queue::backend_server& server, const job_at_hand& job,
                  const run_words& sides) {
  const bool two = sides.side_b > 0;
  const int first = two ? sides.side_a : sides.single;
  char commands[400];
  side_commands(sides, commands, sizeof commands);
  int64_t silent_since = -1;
  for (;;) {
    if (told_to_stop) {
      // The job cancelled: what it made and did not print goes too. The
      // server stopping: the job runs again once it is back, and goes on
      // with the sides made.
      print_queue::job_look own{};
      print_queue::job_look a{};
      // Without an answer the stop counts as the server's own, and the sides made are left as they
      // are.
      const bool cancelled =
          server.job(job.id, own) && (own.state == print_queue::job_state::cancelled ||
                                      own.state == print_queue::job_state::aborted);
      if (!cancelled) {
        state_line("WARNING", "stopped while printing on %s: %s", job.printer, commands);
        return backend_ok;
      }
      // A side A already on paper cannot be taken back, so then only side B is cancelled. No
      // answer counts as not printed, and side A is cancelled too.
      const bool printed = server.job(first, a) && a.state == print_queue::job_state::completed;
      if (!printed) server.cancel(first);
      if (two) server.cancel(sides.side_b);
      if (!two) {
        state_line("WARNING", "the job is cancelled, and job %d on %s with it", first, job.printer);
      } else if (printed) {
        state_line("WARNING", "the job is cancelled, and side B (job %d on %s) with it",
                   sides.side_b, job.printer);
      } else {
        state_line("WARNING",
                   "the job is cancelled, and side A (job %d) and side B (job %d) on %s "
                   "with it",
                   first, sides.side_b, job.printer);
      }
      return backend_ok;
    }
    print_queue::job_look a{};
    if (!server.job(first, a)) {
      if (silent_since < 0) silent_since = ::time(nullptr);
      if (::time(nullptr) - silent_since > patience_s) {
        state_line("ERROR", "the print server does not answer about job %d: %s", first, commands);
        return backend_retry;
      }
      // The result is not needed: the next turn looks at told_to_stop before anything else.
      sleep_or_stop(poll_ms);
      continue;
    }
    silent_since = -1;
    if (a.state == print_queue::job_state::completed) break;
    if (a.state == 0 || a.state == print_queue::job_state::cancelled ||
        a.state == print_queue::job_state::aborted) {
      // Side B belongs on the back of side A's pile; without that pile it has no paper to go on.
      if (two) server.cancel(sides.side_b);
      state_line("ERROR", "%s (job %d) on %s ended %s%s%s%s: %s", two ? "side A" : "the job", first,
                 job.printer, a.state == 0 ? "unknown" : state_word(a.state),
                 a.message[0] != '\0' ? " (" : "", a.message, a.message[0] != '\0' ? ")" : "",
                 two ? "side B is cancelled too" : "nothing more is printed");
      return backend_failed;
    }
    char words[300] = "";
    // A stopped printer does not end the watch: side A is still queued there, so the loop warns
    // and goes on. It is asked first because the job's own state need not show the reason for the
    // delay.
    if (server.printer(job.printer, words, sizeof words) == print_queue::printer_look::stopped) {
      state_line("WARNING", "printer %s is stopped (%s): %s", job.printer, words, commands);
    } else if (a.state == print_queue::job_state::printing) {
      state_line("INFO", "printing %s on %s as job %d", two ? "side A" : "the job", job.printer,
                 first);
    } else {
      state_line("INFO", "%s (job %d) is %s on %s%s%s%s", two ? "side A" : "the job", first,
                 state_word(a.state), job.printer, a.message[0] != '\0' ? " (" : "", a.message,
                 a.message[0] != '\0' ? ")" : "");
    }
    if (!sleep_or_stop(poll_ms)) continue;
  }
  // The words that stay with the job once it has ended.
  if (two) {
    // The backend ends while side B is still held; the next job of another tag for this printer
    // meets it in wait_for_held_sides.
    state_line("WARNING",
               "side A printed on %s as job %d; side B is job %d, held until side A's pile is "
               "back in the tray: release it in the printer window, with lp -i %d -H resume, or "
               "with quireset --side-b",
               job.printer, sides.side_a, sides.side_b, sides.side_b);
  } else {
    state_line("WARNING", "printed on %s as job %d: one page, nothing held", job.printer,
               sides.single);
  }
  return backend_ok;
}

// Rebuilds the ids from the tags on the server: one job left becomes single, jobs 12 and 13 become
// side_a and side_b. sides is changed only when the result is true. No answer gives false as well,
// and printer_not_ready still comes before anything is made.
bool made_before(print_queue::backend_server& server, const job_at_hand& job, run_words& sides) {
  print_queue::backend_server::tagged_job tagged[64];
  int count = 0;
  if (!server.tagged(job.printer, false, tagged, 64, count)) return false;
  int kept[2];
  int kept_count = 0;
  for (int i = 0; i < count; ++i) {
    const auto& t = tagged[i];
    if (std::strcmp(t.tag, job.tag) != 0) continue;
    if (t.state == print_queue::job_state::cancelled || t.state == print_queue::job_state::aborted)
      continue;
    if (kept_count == 2) return false;  // not what one run makes
    kept[kept_count++] = t.id;
  }
  if (kept_count == 1) {
    sides.single = kept[0];
    return true;
  }
  if (kept_count == 2) {
    // Relies on the list giving side A before side B.
    sides.side_a = kept[0];
    sides.side_b = kept[1];
    return true;
  }
  return false;
}

}  // namespace quireset::backend
