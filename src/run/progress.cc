/*
 * Keeps one status line on the terminal up to date while a run reads and writes. Each pass starts
 * with progress_begin, which clears the counters and decides through progress_on whether the pass
 * may draw. The inline counters in the header then add to the record and call progress_update,
 * which draws only when progress_next has come. That due time lives in the record across passes,
 * so a writing pass that follows the page search does not wait a second again.
 */
#include "run/progress.h"

#include "host/device_names.h"
#include "host/standard_error.h"

namespace quireset {

namespace {

// The line appears once the run is this old, and is drawn again at most
// this often.
constexpr uint64_t show_after_ms = 1000;
constexpr uint64_t redraw_every_ms = 200;

bool reads_keyboard(run_context& r, const job& j) {
  return device_named(j.input_name) == device_kind::console && r.sys->console_from_terminal();
}

// Only a single-sided output named as the console counts; a two-sided pair or the default
// temporary file never goes there.
bool writes_terminal(run_context& r, const job& j) {
  const bool to_console =
      !j.two_sided && j.output_named && device_named(j.output_name) == device_kind::console;
  return to_console && r.sys->console_to_terminal();
}

// Bytes in megabytes (10^6 bytes), unrounded: the lines print them with
// one decimal.
double megabytes(uint64_t bytes) {
  return static_cast<double>(bytes) / 1e6;
}

}  // namespace

void progress_begin(run_context& r, const job& j, progress_record& p, progress_pass pass,
                    uint32_t total_pages, uint64_t total_bytes) {
  // Off until every test below is passed, so each early return leaves the pass silent.
  p.progress_on = 0;
  if (!r.sys->notices_to_terminal()) return;
  const uint64_t now = r.sys->clock_ms();
  // Set ahead of the keyboard test, so that a writing pass after typed input still has a due time.
  if (pass == progress_pass::finding_pages) p.progress_next = now + show_after_ms;
  p.progress_pass = static_cast<uint8_t>(pass);
  // The rate is measured from here, for this pass alone.
  p.progress_pass_started = now;
  p.progress_pages = 0;
  p.progress_bytes = 0;
  p.progress_total = total_pages;
  p.progress_total_bytes = total_bytes;
  if ((pass == progress_pass::finding_pages || pass == progress_pass::reading_document) &&
      reads_keyboard(r, j)) {
    return;
  }
  if ((pass == progress_pass::writing_pages || pass == progress_pass::writing_document) &&
      writes_terminal(r, j)) {
    // A line left by the pass before would otherwise stand among the pages.
    r.sys->clear_status();
    return;
  }
  p.progress_on = 1;
}

// Does not test progress_on itself: callers must do so first.
void progress_update(run_context& r, progress_record& p) {
  const uint64_t now = r.sys->clock_ms();
  if (now < p.progress_next) return;
  p.progress_next = now + redraw_every_ms;

  const uint64_t elapsed = now - p.progress_pass_started;
  char line[160];
  size_t length = 0;
  const uint64_t read = p.progress_bytes;
  // 5,000,000 bytes in 2,000 ms give 5.0 * 1000 / 2000 = 2.5 MB/s; a pass under a millisecond old
  // shows 0 instead of dividing by zero.
  const double read_rate =
      elapsed > 0 ? megabytes(read) * 1000.0 / static_cast<double>(elapsed) : 0;
  if (p.progress_pass == static_cast<uint8_t>(progress_pass::reading_document)) {
    length =
        standard_error::format(line, sizeof line, false, "reading the document: %.1f MB, %.1f MB/s",
                               megabytes(read), read_rate);
  } else if (p.progress_pass == static_cast<uint8_t>(progress_pass::writing_document)) {
    length = standard_error::format(line, sizeof line, false,
                                    "writing pages: %d of %u, %.1f MB, %.1f MB/s", p.progress_pages,
                                    p.progress_total, megabytes(read), read_rate);
  } else if (p.progress_pass == static_cast<uint8_t>(progress_pass::finding_pages)) {
    const uint64_t bytes = p.progress_bytes;
    const double rate = elapsed > 0 ? megabytes(bytes) * 1000.0 / static_cast<double>(elapsed) : 0;
    length = standard_error::format(line, sizeof line, false,
                                    "finding pages: %d so far, %.1f MB, %.1f MB/s",
                                    p.progress_pages, megabytes(bytes), rate);
  } else {
    const uint64_t bytes = p.progress_bytes;
    const double rate = elapsed > 0 ? megabytes(bytes) * 1000.0 / static_cast<double>(elapsed) : 0;
    length = standard_error::format(line, sizeof line, false,
                                    "writing pages: %d of %u, %.1f of %.1f MB, %.1f MB/s",
                                    p.progress_pages, p.progress_total, megabytes(bytes),
                                    megabytes(p.progress_total_bytes), rate);
  }
  // A line wider than the terminal would wrap, and a carriage return then
  // goes back to the start of its last row only: it is cut short.
  const int columns = r.sys->notice_columns();
  // One column stays free: 80 columns leave 79 characters, and so does a width of 1 or less.
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 79;
  if (length > room) line[room] = '\0';
  r.sys->show_status(line);
}

}  // namespace quireset
