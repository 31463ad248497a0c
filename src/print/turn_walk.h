// The turn's walk through one two-sided print, as one object: what
// pile_turn.cc and other_jobs.cc share. Only those two include it.
#pragma once

#include <cstdint>

#include "print/print_system.h"
#include "print/turn_seam.h"

namespace quireset::turn {

// The most other jobs looked at: the newest ones matter, and a server
// keeps a few hundred ended ones.
constexpr int queue_room = 64;
// Other jobs already named, so that each is named once.
constexpr int named_room = 32;

class turn {
 public:
  turn(print_server& server, turn_console& console, const turn_plan& plan)
      : server_(server), console_(console), plan_(plan) {}

  turn_result run();
  // quireset --side-b: side A printed long ago; side B asked about alone.
  turn_result run_side_b();

 private:
  enum class outcome : uint8_t { ended, stopped, gave_up, lost };

  void say(const turn_line& line) { console_.say(line); }
  void say(const char* text) { console_.say(turn_line(text)); }
  // " (why)" when the server gave a why.
  static turn_line& add_why(turn_line& line, const char* why);
  void say_lines(const char* text, const char* first_lead);
  void say_commands();

  // Asks for a job; an unreachable server is waited for (and said so)
  // for up to the server's patience, or until a stop.
  reply job_waiting(int side, job_report& report);
  // Repeats a request while the server is out of reach.
  bool server_back(int64_t& since, bool& said);
  void server_answers(bool& said);

  outcome follow(int side, const char* name, job_report& report);
  void describe(int side, const job_report& job, const printer_report& printer, turn_line& out);
  bool judge_b(reply r, const job_report& b);
  bool side_b_ready(turn_result& failure);
  void say_out_of_reach(const char* about);
  turn_result leave_held(turn_result result);
  turn_result side_a_failed(const job_report& a);
  turn_result stopped_result() const;
  void check_extra_sheets(const job_report& a);
  // Other jobs: those that printed onto the pile since side A ended, and
  // those that would print before side B.
  void name_jobs_printed_since_a();
  bool name_once(int id);
  reply job_ahead(queue_job& ahead);
  turn_result ask_and_act();
  turn_result release_and_follow();
  turn_result cancel_b();
  void make_question();

  print_server& server_;
  turn_console& console_;
  const turn_plan& plan_;
  int64_t a_completed_at_ = 0;
  bool a_was_printing_ = false;
  bool a_started_again_ = false;
  int named_[named_room] = {};
  int named_count_ = 0;
  key stop_ = key::none;
  bool side_b_only_ = false;
  char question_[96] = "";
};

}  // namespace quireset::turn
