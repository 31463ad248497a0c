/*
 * Gives the rest of the backend its common ground: the stop flag, the state lines, the checks on
 * what the server passes in and the temporary copy of the document. printer_of, job_number and
 * layout_of refuse words they cannot read, before the document is touched. take_document then
 * copies the input into job.folder, so the folder and id must be set by then; a name in
 * job.document means there is a file to remove, which drop_document does.
 */
#include "queue_job.h"

#include <fcntl.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/standard_error.h"
#include "print/print_queue.h"

namespace quireset::backend {

// Written by the SIGTERM handler, hence the type; the loops look at it between their waits.
volatile sig_atomic_t told_to_stop = 0;

void state_line(const char* kind, const char* format, ...) {
  char text[2048];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // The server reads one message a line, so a line break inside a title or a cause would split it.
  for (char* p = text; *p != '\0'; ++p)
    if (*p == '\n' || *p == '\r') *p = ' ';
  char line[2100];
  const int n = std::snprintf(line, sizeof line, "%s: %s\n", kind, text);
  // A state that goes on is said once.
  static char last[2100];
  // Only the line just before is compared: A, A, B, A is written as A, B, A.
  if (std::strcmp(line, last) == 0) return;
  std::snprintf(last, sizeof last, "%s", line);
  if (n > 0) {
    const size_t length =
        static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    [[maybe_unused]] const ssize_t written = ::write(2, line, length);
  }
}

// The result lies in one static buffer and lasts until the next call, so use it once per message.
const char* shown(const char* title) {
  static char out[600];
  standard_error::shown_on_terminal(title, std::strlen(title), out, sizeof out);
  return out;
}

// A signal cuts nanosleep short and the rest is not slept, so a stop is answered at once. 2500 ms
// becomes 2 s and 500000000 ns.
bool sleep_or_stop(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  ::nanosleep(&t, nullptr);
  return told_to_stop == 0;
}

bool printer_of(const char* uri, char* printer, size_t size) {
  static constexpr char scheme[] = "quireset:/";
  if (std::strncmp(uri, scheme, sizeof scheme - 1) != 0) return false;
  size_t used = 0;
  for (const char* p = uri + sizeof scheme - 1; *p != '\0'; ++p) {
    char c = *p;
    if (c == '%') {
      unsigned value = 0;
      // %2x alone would also take a single digit, a sign or leading blanks, so both characters are
      // checked. "Lab%2D2" gives "Lab-2".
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

// 0 stands for no number, and callers refuse it. Nine digits at most keep the value within int;
// signs and blanks are refused.
int job_number(const char* word) {
  if (word[0] == '\0' || std::strlen(word) > 9) return 0;
  for (const char* p = word; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return 0;
  return std::atoi(word);
}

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
      // A value too long is cut but still read to its end, so the next option starts at the right
      // place.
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
    // The same layout given twice is accepted; only two that differ are refused.
    if (seen && found != chosen) {
      std::snprintf(why, size, "%s is given twice, with two values", name);
      return false;
    }
    seen = true;
    chosen = found;
  }
}

bool take_document(job_at_hand& job, int from, char* why, size_t size) {
  std::snprintf(job.document, sizeof job.document, "%s/quireset-%d-XXXXXX", job.folder, job.id);
  const int to = ::mkostemp(job.document, O_CLOEXEC);
  if (to < 0) {
    std::snprintf(why, size, "the document cannot be kept in %s: %s", job.folder,
                  std::strerror(errno));
    // No file was made, so drop_document must find no name to remove.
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
    // The first read may bring fewer than five bytes: after "%PD" the next read fills on from
    // head[3].
    for (ssize_t i = 0; i < got && total + static_cast<size_t>(i) < sizeof head; ++i)
      head[total + static_cast<size_t>(i)] = block[i];
    // A short write counts as a failure too, since the copy would lack bytes.
    if (::write(to, block, static_cast<size_t>(got)) != got) {
      std::snprintf(why, size, "the document cannot be kept in %s: %s", job.folder,
                    std::strerror(errno));
      ok = false;
      break;
    }
    total += static_cast<size_t>(got);
  }
  // close can report a write that failed late. The first cause is kept: why is written only while
  // ok holds.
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

// Can be called after a failed take_document and more than once, as the emptied name makes a
// further call do nothing.
void drop_document(job_at_hand& job) {
  if (job.document[0] != '\0') ::unlink(job.document);
  job.document[0] = '\0';
}

}  // namespace quireset::backend
