// The turn between the two sides, as the person at the printer goes
// through it: side A followed to its end, what to do with its pile, the
// question, and side B released or cancelled. A server out of reach is
// waited for; no path ends with side B held and its commands unsaid.
#include "print/pile_turn.h"

#include <cstring>

#include "print/job_words.h"
#include "print/turn_steps.h"
#include "print/turn_walk.h"

namespace quireset::turn {

turn_line& turn::add_why(turn_line& line, const char* why) {
  if (why[0] != '\0') line.add(" (").quote(why).add(")");
  return line;
}

// The advice, one line of the run's text after another.
void turn::say_lines(const char* text, const char* first_lead) {
  const char* lead = first_lead;
  while (*text != '\0') {
    const char* end = std::strchr(text, '\n');
    const size_t length = end == nullptr ? std::strlen(text) : static_cast<size_t>(end - text);
    say(turn_line().add("%s%.*s", lead, static_cast<int>(length), text));
    lead = "";
    text += length + (end == nullptr ? 0 : 1);
  }
}

void turn::say_commands() {
  say(turn_line()
          .add("side B stays held as job %d on ", server_.job_id(side_b))
          .quote(server_.destination())
          .add(". Once side A's pile is back in the tray, print it: quireset --side-b, or lp -i %d "
               "-H resume",
               server_.job_id(side_b)));
  say(turn_line().add("or cancel it: cancel %d", server_.job_id(side_b)));
}

// The question is the step after the last one of the advice.
void turn::make_question() {
  // Lines of the advice that begin with a number are steps; a booklet's
  // folding, for after side B, has none.
  int steps = 0;
  for (const char* line = plan_.advice; *line != '\0';) {
    if (*line >= '0' && *line <= '9') ++steps;
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) break;
    line = end + 1;
  }
  question_text(steps + 1, question_, sizeof question_);
}

// Waits a poll's time for the server; false once it has been out of reach
// for the whole patience, or a stop came.
bool turn::server_back(int64_t& since, bool& said) {
  if (!said) {
    console_.end_progress();
    say(turn_line()
            .add("waiting for the print server at ")
            .quote(server_.server_name())
            .add(" (it does not answer)..."));
    said = true;
  }
  if (since < 0) since = console_.now_ms();
  if (console_.now_ms() - since >= server_patience_ms) return false;
  console_.sleep_ms(poll_interval_ms * 4);
  stop_ = console_.stop_seen();
  return stop_ == key::none;
}

void turn::server_answers(bool& said) {
  if (!said) return;
  console_.end_progress();
  say(turn_line().add("the print server at ").quote(server_.server_name()).add(" answers again."));
  said = false;
}

reply turn::job_waiting(int side, job_report& report) {
  int64_t since = -1;
  bool said = false;
  for (;;) {
    const reply r = server_.job(side, report);
    if (r != reply::unreachable) {
      server_answers(said);
      return r;
    }
    if (!server_back(since, said)) return reply::unreachable;
  }
}

void turn::describe(int side, const job_report& job, const printer_report& printer,
                    turn_line& out) {
  // The side's sheets: as the server counts them, else as the run does.
  const int total = job.total_sheets > 0                   ? job.total_sheets
                    : side == side_a && plan_.sheets_a > 0 ? plan_.sheets_a
                    : side == side_b && plan_.sheets_b > 0 ? plan_.sheets_b
                                                           : 0;
  describe_job(job, printer, total, out);
}

// Follows a side's job until it ends, showing its progress: a stopped
// queue or a held job is shown with its reason, and waited for.
turn::outcome turn::follow(int side, const char* name, job_report& job) {
  int64_t since = -1;
  bool said = false;
  for (;;) {
    stop_ = console_.stop_seen();
    if (stop_ != key::none) {
      console_.end_progress();
      return outcome::stopped;
    }
    const reply r = server_.job(side, job);
    if (r == reply::unreachable) {
      // A restarted server prints a job it was printing again from its
      // first sheet.
      if (side == side_a && a_was_printing_) a_started_again_ = true;
      if (!server_back(since, said)) {
        console_.end_progress();
        return stop_ != key::none ? outcome::stopped : outcome::gave_up;
      }
      continue;
    }
    server_answers(said);
    since = -1;
    if (r != reply::answered) {
      console_.end_progress();
      return outcome::lost;
    }
    printer_report printer{};
    if (job.state == job_state::pending || job.state == job_state::held ||
        job.state == job_state::stopped) {
      server_.printer(printer);
    }
    if (side == side_a) {
      if (job.state == job_state::printing) {
        a_was_printing_ = true;
      } else if (a_was_printing_ && !ended(job.state)) {
        a_started_again_ = true;  // stopped, or back in the queue: it starts from the top
      }
      if (a_was_printing_ && printer.state == printer_state::stopped) a_started_again_ = true;
    }
    turn_line text;
    text.add("%s (job %d): ", name, server_.job_id(side));
    describe(side, job, printer, text);
    console_.progress(text);
    if (ended(job.state)) {
      console_.end_progress();
      return outcome::ended;
    }
    console_.sleep_ms(poll_interval_ms);
  }
}

// Side B can be printed later only when the server holds its document: a
// job whose upload was lost holds nothing, and would end aborted. What
// the server answered is said when it is not so.
bool turn::judge_b(reply r, const job_report& b) {
  if (r == reply::answered && b.state == job_state::held && b.documents == 1) return true;
  turn_line text;
  if (r != reply::answered) {
    text.add("side B (job %d) is no longer on the print server.", server_.job_id(side_b));
  } else if (b.state == job_state::held) {
    text.add("side B (job %d) holds no pages: it is cancelled.", server_.job_id(side_b));
    server_.cancel(side_b);
  } else {
    text.add("side B (job %d) is no longer held: it is %s", server_.job_id(side_b),
             state_word(b.state));
    add_why(text, b.message[0] != '\0' ? b.message : b.reason).add(".");
  }
  say(text);
  return false;
}

// Side B held and whole, the server asked as long as it may take; on
// false, what happened is said, with the commands where side B may still
// be held.
bool turn::side_b_ready(turn_result& failure) {
  job_report b{};
  const reply r = job_waiting(side_b, b);
  if (r == reply::unreachable) {
    failure = stop_ != key::none ? stopped_result() : turn_result::failed;
    if (stop_ != key::none) {
      say("interrupted.");
    } else {
      say_out_of_reach("side B");
    }
    say_commands();
    return false;
  }
  failure = turn_result::failed;
  return judge_b(r, b);
}

void turn::say_out_of_reach(const char* about) {
  say(turn_line()
          .add("the print server at ")
          .quote(server_.server_name())
          .add(" has not answered for 5 minutes about %s.", about));
}

turn_result turn::stopped_result() const {
  switch (stop_) {
    case key::hung_up:
      return turn_result::hung_up;
    case key::terminated:
      return turn_result::terminated;
    default:
      return turn_result::interrupted;
  }
}

// Leaves side B held, with the commands to print or cancel it, when the
// server may hold all of it. A stop is not kept waiting for a server out
// of reach.
turn_result turn::leave_held(turn_result result) {
  job_report b{};
  const reply r = stop_ != key::none ? server_.job(side_b, b) : job_waiting(side_b, b);
  if (r != reply::unreachable && !judge_b(r, b)) return turn_result::failed;
  if (stop_ != key::none) say("interrupted.");
  say_commands();
  return result;
}

turn_result turn::side_a_failed(const job_report& a) {
  const bool cancelled = server_.cancel(side_b) == reply::answered;
  // The server's words, and its keyword only when it has none.
  turn_line text;
  text.add("side A (job %d) ended %s", server_.job_id(side_a), state_word(a.state));
  add_why(text, a.message[0] != '\0' ? a.message : a.reason)
      .add(": side B (job %d) is %s.", server_.job_id(side_b),
           cancelled ? "cancelled too" : "not printed");
  say(text);
  if (!cancelled) say_commands();  // it may still be held
  return turn_result::failed;
}

turn_result turn::cancel_b() {
  int64_t since = -1;
  bool said = false;
  for (;;) {
    const reply r = server_.cancel(side_b);
    if (r == reply::answered) {
      server_answers(said);
      say(
          turn_line().add("side B (job %d) is cancelled: side A's sheets hold the even pages "
                          "only, on one side of the paper. To print both sides later, run the "
                          "same quireset command again with fresh paper.",
                          server_.job_id(side_b)));
      return turn_result::done;
    }
    if (r != reply::unreachable || !server_back(since, said)) break;
  }
  if (stop_ != key::none) return leave_held(stopped_result());
  say(turn_line().add("side B (job %d) could not be cancelled.", server_.job_id(side_b)));
  say_commands();
  return turn_result::failed;
}

turn_result turn::release_and_follow() {
  turn_result failure = turn_result::failed;
  if (!side_b_ready(failure)) return failure;
  char why[300] = "";
  int64_t since = -1;
  bool said = false;
  reply r = reply::unreachable;
  for (;;) {
    r = server_.release_b(why, sizeof why);
    if (r != reply::unreachable) break;
    if (!server_back(since, said)) break;
  }
  if (r != reply::unreachable) server_answers(said);
  if (r == reply::unreachable) {
    if (stop_ != key::none) return leave_held(stopped_result());
    say_out_of_reach("the release of side B");
    say_commands();
    return turn_result::failed;
  }
  if (r == reply::not_found) {
    say(turn_line().add("side B (job %d) is no longer on the print server.",
                        server_.job_id(side_b)));
    return turn_result::failed;
  }
  if (r != reply::answered) {
    say(turn_line()
            .add("side B (job %d) could not be released: ", server_.job_id(side_b))
            .quote(why));
    say_commands();
    return turn_result::failed;
  }
  job_report b{};
  switch (follow(side_b, "side B", b)) {
    case outcome::stopped:
      say(turn_line()
              .add("side B is released and prints as job %d on ", server_.job_id(side_b))
              .quote(server_.destination())
              .add(" (lpstat -o shows it)."));
      return stopped_result();
    case outcome::gave_up:
      say(turn_line().add(
          "the print server no longer answers about side B (job %d); it was released.",
          server_.job_id(side_b)));
      return turn_result::failed;
    case outcome::lost:
      say(turn_line().add("side B (job %d) is no longer on the print server; it was released.",
                          server_.job_id(side_b)));
      return turn_result::failed;
    case outcome::ended:
      break;
  }
  if (b.state != job_state::completed) {
    turn_line text;
    text.add("side B (job %d) ended %s", server_.job_id(side_b), state_word(b.state));
    add_why(text, b.message[0] != '\0' ? b.message : b.reason).add(".");
    say(text);
    return turn_result::failed;
  }
  say("both sides are printed.");
  return turn_result::done;
}

// The question, asked until it is answered: other jobs that print onto
// the pile meanwhile are named, and one that would print before side B
// keeps side B back.
turn_result turn::ask_and_act() {
  make_question();
  const char* question = question_;
  console_.ask(question);
  for (;;) {
    const key k = console_.wait_key(1000);
    switch (k) {
      case key::none:
        if (!side_b_only_) name_jobs_printed_since_a();
        continue;
      case key::other:
        say("Enter prints side B, once side A's pile is back in the tray; q cancels side B.");
        continue;
      case key::resumed:
        console_.ask(question);
        continue;
      case key::interrupted:
      case key::hung_up:
      case key::terminated:
        console_.answer_shown(k);
        stop_ = k;
        return leave_held(stopped_result());
      case key::quit:
        console_.answer_shown(k);
        return cancel_b();
      case key::enter:
        break;
    }
    console_.answer_shown(k);
    queue_job ahead{};
    const reply r = job_ahead(ahead);
    if (r == reply::unreachable) {
      if (stop_ != key::none) return leave_held(stopped_result());
      say_out_of_reach("the release of side B");
      say_commands();
      return turn_result::failed;
    }
    if (!side_b_only_) name_jobs_printed_since_a();
    if (ahead.id != 0) {
      // It prints with the pile out of the tray: not onto it.
      name_once(ahead.id);
      turn_line text;
      text.add("job %d", ahead.id);
      add_why(text, ahead.title)
          .add(" is %s on printer ", ahead.state == job_state::pending ? "waiting" : "printing")
          .quote(server_.destination())
          .add(
              " ahead of side B: it would take its paper from the tray, where side A's pile "
              "now lies. Take the pile out until that job has ended, then put it back.");
      say(text);
      console_.ask(question);
      continue;
    }
    return release_and_follow();
  }
}

turn_result turn::run() {
  say(turn_line()
          .add("side A went to printer ")
          .quote(server_.destination())
          .add(" as job %d; side B is job %d, held until side A's pile is back in the tray.",
               server_.job_id(side_a), server_.job_id(side_b)));
  if (server_.prints_both_sides()) {
    say(turn_line()
            .add("printer ")
            .quote(server_.destination())
            .add(" can print both sides itself: lp -o sides=two-sided-long-edge prints a text "
                 "on both sides in one job."));
  }

  job_report a{};
  if (!console_.can_ask()) {
    // Nobody to ask: side B is left for later, with the words to print it.
    if (server_.job(side_a, a) == reply::answered &&
        (a.state == job_state::cancelled || a.state == job_state::aborted)) {
      return side_a_failed(a);
    }
    job_report b{};
    const reply r = server_.job(side_b, b);
    if (r != reply::unreachable && !judge_b(r, b)) {
      if (server_.cancel(side_a) == reply::answered) say("side A is cancelled too.");
      return turn_result::failed;
    }
    if (r == reply::unreachable) {
      say(turn_line()
              .add("the print server at ")
              .quote(server_.server_name())
              .add(" does not answer: side B may still be held there."));
    }
    say("once side A is printed:");
    say_lines(plan_.advice, "");
    say_commands();
    return r == reply::unreachable ? turn_result::failed : turn_result::done;
  }

  switch (follow(side_a, "side A", a)) {
    case outcome::stopped:
      return leave_held(stopped_result());
    case outcome::gave_up:
      say_out_of_reach("side A");
      say_commands();
      return turn_result::failed;
    case outcome::lost:
      say(turn_line().add("side A (job %d) is no longer on the print server.",
                          server_.job_id(side_a)));
      leave_held(turn_result::failed);
      return turn_result::failed;
    case outcome::ended:
      break;
  }
  if (a.state != job_state::completed) return side_a_failed(a);
  a_completed_at_ = a.completed_at;
  turn_result failure = turn_result::failed;
  if (!side_b_ready(failure)) return failure;
  check_extra_sheets(a);
  name_jobs_printed_since_a();
  say_lines(plan_.advice, "");
  return ask_and_act();
}

turn_result turn::run_side_b() {
  side_b_only_ = true;
  turn_result failure = turn_result::failed;
  if (!side_b_ready(failure)) return failure;
  say_lines(plan_.advice, "");
  return ask_and_act();
}

turn_result run_side_b(print_server& server, turn_console& console, const turn_plan& plan) {
  turn t(server, console, plan);
  return t.run_side_b();
}

turn_result run_turn(print_server& server, turn_console& console, const turn_plan& plan) {
  turn t(server, console, plan);
  return t.run();
}

}  // namespace quireset::turn
