#include "queue_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/standard_error.h"
#include "print/cups_printer.h"
#include "print/print_queue.h"
#include "run_sequence.h"

namespace quireset {

namespace {

// A backend's exit statuses, as the print server reads them.
constexpr int backend_ok = 0;
constexpr int backend_failed = 1;  // the queue's error policy (abort-job) aborts the job
constexpr int backend_hold = 3;    // the job is held until it is released
constexpr int backend_retry = 6;   // the job is tried again later

constexpr int poll_ms = 1000;
// How long the server may stay silent before the job is tried again.
constexpr int patience_s = 5 * 60;

volatile sig_atomic_t told_to_stop = 0;
void on_stop(int) {
  told_to_stop = 1;
}

// One state line for the server: "INFO: ...", "WARNING: ...", "ERROR: ...".
// The server takes lines, so no line end may be in the words.
void state_line(const char* kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void state_line(const char* kind, const char* format, ...) {
  char text[2048];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  for (char* p = text; *p != '\0'; ++p)
    if (*p == '\n' || *p == '\r') *p = ' ';
  char line[2100];
  const int n = std::snprintf(line, sizeof line, "%s: %s\n", kind, text);
  // A state that goes on is said once.
  static char last[2100];
  if (std::strcmp(line, last) == 0) return;
  std::snprintf(last, sizeof last, "%s", line);
  if (n > 0) {
    const size_t length =
        static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    [[maybe_unused]] const ssize_t written = ::write(2, line, length);
  }
}

[[noreturn]] void end_with(int status) {
  std::_Exit(status);
}

// The printer of the queue's device, "quireset:/PRINTER", its %XX undone.
bool printer_of(const char* uri, char* printer, size_t size) {
  static constexpr char scheme[] = "quireset:/";
  if (std::strncmp(uri, scheme, sizeof scheme - 1) != 0) return false;
  size_t used = 0;
  for (const char* p = uri + sizeof scheme - 1; *p != '\0'; ++p) {
    char c = *p;
    if (c == '%') {
      unsigned value = 0;
      if (std::sscanf(p + 1, "%2x", &value) != 1 ||
          !std::isxdigit(static_cast<unsigned char>(p[1])) ||
          !std::isxdigit(static_cast<unsigned char>(p[2]))) {
        return false;
      }
      c = static_cast<char>(value);
      p += 2;
    }
    if (used + 1 >= size) return false;
    printer[used++] = c;
  }
  printer[used] = '\0';
  return print_queue::printer_name_ok(printer);
}

// A job number as the server gives it: digits only, at least 1.
int job_number(const char* word) {
  if (word[0] == '\0' || std::strlen(word) > 9) return 0;
  for (const char* p = word; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return 0;
  return std::atoi(word);
}

enum class layout : uint8_t { two_sided, booklet };

// The layout from the job's options, as the server writes them for its
// backends: apart by spaces, each "name=value" (several values apart by
// commas), or a name alone for a yes (a "no" before it for a no); in a
// value a backslash stands before each space, tab, line end, backslash and
// quote. Only the layout is taken from them; a list that is not of that
// form, or a layout that is not one of the two, is refused (false, why
// set).
bool layout_of(const char* options, layout& chosen, char* why, size_t size) {
  chosen = layout::two_sided;
  bool seen = false;
  const char* p = options;
  for (;;) {
    while (*p == ' ')
      ++p;
    if (*p == '\0') return true;
    char name[128];
    char value[512];
    size_t n = 0;
    while (*p != '\0' && *p != '=' && *p != ' ') {
      const bool name_byte =
          std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '_' || *p == '.';
      if (!name_byte || n + 1 >= sizeof name) {
        std::snprintf(why, size, "the job's options cannot be read (at \"%.40s\")", p);
        return false;
      }
      name[n++] = *p++;
    }
    name[n] = '\0';
    if (n == 0) {
      std::snprintf(why, size, "the job's options cannot be read (at \"%.40s\")", p);
      return false;
    }
    size_t v = 0;
    const bool has_value = *p == '=';
    if (has_value) ++p;
    while (has_value && *p != '\0' && *p != ' ') {
      char c = *p++;
      if (c == '\\') {
        if (*p == '\0') break;
        c = *p++;
      } else if (c == '"' || c == '\'' || c == '\t' || c == '\n') {
        std::snprintf(why, size,
                      "the job's options cannot be read (a %s the server would have escaped)",
                      c == '"' || c == '\'' ? "quote" : "blank");
        return false;
      }
      if (v + 1 < sizeof value) value[v++] = c;
    }
    value[v] = '\0';
    if (strcasecmp(name, print_queue::layout_option) != 0) continue;
    layout found = layout::two_sided;
    if (has_value && strcasecmp(value, "TwoSided") == 0) {
      found = layout::two_sided;
    } else if (has_value && strcasecmp(value, "Booklet") == 0) {
      found = layout::booklet;
    } else {
      std::snprintf(why, size, "%s=%.80s is no layout: TwoSided or Booklet", name, value);
      return false;
    }
    if (seen && found != chosen) {
      std::snprintf(why, size, "%s is given twice, with two values", name);
      return false;
    }
    seen = true;
    chosen = found;
  }
}

// The job's title in a state line: its control bytes shown escaped.
const char* shown(const char* title) {
  static char out[600];
  standard_error::shown_on_terminal(title, std::strlen(title), out, sizeof out);
  return out;
}

// What the backend works with.
struct job_at_hand {
  int id;
  int copies;  // the queue's job's, which the server's filter leaves to the device
  const char* copies_word;
  const char* user;
  const char* title;
  char queue[160];    // the queue's name
  char printer[160];  // where it prints
  char tag[200];      // QUEUE-ID
  layout chosen;
  char folder[1024];  // the server's temporary folder
  char document[1100];
};

// The document, copied from standard input (or the file named) into the
// server's temporary folder: a PDF is read from anywhere in it. False
// with why set when it is no PDF or cannot be copied.
bool take_document(job_at_hand& job, int from, char* why, size_t size) {
  std::snprintf(job.document, sizeof job.document, "%s/quireset-%d-XXXXXX", job.folder, job.id);
  const int to = ::mkostemp(job.document, O_CLOEXEC);
  if (to < 0) {
    std::snprintf(why, size, "the document cannot be kept in %s: %s", job.folder,
                  std::strerror(errno));
    job.document[0] = '\0';
    return false;
  }
  char block[64 * 1024];
  char head[5] = {};
  size_t total = 0;
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(from, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::snprintf(why, size, "the document cannot be read: %s", std::strerror(errno));
      ok = false;
      break;
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got && total + static_cast<size_t>(i) < sizeof head; ++i)
      head[total + static_cast<size_t>(i)] = block[i];
    if (::write(to, block, static_cast<size_t>(got)) != got) {
      std::snprintf(why, size, "the document cannot be kept in %s: %s", job.folder,
                    std::strerror(errno));
      ok = false;
      break;
    }
    total += static_cast<size_t>(got);
  }
  if (::close(to) != 0 && ok) {
    std::snprintf(why, size, "the document cannot be kept in %s: %s", job.folder,
                  std::strerror(errno));
    ok = false;
  }
  if (ok && total == 0) {
    // The server's own filter leaves nothing of a PDF without a page.
    std::snprintf(why, size, "%s has no page: there is nothing to print", shown(job.title));
    ok = false;
  } else if (ok && std::memcmp(head, "%PDF-", 5) != 0) {
    std::snprintf(why, size, "%s did not reach quireset as a PDF: there is nothing to print",
                  shown(job.title));
    ok = false;
  }
  return ok;
}

void drop_document(job_at_hand& job) {
  if (job.document[0] != '\0') ::unlink(job.document);
  job.document[0] = '\0';
}

bool sleep_or_stop(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  ::nanosleep(&t, nullptr);
  return told_to_stop == 0;
}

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

// Side B jobs that the queues of the printer made and that are still
// held: side A's pile is out of the printer until they print. The file
// in the server's temporary folder names them; the server empties that
// folder when it starts, so the jobs held on the printer that carry the
// tag of a queue's job count too. Waits until none is; false when told
// to stop.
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
      if (std::strcmp(tagged[i].tag, job.tag) == 0) continue;
      waiting_for = tagged[i].id;
      std::snprintf(waiting_job, sizeof waiting_job, "%s", tagged[i].tag);
    }
    {
      print_queue::side_b_record record;
      const bool opened = record.open(job.folder, job.printer);
      for (int i = 0; opened && i < record.count;) {
        const print_queue::side_b_record::entry& e = record.entries[i];
        print_queue::job_look b{};
        if (std::strcmp(e.queue_job, job.tag) == 0) {
          ++i;
          continue;
        }
        if (!server.job(e.side_b, b)) {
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

// What the child run said, kept for the reason of a failure.
struct run_words {
  char out[4096];
  size_t out_used;
  char err[4096];
  size_t err_used;
  char pending[1024];  // a line of standard error not ended yet
  size_t pending_used;
  int side_a;
  int side_b;
  int single;
};

void keep(char* to, size_t& used, size_t size, const char* bytes, size_t n) {
  // The last bytes count: a failure's words come last.
  if (n >= size) {
    bytes += n - (size - 1);
    n = size - 1;
  }
  if (used + n >= size) {
    const size_t drop = used + n - (size - 1);
    std::memmove(to, to + drop, used - drop);
    used -= drop;
  }
  std::memcpy(to + used, bytes, n);
  used += n;
  to[used] = '\0';
}

// Standard error of the child, line by line, into the server's log.
void pass_on_errors(run_words& words, const char* bytes, size_t n, bool flush) {
  keep(words.err, words.err_used, sizeof words.err, bytes, n);
  for (size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c != '\n' && words.pending_used + 1 < sizeof words.pending) {
      words.pending[words.pending_used++] = c;
    }
    if (c == '\n' || (flush && i + 1 == n)) {
      words.pending[words.pending_used] = '\0';
      // \r: the progress line's rewriting in place.
      char* line = words.pending;
      if (char* last = std::strrchr(line, '\r')) line = last + 1;
      if (line[0] != '\0') state_line("DEBUG", "%s", line);
      words.pending_used = 0;
    }
  }
}

void take_report(run_words& words, const char* line) {
  char kind = '\0';
  int id = 0;
  if (std::sscanf(line, "%c %d", &kind, &id) != 2 || id <= 0) return;
  if (kind == 'A') words.side_a = id;
  if (kind == 'B') words.side_b = id;
  if (kind == 'S') words.single = id;
}

// The guided two-sided print of the document on the printer, as quireset
// DOCUMENT PRN: /B runs it (a booklet: /B /Q, guided too), in a child of
// its own: its exit status. The ids of the jobs it made are in words.
int print_document(run_state& s, const job_at_hand& job, run_words& words) {
  int out[2];
  int err[2];
  int report[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::signal(SIGTERM, SIG_DFL);
    // No terminal to ask on: side B is left held with its title.
    ::setsid();
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The report's end stays open across the run, and no further.
    const int report_fd = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    make_jobs_for_queue(job.tag, job.copies > 1 ? job.copies_word : nullptr, report_fd);
    if (s.printer != nullptr) s.printer->set_destination(job.printer);
    s.job_title = job.title;
    const char* run_words_list[] = {"quireset", job.document, "PRN:", "/B", "/Q"};
    run(s, job.chosen == layout::booklet ? 5 : 4, run_words_list);
  }
  ::close(out[1]);
  ::close(err[1]);
  ::close(report[1]);
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {report[0], POLLIN, 0}};
  int open_count = 3;
  char report_line[64];
  size_t report_used = 0;
  while (open_count > 0) {
    if (told_to_stop) ::kill(pid, SIGTERM);
    if (::poll(fds, 3, poll_ms) < 0 && errno != EINTR) break;
    for (pollfd& f : fds) {
      if (f.fd < 0 || (f.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char block[4096];
      const ssize_t got = ::read(f.fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(f.fd);
        f.fd = -1;
        --open_count;
        continue;
      }
      const size_t n = static_cast<size_t>(got);
      if (f.fd == out[0]) {
        keep(words.out, words.out_used, sizeof words.out, block, n);
      } else if (f.fd == err[0]) {
        pass_on_errors(words, block, n, false);
      } else {
        for (size_t i = 0; i < n; ++i) {
          if (block[i] == '\n') {
            report_line[report_used] = '\0';
            take_report(words, report_line);
            report_used = 0;
          } else if (report_used + 1 < sizeof report_line) {
            report_line[report_used++] = block[i];
          }
        }
      }
    }
  }
  if (words.pending_used > 0) pass_on_errors(words, "", 0, true);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Replaces every copy of the document's file name in text with the job's
// title: the user knows the job by its title.
void name_as_title(char* text, size_t size, const char* file, const char* title) {
  char out[4096];
  size_t used = 0;
  const size_t file_length = std::strlen(file);
  for (const char* p = text; *p != '\0' && used + 1 < sizeof out;) {
    if (file_length > 0 && std::strncmp(p, file, file_length) == 0) {
      used += static_cast<size_t>(std::snprintf(out + used, sizeof out - used, "%s", title));
      if (used >= sizeof out) used = sizeof out - 1;
      p += file_length;
    } else {
      out[used++] = *p++;
    }
  }
  out[used] = '\0';
  std::snprintf(text, size, "%s", out);
}

// Why the child run failed, in one line: the last line it wrote to
// standard error (its own words on the cause), else what it wrote to
// standard output, the lines joined.
void failure_words(const run_words& words, const job_at_hand& job, char* why, size_t size) {
  char text[4096] = "";
  const char* err = words.err;
  size_t end = words.err_used;
  while (end > 0 && (err[end - 1] == '\n' || err[end - 1] == ' '))
    --end;
  size_t start = end;
  while (start > 0 && err[start - 1] != '\n' && err[start - 1] != '\r')
    --start;
  if (end > start) {
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(end - start), err + start);
    const size_t prefix = standard_error::prefix_length;
    if (std::strncmp(text, standard_error::prefix, prefix) == 0) {
      std::memmove(text, text + prefix, std::strlen(text) - prefix + 1);
    }
  } else {
    size_t used = 0;
    for (const char* p = words.out; *p != '\0' && used + 2 < sizeof text; ++p) {
      const bool blank = *p == '\n' || *p == '\r' || *p == ' ' || *p == '-';
      if (blank) {
        if (used > 0 && text[used - 1] != ' ') text[used++] = ' ';
      } else {
        text[used++] = *p;
      }
    }
    while (used > 0 && text[used - 1] == ' ')
      --used;
    text[used] = '\0';
  }
  if (text[0] == '\0') std::snprintf(text, sizeof text, "the document could not be printed");
  name_as_title(text, sizeof text, job.document, shown(job.title));
  std::snprintf(why, size, "%s", text);
}

// The printer cannot take the job now: held until released (no such
// printer) or tried again later; nothing is made. Returns the status, or
// -1 when the printer is ready.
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

// The commands for the sides made, for a line that leaves them.
void side_commands(const run_words& sides, char* out, size_t size) {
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

// Follows side A (or the single job) to its end; the backend's status.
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
      const bool cancelled =
          server.job(job.id, own) && (own.state == print_queue::job_state::cancelled ||
                                      own.state == print_queue::job_state::aborted);
      if (!cancelled) {
        state_line("WARNING", "stopped while printing on %s: %s", job.printer, commands);
        return backend_ok;
      }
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
      sleep_or_stop(poll_ms);
      continue;
    }
    silent_since = -1;
    if (a.state == print_queue::job_state::completed) break;
    if (a.state == 0 || a.state == print_queue::job_state::cancelled ||
        a.state == print_queue::job_state::aborted) {
      if (two) server.cancel(sides.side_b);
      state_line("ERROR", "%s (job %d) on %s ended %s%s%s%s: %s", two ? "side A" : "the job", first,
                 job.printer, a.state == 0 ? "unknown" : state_word(a.state),
                 a.message[0] != '\0' ? " (" : "", a.message, a.message[0] != '\0' ? ")" : "",
                 two ? "side B is cancelled too" : "nothing more is printed");
      return backend_failed;
    }
    char words[300] = "";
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

// What an earlier run of the backend for the same job made (the job is
// tried again, or the server restarted): the jobs that carry its tag and
// were not cancelled with a failed run. False when it made none.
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
    sides.side_a = kept[0];
    sides.side_b = kept[1];
    return true;
  }
  return false;
}

}  // namespace

bool started_as_backend(int argument_count, char** argument_list) {
  if (argument_count >= 1 && std::strncmp(argument_list[0], "quireset:", 9) == 0) return true;
  // The server lists devices by starting each backend with no word, from
  // its own folder of them, as the user of its filters.
  const char* software = std::getenv("SOFTWARE");
  return argument_count == 1 && std::getenv("CUPS_SERVERBIN") != nullptr && software != nullptr &&
         std::strncmp(software, "CUPS/", 5) == 0 && std::getenv("DEVICE_URI") == nullptr;
}

void run_backend(run_state& s, int argument_count, char** argument_list) {
  // No device to list: a queue names its printer in its own device.
  if (argument_count == 1) end_with(backend_ok);
  if (argument_count < 6 || argument_count > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argument_list[0]);
    end_with(backend_failed);
  }
  static job_at_hand job{};
  const char* uri = std::getenv("DEVICE_URI");
  if (uri == nullptr) uri = argument_list[0];
  if (!printer_of(uri, job.printer, sizeof job.printer)) {
    state_line("ERROR",
               "the queue's device %s names no printer: it is quireset:/PRINTER (quireset "
               "--add-queue PRINTER sets one up)",
               shown(uri));
    end_with(backend_failed);
  }
  job.id = job_number(argument_list[1]);
  job.copies_word = argument_list[4];
  job.copies = job_number(job.copies_word);
  job.user = argument_list[2];
  job.title = argument_list[3];
  const char* queue = std::getenv("PRINTER");
  if (job.id == 0 || job.copies == 0 || job.copies > 9999 || job.user[0] == '\0' ||
      queue == nullptr || !print_queue::printer_name_ok(queue)) {
    state_line("ERROR",
               "the print server started the backend without a job, its copies, a user or a queue");
    end_with(backend_failed);
  }
  std::snprintf(job.queue, sizeof job.queue, "%s", queue);
  std::snprintf(job.tag, sizeof job.tag, "%s-%d", job.queue, job.id);
  if (std::strcmp(job.queue, job.printer) == 0) {
    state_line("ERROR", "the queue %s prints on itself: its device must name another printer",
               job.queue);
    end_with(backend_failed);
  }
  char why[2048];
  if (!layout_of(argument_list[5], job.chosen, why, sizeof why)) {
    state_line("ERROR", "%s: nothing is printed", why);
    end_with(backend_failed);
  }
  // Nothing is written anywhere but in the server's temporary folder.
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || folder[0] != '/' || std::strlen(folder) >= sizeof job.folder) {
    state_line("ERROR", "the print server gave the backend no temporary folder (TMPDIR)");
    end_with(backend_failed);
  }
  std::snprintf(job.folder, sizeof job.folder, "%s", folder);

  struct sigaction stop {};
  stop.sa_handler = on_stop;
  ::sigaction(SIGTERM, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  print_queue::backend_server server;
  if (!server.start(job.user)) {
    state_line("ERROR", "the print library (libcups2) cannot be loaded");
    end_with(backend_failed);
  }
  static run_words sides{};
  if (made_before(server, job, sides)) {
    // Tried again: what was made goes on; nothing is made twice.
    state_line("INFO", "the sides of this job were made before: following them");
    end_with(follow_to_end(server, job, sides));
  }

  int from = 0;
  if (argument_count == 7) {
    from = ::open(argument_list[6], O_RDONLY | O_CLOEXEC);
    if (from < 0) {
      state_line("ERROR", "the document %s cannot be opened: %s", shown(argument_list[6]),
                 std::strerror(errno));
      end_with(backend_failed);
    }
  }
  if (!take_document(job, from, why, sizeof why)) {
    drop_document(job);
    state_line("ERROR", "%s", why);
    end_with(backend_failed);
  }
  if (!wait_for_held_sides(server, job)) {
    drop_document(job);
    end_with(backend_ok);
  }
  const int not_ready = printer_not_ready(server, job);
  if (not_ready >= 0) {
    drop_document(job);
    end_with(not_ready);
  }
  state_line("INFO", "printing %s on %s two-sided", shown(job.title), job.printer);
  const int status = print_document(s, job, sides);
  drop_document(job);
  if (status != 0) {
    // A failed run cancels what it made; the printer may have gone meanwhile.
    const int made[] = {sides.side_a, sides.side_b, sides.single};
    for (const int id : made)
      if (id > 0) server.cancel(id);
    const int again = printer_not_ready(server, job);
    if (again >= 0) end_with(again);
    failure_words(sides, job, why, sizeof why);
    state_line("ERROR", "%s: nothing is printed", why);
    end_with(backend_failed);
  }
  if (sides.side_b > 0) {
    print_queue::side_b_record record;
    if (record.open(job.folder, job.printer)) {
      record.add(job.tag, sides.side_a, sides.side_b);
      record.save();
    }
  }
  end_with(follow_to_end(server, job, sides));
}

}  // namespace quireset
