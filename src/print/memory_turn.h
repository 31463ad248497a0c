// The turn's seam in memory, for tests: a print server holding the two
// jobs and whatever else the destination prints, and a console with keys
// pressed at given times, both on one clock that moves only when the turn
// waits. A story is told by changes at given times: the server out of
// reach for a while, a job lost, side A started again, another job printed
// in between.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "print/turn_seam.h"

namespace quireset::turn {

struct memory_clock {
  int64_t now = 0;  // milliseconds
  // The server's time in seconds, never 0.
  int64_t server_seconds() const { return 1000 + now / 1000; }
};

class memory_print_server final : public print_server {
 public:
  explicit memory_print_server(memory_clock& clock);

  // A change to the story, made once the clock reaches its time.
  void at(int64_t ms, std::function<void(memory_print_server&)> change);
  // No answer to anything from..until (a server stopped and started).
  void out_of_reach(int64_t from, int64_t until);

  // Side A printed from `from` on, one sheet every per_sheet ms, then
  // completed; the sheet count goes on from wherever it stood, as a
  // server's does when it prints a job again.
  void side_a_prints(int64_t from, int sheets, int64_t per_sheet);
  // The printer stops at a time with side A back in the queue: the rest of
  // its printing does not happen.
  void printer_stops_during_a(int64_t ms, const char* message);
  // Another job on the destination, printing from now on; done ends it.
  void other_job_prints(int id, const char* title);
  void other_job_waits(int id, const char* title);
  void other_job_done(int id);

  // The two jobs, as the server would report them. A lost job is unknown
  // to the server.
  job_report reports[2] = {};
  bool lost[2] = {false, false};
  printer_report printer_now = {};
  std::vector<queue_job> others;
  // What side B does when released: its state afterwards, or a refusal.
  job_state b_after_release = job_state::completed;
  std::string release_refused;     // the server's words; "" to release
  bool cancel_unanswered = false;  // a cancel gets no answer (the link drops)
  std::string destination_name = "cap";
  std::string server_host = "/run/cups/cups.sock";

  // What the turn did.
  int releases = 0;
  int64_t released_at = -1;
  int cancels[2] = {0, 0};
  int requests_out_of_reach = 0;

  reply job(int side, job_report& report) override;
  reply printer(printer_report& report) override;
  reply queue(queue_job* jobs, int capacity, int& count) override;
  reply release_b(char* why, size_t size) override;
  reply cancel(int side) override;
  int job_id(int side) override { return side == side_a ? 11 : 12; }
  const char* destination() override { return destination_name.c_str(); }
  const char* server_name() override { return server_host.c_str(); }
  bool prints_both_sides() override { return false; }

 private:
  // Applies the changes whose time has come; false while out of reach.
  bool answers();

  memory_clock& clock_;
  int a_story_ = 0;  // side A's printing that counts; an earlier one is cut off
  struct change {
    int64_t at;
    std::function<void(memory_print_server&)> apply;
  };
  std::vector<change> changes_;
  std::vector<std::pair<int64_t, int64_t>> out_of_reach_;
};

class memory_console final : public turn_console {
 public:
  explicit memory_console(memory_clock& clock) : clock_(clock) {}

  // A key pressed at a time; the keys come in their order.
  void press(int64_t ms, key k) { keys_.push_back({ms, k}); }
  // A stop signal at a time: it ends every wait from then on.
  void stop_at(int64_t ms, key k) {
    stop_time_ = ms;
    stop_ = k;
  }

  bool terminal = true;
  // The lines go to a terminal: recorded in their terminal form, else as
  // they are (a console whose standard error is a file).
  bool on_terminal = true;
  // Everything the turn showed, a line each: said lines as they are, the
  // question as "? question", progress as "~ text", each answer as "> key".
  std::vector<std::string> shown;
  int questions = 0;

  // The lines shown joined with line feeds.
  std::string transcript() const;

  bool can_ask() override { return terminal; }
  void say(const turn_line& line) override { shown.emplace_back(line.form(on_terminal)); }
  void progress(const turn_line& text) override;
  void end_progress() override { last_progress_.clear(); }
  void ask(const char* question) override;
  key wait_key(int ms) override;
  void answer_shown(key k) override;
  int64_t now_ms() override { return clock_.now; }
  void sleep_ms(int ms) override;
  key stop_seen() override;

 private:
  memory_clock& clock_;
  std::vector<std::pair<int64_t, key>> keys_;
  size_t next_key_ = 0;
  int64_t stop_time_ = -1;
  key stop_ = key::none;
  std::string last_progress_;
};

}  // namespace quireset::turn
