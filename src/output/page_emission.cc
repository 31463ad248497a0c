#include "output/page_emission.h"

#include "run/messages.h"
#include "run/run_sequence.h"

namespace quireset {

namespace {

constexpr uint8_t form_feed = 12;
constexpr uint8_t carriage_return = 13;
constexpr uint8_t line_feed = 10;
constexpr uint8_t blank = 32;

void append_group(run_state& s) {
  s.page_buffer[s.page_fill] = form_feed;
  s.page_buffer[s.page_fill + 1] = carriage_return;
  s.page_buffer[s.page_fill + 2] = line_feed;
  s.page_fill += 3;
}

// The edits that the printing order makes at the end of a page, applied to
// the piece of page_buffer that holds the page's last bytes.
void edit_page_end(run_state& s) {
  const uint16_t k = s.slot;
  if (!s.two_sided) {
    if ((k == 0 && s.forward_now == 0) || s.page_length != 0) append_group(s);
    return;
  }
  const bool odd = s.page_count % 2 == 1;
  if ((k == 0 && s.collating == 0 && odd) || s.page_length != 0) append_group(s);
  // The last slot of each side: the last page in its file ejects no sheet.
  const bool last_two = odd ? (k == s.slot_count - 1 || k == s.slot_count - 2)
                            : (k == s.slot_count - 2 || k == s.slot_count - 3);
  if (last_two && s.page_buffer[s.page_fill - 1] == form_feed)
    s.page_buffer[s.page_fill - 1] = blank;
  if (k == 1 && s.collating == 1 && s.sheet_feeder == 0 && !odd && s.page_length == 0) {
    append_group(s);
  }
}

void write_or_fail(run_state& s, file_handle destination, const uint8_t* bytes, size_t n) {
  if (!s.sys->write(destination, bytes, n)) fail_run(s, msg::write_failed);
}

}  // namespace

void write_double_spaced(run_state& s, file_handle destination) {
  static constexpr uint8_t line_start[] = {carriage_return, line_feed};
  size_t begin = 0;
  while (begin < s.page_fill) {
    size_t end = begin;
    while (end < s.page_fill && s.page_buffer[end] != line_feed &&
           s.page_buffer[end] != form_feed) {
      ++end;
    }
    const bool ended = end < s.page_fill;
    if (ended) ++end;  // the LF or FF belongs to its line
    if (!s.mid_line) write_or_fail(s, destination, line_start, sizeof line_start);
    write_or_fail(s, destination, s.page_buffer + begin, end - begin);
    s.mid_line = ended ? 0 : 1;
    begin = end;
  }
}

void write_page(run_state& s, file_handle destination) {
  if (s.double_space) {
    write_double_spaced(s, destination);
  } else {
    write_or_fail(s, destination, s.page_buffer, s.page_fill);
  }
}

void emit_page(run_state& s, uint16_t page, file_handle destination) {
  s.byte_offset = s.page_table[page - 1];
  if (!s.sys->seek(s.input_file, s.byte_offset)) fail_run(s, msg::seek_failed);
  s.page_bytes = static_cast<int64_t>(s.page_table[page] - s.page_table[page - 1]);
  if (s.page_bytes <= 0) return;

  // A page longer than the buffer goes through it in pieces; only the last
  // piece carries the page's end and so its edits.
  const char* read_failed = s.two_sided ? msg::read_failed_two_sided : msg::read_failed_single;
  s.mid_line = 0;
  for (int64_t left = s.page_bytes; left > 0;) {
    const int64_t piece = left < page_piece_size ? left : page_piece_size;
    s.page_fill = static_cast<uint16_t>(piece);
    // A short read means the input changed since the scan: the page is not
    // there to write.
    if (s.sys->read(s.input_file, s.page_buffer, s.page_fill) != piece) fail_run(s, read_failed);
    left -= piece;
    if (left == 0) edit_page_end(s);
    write_page(s, destination);
  }
}

}  // namespace quireset
