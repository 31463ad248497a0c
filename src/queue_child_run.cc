/*
 * Forks the backend into a parent that listens and a child that goes back to the caller to print.
 * The parent reads three pipes to their end: standard output is only kept, standard error is kept
 * and also logged as DEBUG lines, and the report gives the ids of the jobs made. All of it gathers
 * in one run_words, which follow_child_run fills and failure_words reads afterwards, so the calls
 * go in that order, after start_child_run.
 */
#include "queue_child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/standard_error.h"
#include "print/cups_printer.h"

namespace quireset::backend {

namespace {

// Keeps the tail of a stream, ended by a NUL, with used at most size - 1. Old bytes leave at the
// front: with size 4096, used 4000 and 200 new bytes, 105 are dropped and used becomes 4095.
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
    // A line may come over several reads, so pending outlives the call. Past 1023 bytes the rest
    // of a line is left out.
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

// Takes a line such as "B 13" (side_b becomes 13). A line of another shape, another letter or an
// id below 1 changes nothing.
void take_report(run_words& words, const char* line) {
  char kind = '\0';
  int id = 0;
  if (std::sscanf(line, "%c %d", &kind, &id) != 2 || id <= 0) return;
  if (kind == 'A') words.side_a = id;
  if (kind == 'B') words.side_b = id;
  if (kind == 'S') words.single = id;
}

// Replaces every copy of the document's file name in text with the job's
// title: the user knows the job by its title.
void name_as_title(char* text, size_t size, const char* file, const char* title) {
  char out[4096];
  size_t used = 0;
  // An empty file name must replace nothing: strncmp over 0 bytes matches everywhere, and p would
  // not move on.
  const size_t file_length = std::strlen(file);
  for (const char* p = text; *p != '\0' && used + 1 < sizeof out;) {
    if (file_length > 0 && std::strncmp(p, file, file_length) == 0) {
      used += static_cast<size_t>(std::snprintf(out + used, sizeof out - used, "%s", title));
      // snprintf returns the length it wanted, so a title that was cut would put used past the end
      // of out.
      if (used >= sizeof out) used = sizeof out - 1;
      p += file_length;
    } else {
      out[used++] = *p++;
    }
  }
  out[used] = '\0';
  std::snprintf(text, size, "%s", out);
}

}  // namespace

pid_t start_child_run(const job_at_hand& job, child_pipes& pipes) {
  int out[2];
  int err[2];
  int report[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  // The child inherits the backend's SIGTERM handler, which only sets a flag; the default action
  // is put back so that the kill in follow_child_run can end it.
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
    return 0;
  }
  ::close(out[1]);
  ::close(err[1]);
  ::close(report[1]);
  // The writing ends had to be closed here first: with a copy open in the backend, its reads would
  // not come to an end of file.
  pipes = {out[0], err[0], report[0]};
  return pid;
}

int follow_child_run(pid_t pid, const child_pipes& pipes, run_words& words) {
  pollfd fds[3] = {{pipes.out, POLLIN, 0}, {pipes.err, POLLIN, 0}, {pipes.report, POLLIN, 0}};
  int open_count = 3;
  char report_line[64];
  size_t report_used = 0;
  while (open_count > 0) {
    // poll waits poll_ms at most, so a stop is noticed even while the child says nothing.
    if (told_to_stop) ::kill(pid, SIGTERM);
    if (::poll(fds, 3, poll_ms) < 0 && errno != EINTR) break;
    for (pollfd& f : fds) {
      if (f.fd < 0 || (f.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char block[4096];
      const ssize_t got = ::read(f.fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(f.fd);
        // poll passes over a negative descriptor, so the array keeps its places while open_count
        // runs down.
        f.fd = -1;
        --open_count;
        continue;
      }
      const size_t n = static_cast<size_t>(got);
      if (f.fd == pipes.out) {
        keep(words.out, words.out_used, sizeof words.out, block, n);
      } else if (f.fd == pipes.err) {
        pass_on_errors(words, block, n, false);
      } else {
        // A report line can be split between reads: "A 1" and then "2\n" still give job 12.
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
  // A child ended by SIGTERM (15) gives 143, so an end by a signal is not taken for status 0.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void failure_words(const run_words& words, const job_at_hand& job, char* why, size_t size) {
  char text[4096] = "";
  const char* err = words.err;
  size_t end = words.err_used;
  while (end > 0 && (err[end - 1] == '\n' || err[end - 1] == ' '))
    --end;
  size_t start = end;
  // Stopping at \r as well leaves only the last state of a progress line rewritten in place.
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
      // Runs of blanks, line breaks and hyphens become one blank: "Error\n---\nno page" reads
      // "Error no page".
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

}  // namespace quireset::backend
