#include "run/progress.h"

#include "host/device_names.h"
#include "host/standard_error.h"

namespace quireset {

namespace {

// The line appears once the run is this old, and is drawn again at most
// this often.
constexpr uint64_t show_after_ms = 1000;
constexpr uint64_t redraw_every_ms = 200;

bool reads_keyboard(run_state& s) {
  return device_named(s.input_name) == device_kind::console && s.sys->console_from_terminal();
}

bool writes_terminal(run_state& s) {
  const bool to_console =
      !s.two_sided && s.output_named && device_named(s.output_name) == device_kind::console;
  return to_console && s.sys->console_to_terminal();
}

// Bytes in megabytes (10^6 bytes), unrounded: the lines print them with
// one decimal.
double megabytes(uint64_t bytes) {
  return static_cast<double>(bytes) / 1e6;
}

}  // namespace

void progress_begin(run_state& s, progress_pass pass) {
  s.progress_on = 0;
  if (!s.sys->notices_to_terminal()) return;
  const uint64_t now = s.sys->clock_ms();
  if (pass == progress_pass::finding_pages) s.progress_next = now + show_after_ms;
  s.progress_pass = static_cast<uint8_t>(pass);
  s.progress_pass_started = now;
  s.progress_pages = 0;
  s.progress_bytes = 0;
  if ((pass == progress_pass::finding_pages || pass == progress_pass::reading_document) &&
      reads_keyboard(s)) {
    return;
  }
  if ((pass == progress_pass::writing_pages || pass == progress_pass::writing_document) &&
      writes_terminal(s)) {
    s.sys->clear_status();
    return;
  }
  s.progress_on = 1;
}

void progress_update(run_state& s) {
  const uint64_t now = s.sys->clock_ms();
  if (now < s.progress_next) return;
  s.progress_next = now + redraw_every_ms;

  const uint64_t elapsed = now - s.progress_pass_started;
  char line[160];
  size_t length = 0;
  const uint64_t read = s.progress_bytes;
  const double read_rate =
      elapsed > 0 ? megabytes(read) * 1000.0 / static_cast<double>(elapsed) : 0;
  if (s.progress_pass == static_cast<uint8_t>(progress_pass::reading_document)) {
    length =
        standard_error::format(line, sizeof line, false, "reading the document: %.1f MB, %.1f MB/s",
                               megabytes(read), read_rate);
  } else if (s.progress_pass == static_cast<uint8_t>(progress_pass::writing_document)) {
    length = standard_error::format(line, sizeof line, false,
                                    "writing pages: %d of %u, %.1f MB, %.1f MB/s", s.progress_pages,
                                    s.progress_total, megabytes(read), read_rate);
  } else if (s.progress_pass == static_cast<uint8_t>(progress_pass::finding_pages)) {
    const uint64_t bytes = s.byte_offset;
    const double rate = elapsed > 0 ? megabytes(bytes) * 1000.0 / static_cast<double>(elapsed) : 0;
    length = standard_error::format(line, sizeof line, false,
                                    "finding pages: %d so far, %.1f MB, %.1f MB/s", s.page_count,
                                    megabytes(bytes), rate);
  } else {
    const uint64_t bytes = s.progress_bytes;
    const double rate = elapsed > 0 ? megabytes(bytes) * 1000.0 / static_cast<double>(elapsed) : 0;
    length = standard_error::format(
        line, sizeof line, false, "writing pages: %d of %d, %.1f of %.1f MB, %.1f MB/s",
        s.progress_pages, s.plan.page_slots, megabytes(bytes), megabytes(s.plan.text_bytes), rate);
  }
  // A line wider than the terminal would wrap, and a carriage return then
  // goes back to the start of its last row only: it is cut short.
  const int columns = s.sys->notice_columns();
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 79;
  if (length > room) line[room] = '\0';
  s.sys->show_status(line);
}

}  // namespace quireset
