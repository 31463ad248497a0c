#include "pages/page_scanner.h"

#include <cstdio>
#include <cstring>

#include "output/device_names.h"
#include "run/messages.h"
#include "run/run_sequence.h"

namespace quireset {

namespace {

constexpr uint8_t nul = 0;
constexpr uint8_t sub = 26;
constexpr uint8_t form_feed = 12;
constexpr uint8_t line_feed = 10;

void end_text(run_state& s) {
  s.page_table[s.slot_count] = s.byte_offset;
  s.sys->close(s.input_file);
  s.input_file = 0;
}

void page_break(run_state& s, uint64_t boundary) {
  ++s.page_count;
  s.page_table[s.slot_count] = boundary;
  s.lines_in_page = 0;
  ++s.slot_count;
  if (s.slot_count >= page_table_size) {
    s.sys->close(s.input_file);
    s.input_file = 0;
    fail_run(s, msg::over_capacity);
  }
}

}  // namespace

void scan_pages(run_state& s) {
  s.input_file = open_filespec_read(*s.sys, s.input_name);
  if (s.input_file == 0) fail_run(s, msg::input_not_found, s.input_name);

  s.lines_in_page = 0;
  s.page_count = 1;
  s.slot_count = 1;
  s.byte_offset = 0;
  s.page_table[0] = 0;

  for (bool scanning = true; scanning;) {
    std::memset(s.page_buffer, 0, sizeof s.page_buffer);
    if (s.sys->read(s.input_file, s.page_buffer, sizeof s.page_buffer) < 0) {
      fail_run(s, msg::input_unreadable, s.input_name);
    }
    // The cleared tail of a short block reads as NUL, which ends the text.
    for (const uint8_t b : s.page_buffer) {
      if (b == nul || b == sub) {
        end_text(s);
        scanning = false;
        break;
      }
      ++s.byte_offset;
      if (b == form_feed) {
        page_break(s, s.byte_offset);
      } else if (s.page_length != 0 && s.lines_in_page >= s.page_length) {
        page_break(s, s.byte_offset - 1);
      }
      if (b == line_feed) ++s.lines_in_page;
    }
  }

  char line[64];
  std::snprintf(line, sizeof line, msg::page_count_format, s.page_count);
  s.sys->console(line);
}

}  // namespace quireset
