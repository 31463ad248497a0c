// The turn between the two sides of a two-sided print, on the terminal:
// side A followed until it is printed, the advice on its pile, the
// question, and side B released or cancelled. Everything is said on
// standard error (the question on the terminal it is asked on), each line
// starting "quireset: "; standard output is the run's own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/signals.h"
#include "host/standard_error.h"
#include "print/print_jobs.h"

namespace quireset::print_jobs {

namespace {

constexpr int poll_interval_ms = 250;
// Polls without an answer before the server counts as gone.
constexpr int unanswered_polls = 40;

bool catching = false;

void put(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t w = ::write(fd, text, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // nowhere left to say it
    text += w;
    left -= static_cast<size_t>(w);
  }
}

void say(const char* text) {
  standard_error::say(standard_error::process(), "%s", text);
}

void put_error(const char* text) {
  standard_error::put(standard_error::process(), text, std::strlen(text));
}

// The advice, one line of the run's text after another.
void say_lines(const char* text, const char* first_lead) {
  const char* lead = first_lead;
  while (*text != '\0') {
    const char* end = std::strchr(text, '\n');
    const size_t length = end == nullptr ? std::strlen(text) : static_cast<size_t>(end - text);
    char line[1000];
    std::snprintf(line, sizeof line, "%s%.*s", lead, static_cast<int>(length), text);
    say(line);
    lead = "";
    text += length + (end == nullptr ? 0 : 1);
  }
}

const char* state_word(int state) {
  switch (state) {
    case 3:
      return "waiting in the queue";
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
      return "in an unknown state";
  }
}

bool ended(int state) {
  return state >= 7;
}

// The job's state in words, with what the server says about it.
void describe(const job_status& job, const printer_status& printer, char* out, size_t size) {
  if (job.state == 3 && printer.state == 5) {
    std::snprintf(out, size, "waiting: the printer is stopped%s%s", printer.message[0] ? ": " : "",
                  printer.message);
    return;
  }
  int used = std::snprintf(out, size, "%s", state_word(job.state));
  if (job.state == 5 && job.sheets > 0 && used >= 0 && static_cast<size_t>(used) < size) {
    used += std::snprintf(out + used, size - static_cast<size_t>(used), ", %d sheet%s done",
                          job.sheets, job.sheets == 1 ? "" : "s");
  }
  const char* more = job.message[0] != '\0' ? job.message : nullptr;
  if (more == nullptr && (job.state == 4 || job.state == 6) && printer.message[0] != '\0') {
    more = printer.message;
  }
  if (more != nullptr && used >= 0 && static_cast<size_t>(used) < size) {
    std::snprintf(out + used, size - static_cast<size_t>(used), ": %s", more);
  }
}

// The progress of a job: a line rewritten in place on a terminal, a line
// for each change otherwise.
class progress {
 public:
  progress() : in_place_(standard_error::is_terminal()) {}
  void show(const char* text) {
    if (std::strcmp(text, last_) == 0) return;
    std::snprintf(last_, sizeof last_, "%s", text);
    if (!in_place_) {
      say(text);
      return;
    }
    char line[600];
    line[0] = '\r';
    int length =
        1 + static_cast<int>(standard_error::format(line + 1, sizeof line - 1, false, "%s", text));
    // A line longer than the terminal would wrap, and the carriage return
    // would no longer reach its start.
    const int columns = standard_error::columns();
    if (columns > 1 && length > columns) {
      length = columns;  // the carriage return and columns - 1 characters
      line[length] = '\0';
    }
    put_error(line);
    // Blanks over what the longer line before showed.
    for (int i = length; i < shown_; ++i)
      put_error(" ");
    shown_ = length;
  }
  void end() {
    if (in_place_ && shown_ > 0) put_error("\n");
    shown_ = 0;
  }

 private:
  bool in_place_;
  int shown_ = 0;
  char last_[512] = {};
};

enum class followed : uint8_t { ended, interrupted, lost };

// Follows a side's job until it ends, showing its progress: a stopped
// queue or a held job is shown with its reason, and waited for.
followed follow(int side, const char* name, job_status& job) {
  progress line;
  int unanswered = 0;
  for (;;) {
    if (signals::noted() != 0) {
      line.end();
      return followed::interrupted;
    }
    if (!job_now(side, job)) {
      if (++unanswered == unanswered_polls) {
        line.end();
        return followed::lost;
      }
    } else {
      unanswered = 0;
      printer_status printer{};
      if (job.state == 3 || job.state == 4 || job.state == 6) printer_now(printer);
      char text[512];
      char state[400];
      describe(job, printer, state, sizeof state);
      std::snprintf(text, sizeof text, "%s (job %d): %s", name, job_id(side), state);
      line.show(text);
      if (ended(job.state)) {
        line.end();
        return followed::ended;
      }
    }
    ::poll(nullptr, 0, poll_interval_ms);
  }
}

void say_commands() {
  char text[300];
  std::snprintf(text, sizeof text,
                "side B stays held as job %d on %s. Print it once the pile is in the tray: "
                "lp -i %d -H resume",
                job_id(side_b), destination(), job_id(side_b));
  say(text);
  std::snprintf(text, sizeof text, "or cancel it: cancel %d", job_id(side_b));
  say(text);
}

// Side B can be printed later only when the server holds its document: a
// job whose upload was lost holds nothing, and would end aborted.
bool side_b_complete(job_status& b) {
  if (job_now(side_b, b) && b.state == 4 && b.documents == 1) return true;
  char text[400];
  if (b.state == 0) {
    std::snprintf(text, sizeof text, "side B (job %d) is no longer on the print server.",
                  job_id(side_b));
  } else if (b.state == 4) {
    std::snprintf(text, sizeof text, "side B (job %d) holds no pages: it is cancelled.",
                  job_id(side_b));
    cancel_side(side_b);
  } else {
    std::snprintf(text, sizeof text, "side B (job %d) is no longer held: it is %s%s%s.",
                  job_id(side_b), state_word(b.state), b.reason[0] ? " (" : "", b.reason);
    if (b.reason[0]) std::strncat(text, ")", sizeof text - std::strlen(text) - 1);
  }
  say(text);
  return false;
}

// Leaves side B held, with the commands to print or cancel it, when the
// server holds all of it.
turn_result leave_held(turn_result result) {
  job_status b{};
  if (!side_b_complete(b)) return turn_result::failed;
  if (result == turn_result::interrupted) say("interrupted.");
  say_commands();
  return result;
}

turn_result side_a_failed(const job_status& a) {
  cancel_side(side_b);
  char text[600];
  std::snprintf(text, sizeof text,
                "side A (job %d) ended %s (%s%s%s): side B (job %d) is cancelled too.",
                job_id(side_a), state_word(a.state), a.reason, a.message[0] ? ", " : "", a.message,
                job_id(side_b));
  say(text);
  return turn_result::failed;
}

// The controlling terminal to ask on, or -1 when there is none to ask: no
// controlling terminal, or a run whose output goes elsewhere and whose
// input has ended, as in a script.
int open_terminal() {
  if (::isatty(STDOUT_FILENO) != 1) {
    struct stat in {};
    if (::fstat(STDIN_FILENO, &in) != 0) return -1;
    bool at_end = false;
    if (S_ISREG(in.st_mode)) {
      at_end = ::lseek(STDIN_FILENO, 0, SEEK_CUR) >= in.st_size;
    } else if (::isatty(STDIN_FILENO) != 1) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      at_end = S_ISCHR(in.st_mode) ||
               (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) == 0 && (p.revents & POLLHUP) != 0);
    }
    if (at_end) return -1;
  }
  return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

enum class answer : uint8_t { print, cancel, interrupted, none };

// Asks on the terminal and waits for one key: Enter or q. The terminal is
// put back as it was.
answer ask(int tty) {
  // Keys pressed while side A printed do not answer a question not yet
  // asked: an early Enter would print side B on the wrong pile.
  ::tcflush(tty, TCIFLUSH);
  char question[100];
  standard_error::format(question, sizeof question, false,
                         "press Enter to print side B, or q to cancel it: ");
  put(tty, question);
  termios before{};
  const bool raw = ::tcgetattr(tty, &before) == 0;
  if (raw) {
    termios keys = before;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    ::tcsetattr(tty, TCSANOW, &keys);
  }
  answer a = answer::none;
  while (a == answer::none) {
    if (signals::noted() != 0) {
      a = answer::interrupted;
      break;
    }
    // The calls a signal comes in are restarted; the wait for the key is
    // not, so that a Ctrl-C answers at once.
    pollfd key{tty, POLLIN, 0};
    if (::poll(&key, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char c = 0;
    const ssize_t r = ::read(tty, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // the terminal is gone
    if (c == '\r' || c == '\n') a = answer::print;
    if (c == 'q' || c == 'Q') a = answer::cancel;
  }
  if (raw) ::tcsetattr(tty, TCSANOW, &before);
  put(tty, a == answer::cancel ? "q\n" : "\n");
  return a;
}

turn_result release_and_follow() {
  job_status b{};
  if (!side_b_complete(b)) return turn_result::failed;
  char why[300];
  if (!release_side_b(why, sizeof why)) {
    char text[400];
    std::snprintf(text, sizeof text, "side B (job %d) could not be released: %s", job_id(side_b),
                  why);
    say(text);
    say_commands();
    return turn_result::failed;
  }
  char text[600];
  switch (follow(side_b, "side B", b)) {
    case followed::interrupted:
      std::snprintf(text, sizeof text,
                    "side B is released and prints as job %d on %s (lpstat -o shows it).",
                    job_id(side_b), destination());
      say(text);
      return turn_result::interrupted;
    case followed::lost:
      std::snprintf(text, sizeof text,
                    "the print server no longer answers about side B (job %d); it was released.",
                    job_id(side_b));
      say(text);
      return turn_result::failed;
    case followed::ended:
      break;
  }
  if (b.state != 9) {
    std::snprintf(text, sizeof text, "side B (job %d) ended %s (%s%s%s).", job_id(side_b),
                  state_word(b.state), b.reason, b.message[0] ? ", " : "", b.message);
    say(text);
    return turn_result::failed;
  }
  say("both sides are printed.");
  return turn_result::done;
}

}  // namespace

void catch_interrupts() {
  if (catching) return;
  catching = true;
  signals::set_ending(signals::ending_mode::note_once);
}

bool interrupted() {
  return signals::noted() != 0;
}

turn_result turn(const char* advice) {
  char text[600];
  std::snprintf(text, sizeof text,
                "side A went to printer %s as job %d; side B is job %d, held until the pile is "
                "turned.",
                destination(), job_id(side_a), job_id(side_b));
  say(text);
  if (prints_both_sides()) {
    std::snprintf(text, sizeof text,
                  "printer %s can print both sides itself: lp -o sides=two-sided-long-edge "
                  "prints a text on both sides in one job.",
                  destination());
    say(text);
  }

  // A Ctrl-C that came once both sides were in counts here.
  signals::set_ending(signals::ending_mode::note);

  turn_result result = turn_result::done;
  job_status a{};
  job_status b{};
  const int tty = open_terminal();
  if (tty < 0) {
    // Nobody to ask: side B is left for later, with the words to print it.
    if (job_now(side_a, a) && (a.state == 7 || a.state == 8)) {
      result = side_a_failed(a);
    } else if (!side_b_complete(b)) {
      cancel_side(side_a);
      say("side A is cancelled too.");
      result = turn_result::failed;
    } else {
      say_lines(advice, "once side A is printed: ");
      say_commands();
    }
  } else {
    switch (follow(side_a, "side A", a)) {
      case followed::interrupted:
        result = leave_held(turn_result::interrupted);
        break;
      case followed::lost:
        say("the print server no longer answers about side A.");
        leave_held(turn_result::failed);
        result = turn_result::failed;
        break;
      case followed::ended:
        if (a.state != 9) {
          result = side_a_failed(a);
          break;
        }
        if (!side_b_complete(b)) {
          result = turn_result::failed;
          break;
        }
        say_lines(advice, "");
        switch (ask(tty)) {
          case answer::print:
            result = release_and_follow();
            break;
          case answer::cancel:
            if (cancel_side(side_b)) {
              std::snprintf(text, sizeof text, "side B (job %d) is cancelled.", job_id(side_b));
              say(text);
            } else {
              std::snprintf(text, sizeof text, "side B (job %d) could not be cancelled.",
                            job_id(side_b));
              say(text);
              say_commands();
              result = turn_result::failed;
            }
            break;
          case answer::interrupted:
            result = leave_held(turn_result::interrupted);
            break;
          case answer::none:
            result = leave_held(turn_result::done);
            break;
        }
        break;
    }
    ::close(tty);
  }
  signals::set_ending(signals::ending_mode::end);
  // The status says what stopped the wait: 128 and the signal, as a shell
  // gives it.
  if (result == turn_result::interrupted) {
    if (signals::noted() == SIGHUP) result = turn_result::hung_up;
    if (signals::noted() == SIGTERM) result = turn_result::terminated;
  }
  return result;
}

}  // namespace quireset::print_jobs
