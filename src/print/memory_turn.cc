/*
 * Plays a print server and a console from a script of timed changes and keys. Waiting on the
 * console moves the shared clock forward; the next request to the server then applies the changes
 * that have come due before it answers, so a due change does not show in the public fields until a
 * request is made. Requests fail while the clock is inside a stretch out of reach. Counters and
 * shown lines keep what the turn did.
 */
#include "print/memory_turn.h"

#include <cstdio>

namespace quireset::turn {

memory_print_server::memory_print_server(memory_clock& clock) : clock_(clock) {
  // Both sides in: side A waits to print, side B is held with its document.
  reports[side_a].state = job_state::pending;
  reports[side_a].sheets = 0;
  reports[side_a].total_sheets = -1;
  reports[side_a].documents = 1;
  reports[side_b].state = job_state::held;
  reports[side_b].sheets = 0;
  reports[side_b].total_sheets = -1;
  reports[side_b].documents = 1;
  std::snprintf(reports[side_b].reason, sizeof reports[side_b].reason, "job-hold-until-specified");
  printer_now.state = printer_state::idle;
}

void memory_print_server::at(int64_t ms, std::function<void(memory_print_server&)> change) {
  changes_.push_back({ms, std::move(change)});
}

void memory_print_server::out_of_reach(int64_t from, int64_t until) {
  out_of_reach_.emplace_back(from, until);
}

void memory_print_server::side_a_prints(int64_t from, int sheets, int64_t per_sheet) {
  // The number goes up at this call, not at the time from, so what is left of an earlier run is
  // dropped at once. To let a first run play up to some time, start the second one inside a change
  // made at that time.
  const int story = ++a_story_;
  for (int sheet = 0; sheet <= sheets; ++sheet) {
    // With from 1000, 3 sheets and 500 per sheet, the changes fall at 1000, 1500, 2000 and 2500.
    // The first starts the printing, the next two add a sheet each, and the last adds the third
    // and completes the job.
    at(from + sheet * per_sheet, [sheet, sheets, story](memory_print_server& s) {
      if (s.a_story_ != story) return;
      job_report& a = s.reports[side_a];
      if (sheet < sheets) {
        a.state = job_state::printing;
        s.printer_now.state = printer_state::printing;
        if (sheet > 0) ++a.sheets;  // counts on from wherever it stood
      } else {
        ++a.sheets;
        a.state = job_state::completed;
        a.completed_at = s.clock_.server_seconds();
        s.printer_now.state = printer_state::idle;
      }
    });
  }
}

void memory_print_server::printer_stops_during_a(int64_t ms, const char* message) {
  at(ms, [message](memory_print_server& s) {
    // Raised when the stop takes effect, not when it is scheduled: sheets applied before it still
    // count, later ones are skipped.
    ++s.a_story_;
    s.reports[side_a].state = job_state::pending;
    s.printer_now.state = printer_state::stopped;
    std::snprintf(s.printer_now.message, sizeof s.printer_now.message, "%s", message);
  });
}

void memory_print_server::other_job_prints(int id, const char* title) {
  queue_job j{};
  j.id = id;
  j.state = job_state::printing;
  j.started_at = clock_.server_seconds();
  std::snprintf(j.title, sizeof j.title, "%s", title);
  // An id already listed is replaced in place, so a waiting job that starts to print is not listed
  // twice.
  for (queue_job& o : others) {
    if (o.id == id) {
      o = j;
      return;
    }
  }
  others.push_back(j);
}

void memory_print_server::other_job_waits(int id, const char* title) {
  queue_job j{};
  j.id = id;
  j.state = job_state::pending;
  std::snprintf(j.title, sizeof j.title, "%s", title);
  others.push_back(j);
}

void memory_print_server::other_job_done(int id) {
  for (queue_job& o : others)
    if (o.id == id) o.state = job_state::completed;
}

bool memory_print_server::answers() {
  // Changes made in their order; a change may add changes of its own.
  for (size_t i = 0; i < changes_.size(); ++i) {
    if (changes_[i].at <= clock_.now && changes_[i].apply) {
      // Moved out before the call, because a change that calls at() may make the vector reallocate
      // and destroy the function while it runs. The cleared entry keeps a change from running
      // twice.
      const auto apply = std::move(changes_[i].apply);
      changes_[i].apply = nullptr;
      apply(*this);
    }
  }
  // Changes are applied before this test, so the printing goes on unseen while the server is out
  // of reach. A stretch from 1000 until 2000 fails at 1000 and answers again at 2000.
  for (const auto& [from, until] : out_of_reach_) {
    if (clock_.now >= from && clock_.now < until) {
      ++requests_out_of_reach;
      return false;
    }
  }
  return true;
}

reply memory_print_server::job(int side, job_report& report) {
  report = {};
  if (!answers()) return reply::unreachable;
  if (lost[side]) return reply::not_found;
  report = reports[side];
  return reply::answered;
}

reply memory_print_server::printer(printer_report& report) {
  report = {};
  if (!answers()) return reply::unreachable;
  report = printer_now;
  return reply::answered;
}

reply memory_print_server::queue(queue_job* jobs, int capacity, int& count) {
  count = 0;
  if (!answers()) return reply::unreachable;
  for (const queue_job& j : others)
    if (count < capacity) jobs[count++] = j;
  return reply::answered;
}

reply memory_print_server::release_b(char* why, size_t size) {
  if (!answers()) return reply::unreachable;
  if (lost[side_b]) {
    std::snprintf(why, size, "Job #12 does not exist.");
    return reply::not_found;
  }
  if (!release_refused.empty()) {
    std::snprintf(why, size, "%s", release_refused.c_str());
    return reply::refused;
  }
  ++releases;
  released_at = clock_.now;
  job_report& b = reports[side_b];
  b.state = b_after_release;
  b.reason[0] = '\0';
  if (b.state == job_state::completed) b.completed_at = clock_.server_seconds();
  return reply::answered;
}

reply memory_print_server::cancel(int side) {
  if (!answers() || cancel_unanswered) return reply::unreachable;
  if (lost[side]) return reply::not_found;
  ++cancels[side];
  reports[side].state = job_state::cancelled;
  return reply::answered;
}

std::string memory_console::transcript() const {
  std::string all;
  for (const std::string& line : shown)
    all += line + "\n";
  return all;
}

void memory_console::progress(const turn_line& text) {
  // Repeated text adds no line until end_progress() forgets the last one.
  if (last_progress_ == text.raw()) return;
  last_progress_ = text.raw();
  shown.push_back(std::string("~ ") + text.form(on_terminal));
}

void memory_console::ask(const char* question) {
  ++questions;
  shown.push_back(std::string("? ") + question);
}

key memory_console::wait_key(int ms) {
  const int64_t until = clock_.now + ms;
  // A stop wins over a key of the same time or later; an earlier key is handed out first. The
  // clock does not go back: a key pressed at 500 and waited for at 800 returns at once, with the
  // clock still at 800.
  if (stop_time_ >= 0 && stop_time_ <= until &&
      (next_key_ >= keys_.size() || keys_[next_key_].first >= stop_time_)) {
    if (stop_time_ > clock_.now) clock_.now = stop_time_;
    return stop_;
  }
  if (next_key_ < keys_.size() && keys_[next_key_].first <= until) {
    if (keys_[next_key_].first > clock_.now) clock_.now = keys_[next_key_].first;
    return keys_[next_key_++].second;
  }
  clock_.now = until;
  return key::none;
}

void memory_console::answer_shown(key k) {
  // Looked up by the key's integer value, so the order here must follow that of the enum.
  static const char* const names[] = {"none",    "enter",       "quit",    "other",
                                      "resumed", "interrupted", "hung up", "terminated"};
  shown.push_back(std::string("> ") + names[static_cast<int>(k)]);
}

void memory_console::sleep_ms(int ms) {
  const int64_t until = clock_.now + ms;
  clock_.now = stop_time_ > clock_.now && stop_time_ < until ? stop_time_ : until;
}

key memory_console::stop_seen() {
  return stop_time_ >= 0 && clock_.now >= stop_time_ ? stop_ : key::none;
}

}  // namespace quireset::turn
