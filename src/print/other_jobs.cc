// Other jobs on the printer: those that printed onto side A's pile after
// it, those that would print before side B, and a side A printed again
// from its first sheet.
#include "print/job_words.h"
#include "print/turn_walk.h"

namespace quireset::turn {

// Side A printed again from its first sheet leaves the sheets of the first
// try on the pile.
void turn::check_extra_sheets(const job_report& a) {
  const int total = a.total_sheets > 0 ? a.total_sheets : plan_.sheets_a;
  const bool counted_over = total > 0 && a.sheets > total;
  if (!a_started_again_ && !counted_over) return;
  say("side A was printed again from its first sheet after the printer stopped or the print "
      "server restarted: the sheets printed before that are extra. Take them away: keep only "
      "the last full run of side A.");
}

// True the first time a job is named.
bool turn::name_once(int id) {
  for (int n = 0; n < named_count_; ++n)
    if (named_[n] == id) return false;
  if (named_count_ < named_room) named_[named_count_++] = id;
  return true;
}

void turn::name_jobs_printed_since_a() {
  queue_job jobs[queue_room];
  int count = 0;
  if (server_.queue(jobs, queue_room, count) != reply::answered) return;
  for (int i = 0; i < count; ++i) {
    const queue_job& j = jobs[i];
    if (j.started_at == 0 || j.state == job_state::held) continue;
    // Time is in whole seconds: in the second side A ended, only a later
    // job can have come after it.
    const bool after = j.started_at > a_completed_at_ ||
                       (j.started_at == a_completed_at_ && j.id > server_.job_id(side_b));
    if (!after) continue;
    if (!name_once(j.id)) continue;
    turn_line text;
    text.add("another job, job %d", j.id);
    add_why(text, j.title)
        .add(", %s on printer ", ended(j.state) ? "printed" : "is printing")
        .quote(server_.destination())
        .add(" after side A, onto its pile: take its sheets off the pile before you put it back.");
    say(text);
  }
}

// The first other job that would print before side B once it is
// released: one printing, or waiting in the queue created before it. The
// server out of reach is waited for.
reply turn::job_ahead(queue_job& ahead) {
  ahead = {};
  queue_job jobs[queue_room];
  int count = 0;
  int64_t since = -1;
  bool said = false;
  reply r = reply::unreachable;
  for (;;) {
    r = server_.queue(jobs, queue_room, count);
    if (r != reply::unreachable || !server_back(since, said)) break;
  }
  if (r != reply::unreachable) server_answers(said);
  if (r != reply::answered) return r;
  for (int i = 0; i < count; ++i) {
    const queue_job& j = jobs[i];
    const bool printing = j.state == job_state::printing || j.state == job_state::stopped;
    const bool waiting = j.state == job_state::pending && j.id < server_.job_id(side_b);
    if (printing || waiting) {
      ahead = j;
      break;
    }
  }
  return r;
}

}  // namespace quireset::turn
