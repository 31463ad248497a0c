#include "output/page_emission.h"

#include <cassert>
#include <cstring>

#include "run/control_bytes.h"
#include "run/messages.h"
#include "run/run_end.h"

namespace quireset {

namespace {

void append_eject(run_state& s) {
  s.page_buffer[s.page_fill] = form_feed;
  s.page_buffer[s.page_fill + 1] = carriage_return;
  s.page_buffer[s.page_fill + 2] = line_feed;
  s.page_fill += 3;
}

// True when the page's last byte may be edited, so that it must be read
// rather than copied.
bool last_byte_edited(const run_state& s, uint8_t edits) {
  return s.two_sided && (edits & edit_last_of_side) != 0 && (edits & edit_eject) == 0;
}

// The edits that the printing order makes at the end of a page, applied to
// the piece of page_buffer that holds the page's last bytes (none of them
// when the page went across whole and only appends remain).
void edit_page_end(run_state& s, uint8_t edits) {
  if (edits & edit_eject) append_eject(s);
  if (!s.two_sided) return;
  if (s.page_fill > 0 && (edits & edit_last_of_side) != 0 &&
      s.page_buffer[s.page_fill - 1] == form_feed) {
    s.page_buffer[s.page_fill - 1] = blank;
  }
  if (edits & edit_eject_after) append_eject(s);
}

// Ends the run when a copy or transfer failed; done and unsupported go on.
void fail_unless_moved(run_state& s, copy_result r, const char* read_failed) {
  switch (r) {
    case copy_result::done:
    case copy_result::unsupported:
      return;
    case copy_result::read_failed:
    case copy_result::input_short:
      fail_run(s, read_failed);
    case copy_result::write_failed:
      fail_run(s, msg::write_failed);
  }
}

// A page through page_buffer, from the input's position on: in pieces when
// it is longer than the buffer, only the last piece carrying the page's end
// and so its edits.
void write_in_pieces(run_state& s, file_handle destination, uint8_t edits, int64_t left,
                     const char* read_failed) {
  while (left > 0) {
    const int64_t piece = left < page_piece_size ? left : page_piece_size;
    s.page_fill = static_cast<uint32_t>(piece);
    // A short read means the input changed since the scan: the page is not
    // there to write.
    read_or_fail(s, s.input_file, s.page_buffer, s.page_fill, read_failed);
    left -= piece;
    if (left == 0) edit_page_end(s, edits);
    write_page(s, destination);
  }
}

// Single spaced, the bytes of a page leave unchanged but for its end: the
// first `body` of them go to the output without passing through
// page_buffer, copied inside the host when the page is long enough, else
// read straight into the output's buffer. Returns how many went across;
// fewer than `body` where the host cannot move them, and the rest then goes
// through page_buffer.
uint64_t move_body(run_state& s, file_handle destination, uint64_t body, const char* read_failed) {
  uint64_t moved = 0;
  if (s.page_bytes >= copy_threshold) {
    const copy_result r = s.sys->copy_range(s.input_file, s.byte_offset, body, destination, moved);
    fail_unless_moved(s, r, read_failed);
    // A copy leaves the input's position alone: what is left of the page is
    // read from where the copied bytes end.
    if (moved > 0 && moved < static_cast<uint64_t>(s.page_bytes)) {
      seek_or_fail(s, s.input_file, s.byte_offset + moved);
    }
    if (r == copy_result::done) return moved;
  }
  uint64_t more = 0;
  fail_unless_moved(s, s.sys->transfer(s.input_file, body - moved, destination, more), read_failed);
  return moved + more;
}

// The end of a page whose body went across: its last byte where it may be
// edited (tail 1), and the eject where one is appended.
void write_end(run_state& s, file_handle destination, uint8_t edits, int64_t tail,
               const char* read_failed) {
  s.page_fill = static_cast<uint32_t>(tail);
  if (tail > 0) read_or_fail(s, s.input_file, s.page_buffer, s.page_fill, read_failed);
  edit_page_end(s, edits);
  if (s.page_fill > 0) write_page(s, destination);
}

}  // namespace

void write_double_spaced(run_state& s, file_handle destination) {
  static constexpr uint8_t line_start[] = {carriage_return, line_feed};
  const uint8_t* const bytes = s.page_buffer;
  const size_t fill = s.page_fill;
  // Lines end at LF or FF; form feeds are few, so the next one is found once
  // and line feeds are searched for up to it.
  size_t next_ff = 0;
  bool ff_known = false;
  size_t begin = 0;
  while (begin < fill) {
    if (!ff_known || next_ff < begin) {
      const void* ff = std::memchr(bytes + begin, form_feed, fill - begin);
      next_ff = ff == nullptr ? fill : static_cast<size_t>(static_cast<const uint8_t*>(ff) - bytes);
      ff_known = true;
    }
    const void* lf = std::memchr(bytes + begin, line_feed, next_ff - begin);
    size_t end =
        lf != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - bytes) : next_ff;
    const bool ended = end < fill;
    if (ended) ++end;  // the LF or FF belongs to its line
    if (!s.mid_line) write_or_fail(s, destination, line_start, sizeof line_start);
    write_or_fail(s, destination, bytes + begin, end - begin);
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

void emit_page(run_state& s, const plan_slot& slot, file_handle destination) {
  const uint16_t page = slot.page;
  // The page index holds page_count + 1 offsets, the last one the text's end.
  assert(page >= 1 && page <= s.page_count && page < page_table_size);
  const uint8_t edits = slot.edits;
  s.byte_offset = s.page_table[page - 1];
  seek_or_fail(s, s.input_file, s.byte_offset);
  s.page_bytes = static_cast<int64_t>(s.page_table[page] - s.page_table[page - 1]);
  if (s.page_bytes <= 0) return;

  const char* read_failed = s.two_sided ? msg::read_failed_two_sided : msg::read_failed_single;
  s.mid_line = 0;
  // Double spaced, a CR LF goes ahead of every line: the page goes through
  // page_buffer. Single spaced, only its end can change.
  if (s.double_space) {
    write_in_pieces(s, destination, edits, s.page_bytes, read_failed);
    return;
  }
  const int64_t tail = last_byte_edited(s, edits) ? 1 : 0;
  const uint64_t body = static_cast<uint64_t>(s.page_bytes - tail);
  const uint64_t moved = move_body(s, destination, body, read_failed);
  if (moved == body) {
    write_end(s, destination, edits, tail, read_failed);
  } else {
    write_in_pieces(s, destination, edits, s.page_bytes - static_cast<int64_t>(moved), read_failed);
  }
}

}  // namespace quireset
