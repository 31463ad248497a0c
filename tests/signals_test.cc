// The owner of the process's signals, in child processes of their own: the
// restore steps in their one order, a signal that ends the process ending
// it once and by itself, the ending signals noted, the stop and the
// continue, the alarm.
#include "host/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace quireset {
namespace {

// The child writes what its steps did to this pipe.
int step_log = -1;

void log(const char* text) {
  size_t n = 0;
  while (text[n] != '\0')
    ++n;
  [[maybe_unused]] const ssize_t w = ::write(step_log, text, n);
}

char letter(signals::moment when) {
  return when == signals::moment::ending ? 'e' : when == signals::moment::stopping ? 's' : 'c';
}

// One step a place, each logging its place's letter and the moment.
template <char place_letter>
void logging_step(signals::moment when) {
  const char text[3] = {place_letter, letter(when), '\0'};
  log(text);
}
template <char place_letter>
void logging_exit() {
  const char text[3] = {place_letter, 'x', '\0'};
  log(text);
}
constexpr signals::restore_step turn_step{logging_step<'P'>, logging_exit<'P'>};
constexpr signals::restore_step line_step{logging_step<'L'>, nullptr};
constexpr signals::restore_step screen_step{logging_step<'S'>, logging_exit<'S'>};

// Registered out of their order, so that the order is the owner's.
void register_all() {
  signals::set_restore(signals::place::screen, &screen_step);
  signals::set_restore(signals::place::key_question, &turn_step);
  signals::set_restore(signals::place::status_line, &line_step);
}

struct child_end {
  int status;       // from waitpid
  std::string log;  // what the steps wrote
};

// Runs body in a child with the steps' pipe; a child that neither ends nor
// stops within five seconds is killed. Without stopped, a stop is waited
// through.
child_end in_child(const std::function<void()>& body,
                   const std::function<void(pid_t)>& stopped = nullptr) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    step_log = fds[1];
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  child_end end{};
  // A child caught in a loop of its handlers is killed, and ends by SIGKILL.
  for (int waited_ms = 0;; ++waited_ms) {
    const pid_t got = ::waitpid(pid, &end.status, WUNTRACED | WNOHANG);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) {
      if (waited_ms == 5000) ::kill(pid, SIGKILL);
      ::usleep(1000);
      continue;
    }
    if (got == pid && WIFSTOPPED(end.status) && stopped) {
      stopped(pid);
      continue;
    }
    break;
  }
  char buffer[256];
  ssize_t r = 0;
  while ((r = ::read(fds[0], buffer, sizeof buffer)) > 0)
    end.log.append(buffer, static_cast<size_t>(r));
  ::close(fds[0]);
  return end;
}

TEST(signals, a_signal_that_ends_the_process_runs_the_steps_in_order_then_ends_it_by_itself) {
  // SIGABRT stands for the faults: the sanitizers keep SIGSEGV and SIGBUS
  // for themselves.
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGABRT}) {
    SCOPED_TRACE(number);
    const child_end end = in_child([number] {
      register_all();
      ::raise(number);
      log("survived");
    });
    EXPECT_EQ(end.log, "PeLeSe");
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), number);
  }
}

TEST(signals, a_step_taken_away_is_not_run_and_ignored_signals_stay_ignored) {
  const child_end taken = in_child([] {
    register_all();
    signals::set_restore(signals::place::status_line, nullptr);
    ::raise(SIGTERM);
  });
  EXPECT_EQ(taken.log, "PeSe");
  EXPECT_TRUE(WIFSIGNALED(taken.status));

  // Ignored by the shell before the run: the noted kind (SIGHUP) and one
  // that only ends (SIGQUIT).
  const child_end ignored = in_child([] {
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    register_all();
    ::raise(SIGHUP);
    ::raise(SIGQUIT);
    log("survived");
  });
  EXPECT_EQ(ignored.log, "survived");
  ASSERT_TRUE(WIFEXITED(ignored.status));
}

const char* name_of(int number) {
  return number == SIGINT ? "INT" : number == SIGHUP ? "HUP" : number == SIGTERM ? "TERM" : "none";
}

TEST(signals, ending_signals_are_noted_once_or_always_as_asked) {
  struct noting_case {
    const char* name;
    signals::ending_mode mode;
    int first, second;
    const char* log;  // what the child and its steps say
    int ends_by;      // 0: the child exits
  };
  const noting_case cases[] = {
      {"once: a second one of the kind ends the run", signals::ending_mode::note_once, SIGINT,
       SIGINT, "INT;PeLeSe", SIGINT},
      {"once: each kind once", signals::ending_mode::note_once, SIGINT, SIGHUP, "INT;HUP;", 0},
      {"always", signals::ending_mode::note, SIGTERM, SIGTERM, "TERM;TERM;", 0},
      {"noting ended", signals::ending_mode::end, SIGTERM, SIGTERM, "PeLeSe", SIGTERM},
  };
  for (const noting_case& c : cases) {
    SCOPED_TRACE(c.name);
    const child_end end = in_child([&c] {
      register_all();
      signals::set_ending(signals::ending_mode::note_once);
      signals::set_ending(c.mode);
      for (const int number : {c.first, c.second}) {
        ::raise(number);
        log(name_of(signals::last_ending_signal()));
        log(";");
      }
    });
    EXPECT_EQ(end.log, c.log);
    if (c.ends_by == 0) {
      EXPECT_TRUE(WIFEXITED(end.status));
    } else {
      ASSERT_TRUE(WIFSIGNALED(end.status));
      EXPECT_EQ(WTERMSIG(end.status), c.ends_by);
    }
  }
}

TEST(signals, a_stop_gives_back_in_order_and_the_continue_takes_back_in_reverse) {
  bool was_stopped = false;
  const child_end end = in_child(
      [] {
        // A group of its own, with its parent outside it: not orphaned,
        // so the stop does stop it.
        ::setpgid(0, 0);
        register_all();
        ::raise(SIGTSTP);
        log("|");
        // A continue without a stop takes back too.
        ::raise(SIGCONT);
      },
      [&was_stopped](pid_t pid) {
        was_stopped = true;
        ::kill(pid, SIGCONT);
      });
  EXPECT_TRUE(was_stopped);
  EXPECT_EQ(end.log, "PsLsSsScLcPc|ScLcPc");
  EXPECT_TRUE(WIFEXITED(end.status));
}

TEST(signals, the_exit_path_runs_each_exit_step_once_in_order) {
  const child_end end = in_child([] {
    register_all();
    signals::exit_steps();
    signals::exit_steps();
    ::raise(SIGTERM);  // the steps are gone from the signals too
  });
  EXPECT_EQ(end.log, "PxSx");
  EXPECT_TRUE(WIFSIGNALED(end.status));
}

TEST(signals, a_wanted_alarm_is_noted_and_ends_the_call_it_comes_in) {
  const child_end end = in_child([] {
    register_all();
    signals::want_alarm(true);
    int fds[2];
    if (::pipe(fds) != 0) return;
    const itimerval soon{{0, 0}, {0, 20000}};
    ::setitimer(ITIMER_REAL, &soon, nullptr);
    char c = 0;
    const ssize_t r = ::read(fds[0], &c, 1);  // nothing ever comes
    log(r < 0 && errno == EINTR && signals::alarm_rang() ? "interrupted;" : "not interrupted;");
    signals::want_alarm(false);
    ::raise(SIGALRM);
  });
  EXPECT_EQ(end.log, "interrupted;PeLeSe");
  ASSERT_TRUE(WIFSIGNALED(end.status));
  EXPECT_EQ(WTERMSIG(end.status), SIGALRM);
}

}  // namespace
}  // namespace quireset
