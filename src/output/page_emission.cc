#include "output/page_emission.h"

#include <cassert>
#include <cstring>

#include "run/control_bytes.h"
#include "run/messages.h"
#include "run/run_end.h"

namespace quireset {

namespace {

// The page being emitted: where it is read from and written to, and the
// edits its end takes.
struct page_at_hand {
  file_handle input;
  uint64_t offset;  // where the page begins in the input
  file_handle destination;
  uint8_t edits;
  const char* read_failed;  // the message of a failed read
};

void append_eject(emission& e) {
  e.piece_buffer[e.page_fill] = form_feed;
  e.piece_buffer[e.page_fill + 1] = carriage_return;
  e.piece_buffer[e.page_fill + 2] = line_feed;
  e.page_fill += 3;
}

// True when the page's last byte may be edited, so that it must be read
// rather than copied.
bool last_byte_edited(const job& j, uint8_t edits) {
  return j.two_sided && (edits & edit_last_of_side) != 0 && (edits & edit_eject) == 0;
}

// The edits that the printing order makes at the end of a page, applied to
// the piece of piece_buffer that holds the page's last bytes (none of them
// when the page went across whole and only appends remain).
void edit_page_end(const job& j, emission& e, uint8_t edits) {
  if (edits & edit_eject) append_eject(e);
  if (!j.two_sided) return;
  if (e.page_fill > 0 && (edits & edit_last_of_side) != 0 &&
      e.piece_buffer[e.page_fill - 1] == form_feed) {
    e.piece_buffer[e.page_fill - 1] = blank;
  }
  if (edits & edit_eject_after) append_eject(e);
}

// Ends the run when a copy or transfer failed; done and unsupported go on.
void fail_unless_moved(run_context& r, copy_result c, const char* read_failed) {
  switch (c) {
    case copy_result::done:
    case copy_result::unsupported:
      return;
    case copy_result::read_failed:
    case copy_result::input_short:
      fail_run(r, read_failed);
    case copy_result::write_failed:
      fail_run(r, msg::write_failed);
  }
}

// A page through piece_buffer, from the input's position on: in pieces when
// it is longer than the buffer, only the last piece carrying the page's end
// and so its edits.
void write_in_pieces(run_context& r, const job& j, emission& e, const page_at_hand& page,
                     int64_t left) {
  while (left > 0) {
    const int64_t piece = left < page_piece_size ? left : page_piece_size;
    e.page_fill = static_cast<uint32_t>(piece);
    // A short read means the input changed since the scan: the page is not
    // there to write.
    read_or_fail(r, page.input, e.piece_buffer, e.page_fill, page.read_failed);
    left -= piece;
    if (left == 0) edit_page_end(j, e, page.edits);
    write_page(r, j, e, page.destination);
  }
}

// Single spaced, the bytes of a page leave unchanged but for its end: the
// first `body` of them go to the output without passing through
// piece_buffer, copied inside the host when the page is long enough, else
// read straight into the output's buffer. Returns how many went across;
// fewer than `body` where the host cannot move them, and the rest then goes
// through piece_buffer.
uint64_t move_body(run_context& r, const emission& e, const page_at_hand& page, uint64_t body) {
  uint64_t moved = 0;
  if (e.page_bytes >= copy_threshold) {
    const copy_result c = r.sys->copy_range(page.input, page.offset, body, page.destination, moved);
    fail_unless_moved(r, c, page.read_failed);
    // A copy leaves the input's position alone: what is left of the page is
    // read from where the copied bytes end.
    if (moved > 0 && moved < static_cast<uint64_t>(e.page_bytes)) {
      seek_or_fail(r, page.input, page.offset + moved);
    }
    if (c == copy_result::done) return moved;
  }
  uint64_t more = 0;
  fail_unless_moved(r, r.sys->transfer(page.input, body - moved, page.destination, more),
                    page.read_failed);
  return moved + more;
}

// The end of a page whose body went across: its last byte where it may be
// edited (tail 1), and the eject where one is appended.
void write_end(run_context& r, const job& j, emission& e, const page_at_hand& page, int64_t tail) {
  e.page_fill = static_cast<uint32_t>(tail);
  if (tail > 0) read_or_fail(r, page.input, e.piece_buffer, e.page_fill, page.read_failed);
  edit_page_end(j, e, page.edits);
  if (e.page_fill > 0) write_page(r, j, e, page.destination);
}

}  // namespace

void write_double_spaced(run_context& r, emission& e, file_handle destination) {
  static constexpr uint8_t line_start[] = {carriage_return, line_feed};
  const uint8_t* const bytes = e.piece_buffer;
  const size_t fill = e.page_fill;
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
    if (!e.mid_line) write_or_fail(r, destination, line_start, sizeof line_start);
    write_or_fail(r, destination, bytes + begin, end - begin);
    e.mid_line = ended ? 0 : 1;
    begin = end;
  }
}

void write_page(run_context& r, const job& j, emission& e, file_handle destination) {
  if (j.double_space) {
    write_double_spaced(r, e, destination);
  } else {
    write_or_fail(r, destination, e.piece_buffer, e.page_fill);
  }
}

void emit_page(run_context& r, const job& j, const text_pages& t, const output_files& f,
               emission& e, const plan_slot& slot, file_handle destination) {
  const uint16_t number = slot.page;
  // The page index holds page_count + 1 offsets, the last one the text's end.
  assert(number >= 1 && number <= t.page_count && number < page_table_size);
  const page_at_hand page{f.input_file, t.page_table[number - 1], destination, slot.edits,
                          j.two_sided ? msg::read_failed_two_sided : msg::read_failed_single};
  seek_or_fail(r, page.input, page.offset);
  e.page_bytes = static_cast<int64_t>(t.page_table[number] - t.page_table[number - 1]);
  if (e.page_bytes <= 0) return;

  e.mid_line = 0;
  // Double spaced, a CR LF goes ahead of every line: the page goes through
  // piece_buffer. Single spaced, only its end can change.
  if (j.double_space) {
    write_in_pieces(r, j, e, page, e.page_bytes);
    return;
  }
  const int64_t tail = last_byte_edited(j, page.edits) ? 1 : 0;
  const uint64_t body = static_cast<uint64_t>(e.page_bytes - tail);
  const uint64_t moved = move_body(r, e, page, body);
  if (moved == body) {
    write_end(r, j, e, page, tail);
  } else {
    write_in_pieces(r, j, e, page, e.page_bytes - static_cast<int64_t>(moved));
  }
}

}  // namespace quireset
