#include "video/terminal_video.h"

#include <cstdio>
#include <cstring>

#include "host/signals.h"
#include "video/cp437.h"
#include "video/terminal_restore.h"
#include "video/terminal_sequences.h"

namespace quireset {

namespace {

// The terminal's bytes for a CP437 character, into a zeroed glyph: its
// UTF-8 form, or its ASCII stand-in.
void glyph_of(uint8_t character, bool utf8, char (&glyph)[4]) {
  if (utf8) {
    cp437_to_utf8(character, glyph);
  } else {
    glyph[0] = cp437_to_ascii(character);
  }
}

}  // namespace

void sgr_for_attribute(uint8_t attribute, bool monochrome, char* out) {
  // The PC numbers its colours blue-green-red, ANSI red-green-blue.
  static constexpr char ansi_of_pc[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  const bool intense = (attribute & 0x08) != 0;
  const bool blink = (attribute & 0x80) != 0;
  char* p = out;
  auto put = [&](const char* text) {
    while (*text != '\0')
      *p++ = *text++;
  };
  put("\x1b[0");           // SGR: start from the default, then add
  if (intense) put(";1");  // bold, the PC's bright foreground
  if (monochrome) {
    // The monochrome adapter knows underline, reverse and hidden cells only.
    if (background == 7 && foreground == 0) {
      put(";7");  // reverse video
    } else if (foreground == 1 && background == 0) {
      put(";4");  // underline
    } else if (foreground == 0 && background == 0) {
      put(";8");  // concealed: black on black
    }
  } else {
    // 30-37 foreground, 40-47 background.
    const char colours[] = {';', '3', ansi_of_pc[foreground], ';', '4', ansi_of_pc[background], 0};
    put(colours);
  }
  if (blink) put(";5");  // blink
  put("m");
  *p = '\0';
}

terminal_video::terminal_video(host& console, const terminal_facts* facts)
    : screen_model(no_text_mode, 0), console_(console) {
  if (facts != nullptr) {
    facts_ = *facts;
    probed_ = true;
  } else {
    hooks_ = true;
  }
}

terminal_video::~terminal_video() {
  if (alternate_) console_.watch_console(nullptr);
  let_stops_in();
  if (terminal_restore::release(*this)) terminal_restore::set_shown(false);
}

void terminal_video::video_get_mode(uint8_t& mode_, uint8_t& page_) {
  if (!probed_) {
    facts_ = probe_terminal();
    probed_ = true;
  }
  mode = video_mode_for(facts_);
  monochrome_ = mode == 7;
  screen_model::video_get_mode(mode_, page_);
}

void terminal_video::hold_stops() {
  // While our bytes wait in the console buffer the terminal is not yet what
  // the published repaint says: a stop now waits for the flush.
  if (!hooks_ || stops_held_) return;
  stops_held_ = signals::hold_stops();
}

void terminal_video::let_stops_in() {
  if (!stops_held_) return;
  signals::let_stops_in();
  stops_held_ = false;
}

void terminal_video::emit(const char* text) {
  hold_stops();
  emitting_ = true;
  console_.console(text);
  emitting_ = false;
}

void terminal_video::enter_alternate_screen() {
  if (hooks_) terminal_restore::take(*this);
  console_.watch_console(this);
  alternate_ = true;
  emit(enter_sequence);
  // The answers' echo is the terminal's: control bytes in them are shown.
  if (hooks_ && facts_.echo) terminal_restore::show_typed_controls();
  shown_rows_ = facts_.rows < front_rows ? facts_.rows : front_rows;
  shown_columns_ = facts_.columns < front_columns ? facts_.columns : front_columns;
  // The alternate screen starts blank in the terminal's own colours; where
  // its cursor is, is not said.
  for (auto& row : front_)
    for (front_cell& c : row)
      c = {' ', true, plain};
  term_row_ = term_column_ = -1;
  pending_wrap_ = false;
  last_attribute_ = -1;
  clear_pending_ = false;
}

void terminal_video::invalidate() {
  clear_pending_ = true;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      dirty_[r][c] = dirty_[r][c] || written_[r][c];
}

void terminal_video::move_terminal_cursor(int row, int column) {
  if (row == term_row_ && column == term_column_ && !pending_wrap_) return;
  char sequence[32];
  std::snprintf(sequence, sizeof sequence, cursor_position_format, row + 1, column + 1);
  emit(sequence);
  term_row_ = row;
  term_column_ = column;
  pending_wrap_ = false;
}

void terminal_video::put_attribute(uint16_t attribute) {
  if (attribute == last_attribute_) return;
  char sequence[24];
  if (attribute == plain) {
    std::snprintf(sequence, sizeof sequence, "%s", SGR_RESET);
  } else {
    sgr_for_attribute(static_cast<uint8_t>(attribute), monochrome_, sequence);
  }
  emit(sequence);
  last_attribute_ = attribute;
}

void terminal_video::video_set_cursor(uint8_t page_, uint8_t row, uint8_t column) {
  // The terminal's cursor follows when someone else writes: see present.
  screen_model::video_set_cursor(page_, row, column);
  cursor_set_ = true;
}

void terminal_video::cell_written(int row, int column) {
  if (!alternate_) enter_alternate_screen();
  dirty_[row][column] = true;
  written_[row][column] = true;
}

void terminal_video::draw_cell(int row, int column) {
  move_terminal_cursor(row, column);
  const screen_cell& c = cells[row][column];
  put_attribute(c.attribute);
  char glyph[4] = {};
  glyph_of(c.character, facts_.utf8, glyph);
  emit(glyph);
  front_[row][column] = {c.character, true, c.attribute};
  // After the last column the terminal waits to wrap.
  if (column + 1 < facts_.columns) {
    term_column_ = column + 1;
  } else {
    pending_wrap_ = true;
  }
}

void terminal_video::present(bool place_cursor) {
  if (!alternate_) return;
  const int draw_rows = facts_.rows < rows ? facts_.rows : rows;
  const int draw_columns = facts_.columns < columns ? facts_.columns : columns;
  bool any_dirty = false;
  for (int r = 0; r < rows && !any_dirty; ++r)
    for (int c = 0; c < columns && !any_dirty; ++c)
      any_dirty = dirty_[r][c];
  // A screen whose content is not known is cleared before cells are sent
  // to it, and every cell drawn so far is sent again.
  if (clear_pending_ && any_dirty) {
    emit(clear_sequence);
    for (auto& row : front_)
      for (front_cell& c : row)
        c = {' ', true, plain};
    last_attribute_ = plain;
    term_row_ = term_column_ = 0;
    pending_wrap_ = false;
    clear_pending_ = false;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        dirty_[r][c] = dirty_[r][c] || written_[r][c];
  }
  bool drawn = false;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (!dirty_[r][c]) continue;
      dirty_[r][c] = false;
      // Rows and columns past the terminal's are clipped, not folded back.
      if (r >= draw_rows || c >= draw_columns) continue;
      const screen_cell& want = cells[r][c];
      if (front_[r][c] == front_cell{want.character, true, want.attribute}) continue;
      draw_cell(r, c);
      drawn = true;
    }
  }
  // The display's cursor stays where it was set while cells are written;
  // text since then has moved the terminal's on, as it moves the display's.
  if (!place_cursor || !(cursor_set_ || drawn)) return;
  cursor_set_ = false;
  if (cursor_row < facts_.rows && cursor_column < facts_.columns) {
    move_terminal_cursor(cursor_row, cursor_column);
  }
}

uint16_t terminal_video::text_attribute() const {
  return last_attribute_ < 0 ? plain : static_cast<uint16_t>(last_attribute_);
}

void terminal_video::lose_track() {
  // Text went where we cannot follow it: nothing shown is known any more.
  term_row_ = term_column_ = -1;
  pending_wrap_ = false;
  for (auto& row : front_)
    for (front_cell& c : row)
      c.known = false;
  clear_pending_ = true;
}

void terminal_video::follow_line_feed() {
  // Output post-processing makes a line feed a carriage return too.
  term_column_ = 0;
  pending_wrap_ = false;
  if (term_row_ + 1 < facts_.rows) {
    ++term_row_;
    return;
  }
  // At the last row the screen scrolls up; the new row is blank in the
  // current background, or unknown where it comes from past the grid.
  for (int r = 0; r + 1 < shown_rows_; ++r)
    for (int c = 0; c < shown_columns_; ++c)
      front_[r][c] = front_[r + 1][c];
  const bool bottom_shown = shown_rows_ == facts_.rows;
  for (int c = 0; c < shown_columns_; ++c)
    front_[shown_rows_ - 1][c] = {' ', bottom_shown, text_attribute()};
}

void terminal_video::follow_cell(uint8_t character, bool known) {
  if (pending_wrap_) follow_line_feed();
  if (term_row_ < shown_rows_ && term_column_ < shown_columns_) {
    front_[term_row_][term_column_] = {character, known, text_attribute()};
  }
  if (term_column_ + 1 < facts_.columns) {
    ++term_column_;
  } else {
    pending_wrap_ = true;
  }
}

void terminal_video::follow_text(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (term_row_ < 0) {
      lose_track();
      return;
    }
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == '\n') {
      follow_line_feed();
    } else if (b == '\r') {
      term_column_ = 0;
      pending_wrap_ = false;
    } else if (b == '\t') {
      const int next = (term_column_ / 8 + 1) * 8;
      term_column_ = next < facts_.columns ? next : facts_.columns - 1;
      pending_wrap_ = false;
    } else if (b == '\a') {
      // the bell moves nothing
    } else if (b < 0x20 || b == 0x7F) {
      lose_track();
      return;
    } else if (b < 0x80) {
      follow_cell(b, true);
    } else if (b >= 0xC0) {
      follow_cell(' ', false);  // a character of another set: one cell, unknown
    }
    // UTF-8 continuation bytes take no cell of their own.
  }
}

void terminal_video::console_coming(const char* bytes, size_t n) {
  if (emitting_ || !alternate_) return;
  // Someone else's text: first the cells it follows, and the cursor where
  // the display's cursor is, as text on the display appears there.
  present(true);
  hold_stops();
  follow_text(bytes, n);
}

void terminal_video::console_flushing() {
  if (emitting_ || !alternate_) return;
  present(false);
}

void terminal_video::console_flushed() {
  // What the terminal now has: the alternate screen, or the user's again.
  terminal_restore::set_shown(alternate_ && hooks_);
  // Flushed in the middle of our own bytes, the terminal is not yet what
  // the front grid says.
  if (emitting_) return;
  if (alternate_) publish_repaint();
  let_stops_in();
}

void terminal_video::console_line_read(const char* line, size_t stored, size_t length) {
  if (!alternate_ || !facts_.echo) return;
  // The terminal has echoed the line as it was typed: its characters, a
  // control character as ^ and a letter, then the line end.
  for (size_t i = 0; i < stored && term_row_ >= 0; ++i) {
    const auto b = static_cast<uint8_t>(line[i]);
    if (b != '\t' && (b < 0x20 || b == 0x7F)) {
      follow_cell('^', true);
      follow_cell(static_cast<uint8_t>(b ^ 0x40), true);
    } else {
      follow_text(&line[i], 1);
    }
  }
  for (size_t i = stored; i < length && term_row_ >= 0; ++i)
    follow_cell(' ', false);
  follow_text("\n", 1);
  publish_repaint();
}

void terminal_video::publish_repaint() {
  constexpr size_t repaint_size = terminal_restore::repaint_size;
  char* out = terminal_restore::repaint_room();
  size_t n = 0;
  // Room kept for the cursor and attribute at the end.
  constexpr size_t tail_room = 64;
  auto put = [&](const char* text) {
    while (*text != '\0' && n < repaint_size)
      out[n++] = *text++;
  };
  put(clear_sequence);
  int row = 0;
  int column = 0;
  int attribute = plain;
  char sequence[32];
  for (int r = 0; r < shown_rows_; ++r) {
    for (int c = 0; c < shown_columns_; ++c) {
      const front_cell& f = front_[r][c];
      if (!f.known || (f.character == ' ' && f.attribute == plain)) continue;
      if (n + 2 * sizeof sequence + 4 + tail_room > repaint_size) break;
      if (r != row || c != column) {
        std::snprintf(sequence, sizeof sequence, cursor_position_format, r + 1, c + 1);
        put(sequence);
      }
      if (f.attribute != attribute) {
        if (f.attribute == plain) {
          put(SGR_RESET);
        } else {
          sgr_for_attribute(static_cast<uint8_t>(f.attribute), monochrome_, sequence);
          put(sequence);
        }
        attribute = f.attribute;
      }
      char glyph[4] = {};
      glyph_of(f.character, facts_.utf8, glyph);
      put(glyph);
      row = r;
      column = c + 1;
      // Past the last column the terminal's position is its own to name.
      if (column == facts_.columns) row = -1;
    }
  }
  if (term_row_ >= 0) {
    std::snprintf(sequence, sizeof sequence, cursor_position_format, term_row_ + 1,
                  term_column_ + 1);
    put(sequence);
  }
  if (last_attribute_ >= 0 && last_attribute_ != attribute) {
    if (last_attribute_ == plain) {
      put(SGR_RESET);
    } else {
      sgr_for_attribute(static_cast<uint8_t>(last_attribute_), monochrome_, sequence);
      put(sequence);
    }
  }
  terminal_restore::publish_repaint(n);
}

size_t terminal_video::continue_bytes(char* out, size_t room) {
  return terminal_restore::continue_bytes(out, room);
}

void terminal_video::give_back() {
  // The cells still to send would only be lost with the alternate screen.
  for (auto& row : dirty_)
    for (bool& d : row)
      d = false;
  emit(give_back_sequence);
  alternate_ = false;
}

void terminal_video::given_back() {
  // The restore step stays until the bytes that give the screen back are out.
  console_.flush_console();
  console_.watch_console(nullptr);
  terminal_restore::release(*this);
}

void terminal_video::video_release() {
  if (!alternate_) return;
  give_back();
  given_back();
}

void terminal_video::video_last_words(const char* text) {
  last_words_ = text;
}

void terminal_video::give_back_at_exit() {
  if (!alternate_) return;
  give_back();
  // Shown on the alternate screen, the message would be gone with it.
  if (last_words_ != nullptr) emit(last_words_);
  given_back();
}

}  // namespace quireset
