#include "video/terminal_video.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <termios.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "host/signals.h"
#include "video/cp437.h"

namespace quireset {

namespace {

// The control sequences sent, ECMA-48 and the xterm private modes.
#define CSI "\x1b["
// SGR 0: every attribute back to the terminal's default.
#define SGR_RESET CSI "0m"
// DECTCEM set: the cursor is shown.
#define SHOW_CURSOR CSI "?25h"
// xterm mode 1049 set: save the cursor, switch to the alternate screen and
// clear it.
#define ENTER_ALTERNATE CSI "?1049h"
// xterm mode 1049 reset: back to the normal screen, the cursor saved on
// entering put back.
#define LEAVE_ALTERNATE CSI "?1049l"
// CUP with no numbers: the cursor to the top left; then ED 2: the whole
// screen erased (in the current background, hence after SGR 0).
#define CLEAR_SCREEN CSI "H" CSI "2J"
// CUP row;column, both counted from 1.
constexpr char cursor_position_format[] = CSI "%d;%dH";

// Leave the display as the user had it.
constexpr char give_back_sequence[] = SGR_RESET SHOW_CURSOR LEAVE_ALTERNATE;
constexpr char enter_sequence[] = ENTER_ALTERNATE;
constexpr char clear_sequence[] = SGR_RESET CLEAR_SCREEN;

// The terminal whose alternate screen is up, for the exit path.
terminal_video* active_terminal = nullptr;

// What the handlers know, kept up to date by the main flow.
volatile sig_atomic_t screen_shown = 0;       // the alternate screen is on the terminal
volatile sig_atomic_t screen_given_back = 0;  // left for a stop; back on the continue
// The repaint of what the terminal shows, built by the main flow in one
// buffer while the handlers may read the other.
constexpr size_t repaint_size = 256 * 1024;
char repaint_bytes[2][repaint_size];
size_t repaint_length[2];
volatile sig_atomic_t repaint_current = 0;

void write_all(const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
}

void give_back_now() {
  write_all(give_back_sequence, sizeof give_back_sequence - 1);
}

// Enters the alternate screen again after a stop and paints what it showed.
void repaint_now() {
  if (!screen_shown) return;
  // Continued in the background (bg): the terminal is the shell's. The
  // repaint waits for the continue that comes with fg.
  const pid_t owner = ::tcgetpgrp(STDOUT_FILENO);
  if (owner >= 0 && owner != ::getpgrp()) return;
  if (screen_given_back) write_all(enter_sequence, sizeof enter_sequence - 1);
  const int at = repaint_current;
  write_all(repaint_bytes[at], repaint_length[at]);
  screen_given_back = 0;
}

// The screen's restore step: only async-signal-safe calls, the fixed
// sequence and the repaint prepared in advance.
void screen_on_signal(signals::moment when) {
  switch (when) {
    case signals::moment::ending:
      if (screen_shown && !screen_given_back) give_back_now();
      break;
    case signals::moment::stopping:
      if (screen_shown && !screen_given_back) {
        give_back_now();
        screen_given_back = 1;
      }
      break;
    case signals::moment::continuing:
      repaint_now();
      break;
  }
}

void screen_at_exit() {
  if (active_terminal != nullptr) active_terminal->give_back_at_exit();
}

constexpr signals::restore_step screen_step{screen_on_signal, screen_at_exit};

bool names_utf8(const char* locale) {
  // "en_US.UTF-8", "C.utf8" and the like, in any case.
  for (const char* p = locale; *p != '\0'; ++p) {
    if ((p[0] | 0x20) == 'u' && (p[1] | 0x20) == 't' && (p[2] | 0x20) == 'f') {
      const char* q = p + 3;
      if (*q == '-') ++q;
      if (*q == '8') return true;
    }
  }
  return false;
}

bool dumb_terminal(const char* term) {
  return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0 ||
         std::strcmp(term, "unknown") == 0;
}

int read_colours(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint8_t data[4096];
  ssize_t got = ::read(fd, data, sizeof data);
  ::close(fd);
  if (got < 12) return -1;
  auto short_at = [&](size_t at) -> int {
    return static_cast<int16_t>(static_cast<uint16_t>(data[at] | (data[at + 1] << 8)));
  };
  // Legacy format (magic 0432) has 16-bit numbers, the extended one (01036)
  // 32-bit numbers.
  const int magic = short_at(0);
  const size_t number_size = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
  if (number_size == 0) return -1;
  const int names_size = short_at(2);
  const int bool_count = short_at(4);
  const int number_count = short_at(6);
  constexpr int max_colors = 13;  // index of the colour count among the numbers
  if (names_size < 0 || bool_count < 0 || number_count <= max_colors) return 0;
  size_t at = 12 + static_cast<size_t>(names_size) + static_cast<size_t>(bool_count);
  at += at & 1;  // numbers begin on an even byte
  at += max_colors * number_size;
  if (at + number_size > static_cast<size_t>(got)) return -1;
  int32_t value = short_at(at);
  if (number_size == 4) {
    value =
        static_cast<int32_t>(static_cast<uint32_t>(data[at]) | (data[at + 1] << 8) |
                             (data[at + 2] << 16) | (static_cast<uint32_t>(data[at + 3]) << 24));
  }
  return value < 0 ? 0 : value;
}

int colours_in(const char* dir, size_t dir_length, const char* term) {
  if (dir_length == 0) return -1;
  char path[1024];
  const size_t term_length = std::strlen(term);
  if (dir_length + term_length + 8 > sizeof path) return -1;
  // Entries sit under their first letter, or its hex code on some systems.
  const char* subdirs[2] = {nullptr, nullptr};
  char letter[2] = {term[0], '\0'};
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  subdirs[0] = letter;
  subdirs[1] = hex;
  for (const char* sub : subdirs) {
    std::snprintf(path, sizeof path, "%.*s/%s/%s", static_cast<int>(dir_length), dir, sub, term);
    int colours = read_colours(path);
    if (colours >= 0) return colours;
  }
  return -1;
}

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

int terminfo_colours(const char* term) {
  if (term == nullptr || *term == '\0' || std::strchr(term, '/') != nullptr) return -1;
  int colours = -1;
  if (const char* dir = std::getenv("TERMINFO")) colours = colours_in(dir, std::strlen(dir), term);
  if (colours >= 0) return colours;
  if (const char* home = std::getenv("HOME")) {
    char dir[1024];
    std::snprintf(dir, sizeof dir, "%s/.terminfo", home);
    colours = colours_in(dir, std::strlen(dir), term);
    if (colours >= 0) return colours;
  }
  if (const char* dirs = std::getenv("TERMINFO_DIRS")) {
    for (const char* p = dirs;;) {
      const char* end = std::strchr(p, ':');
      const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
      colours = colours_in(p, length, term);
      if (colours >= 0 || end == nullptr) break;
      p = end + 1;
    }
    if (colours >= 0) return colours;
  }
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    colours = colours_in(dir, std::strlen(dir), term);
    if (colours >= 0) return colours;
  }
  return -1;
}

terminal_facts probe_terminal() {
  terminal_facts t{};
  t.is_terminal = ::isatty(STDOUT_FILENO) == 1;
  t.rows = 24;
  t.columns = 80;
  struct winsize size {};
  if (t.is_terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_row > 0) {
    t.rows = size.ws_row;
    t.columns = size.ws_col;
  }
  const char* term = std::getenv("TERM");
  t.dumb = dumb_terminal(term);
  t.colours = t.dumb ? -1 : terminfo_colours(term);
  const char* no_color = std::getenv("NO_COLOR");
  t.no_color = no_color != nullptr && *no_color != '\0';
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = std::getenv(name);
    if (locale != nullptr && *locale != '\0') break;
  }
  t.utf8 = locale != nullptr && names_utf8(locale);
  struct termios modes {};
  t.echo = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &modes) == 0 &&
           (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ICANON) != 0;
  return t;
}

uint8_t video_mode_for(const terminal_facts& t) {
  if (!t.is_terminal) return no_text_mode;
  if (t.columns < 80) return 1;
  // A terminal description without colours counts as monochrome; with no
  // description at all, colour is the likelier guess.
  if (t.dumb || t.no_color || (t.colours >= 0 && t.colours < 8)) return 7;
  return 3;
}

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
  if (active_terminal == this) {
    signals::set_restore(signals::place::screen, nullptr);
    active_terminal = nullptr;
    screen_shown = 0;
  }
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
  if (hooks_) {
    active_terminal = this;
    signals::set_restore(signals::place::screen, &screen_step);
  }
  console_.watch_console(this);
  alternate_ = true;
  emit(enter_sequence);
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
  screen_shown = alternate_ && hooks_ ? 1 : 0;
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
  const int at = 1 - repaint_current;
  char* out = repaint_bytes[at];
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
  repaint_length[at] = n;
  repaint_current = at;
}

size_t terminal_video::continue_bytes(char* out, size_t room) {
  const int at = repaint_current;
  size_t n = 0;
  for (size_t i = 0; i + 1 < sizeof enter_sequence && n < room; ++i)
    out[n++] = enter_sequence[i];
  for (size_t i = 0; i < repaint_length[at] && n < room; ++i)
    out[n++] = repaint_bytes[at][i];
  return n;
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
  if (active_terminal == this) {
    signals::set_restore(signals::place::screen, nullptr);
    active_terminal = nullptr;
  }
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
