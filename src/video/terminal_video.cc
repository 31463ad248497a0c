#include "video/terminal_video.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "video/cp437.h"

namespace quireset {

namespace {

// Leave the display as the user had it: SGR 0 resets every attribute,
// DECTCEM (?25h) shows the cursor, and ?1049l leaves the alternate screen
// and puts back the cursor saved when it was entered.
constexpr char give_back_sequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// ?1049h saves the cursor and switches to a cleared alternate screen.
constexpr char enter_sequence[] = "\x1b[?1049h";

constexpr int hooked_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int hooked_count = sizeof hooked_signals / sizeof hooked_signals[0];

// The terminal whose alternate screen is up, for the exit and signal hooks.
terminal_video* active_terminal = nullptr;
struct sigaction saved_actions[hooked_count];
bool hooked[hooked_count];
bool exit_hook_set = false;

extern "C" void give_back_on_signal(int signal_number) {
  // Only async-signal-safe calls: the fixed sequence, then the signal again
  // with its old action back, so that the process ends as it would have.
  ssize_t ignored = ::write(STDOUT_FILENO, give_back_sequence, sizeof give_back_sequence - 1);
  (void)ignored;
  for (int i = 0; i < hooked_count; ++i) {
    if (hooked_signals[i] == signal_number && hooked[i]) {
      sigaction(signal_number, &saved_actions[i], nullptr);
    }
  }
  ::raise(signal_number);
}

extern "C" void give_back_on_exit() {
  if (active_terminal != nullptr) active_terminal->give_back_at_exit();
}

void set_hooks() {
  if (!exit_hook_set) {
    std::atexit(give_back_on_exit);
    exit_hook_set = true;
  }
  for (int i = 0; i < hooked_count; ++i) {
    struct sigaction old {};
    if (sigaction(hooked_signals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
      hooked[i] = false;  // a signal the user's shell has us ignore stays ignored
      continue;
    }
    struct sigaction ours {};
    ours.sa_handler = give_back_on_signal;
    sigemptyset(&ours.sa_mask);
    hooked[i] = sigaction(hooked_signals[i], &ours, &saved_actions[i]) == 0;
  }
}

void clear_hooks() {
  for (int i = 0; i < hooked_count; ++i) {
    if (hooked[i]) sigaction(hooked_signals[i], &saved_actions[i], nullptr);
    hooked[i] = false;
  }
}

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
  if (active_terminal == this) {
    clear_hooks();
    active_terminal = nullptr;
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

void terminal_video::emit(const char* text) {
  console_.console(text);
  console_mark_ = console_.console_written();
}

void terminal_video::enter_alternate_screen() {
  if (hooks_) {
    active_terminal = this;
    set_hooks();
  }
  emit(enter_sequence);
  alternate_ = true;
  term_row_ = term_column_ = -1;
  last_attribute_ = -1;
}

void terminal_video::move_terminal_cursor(int row, int column) {
  // Prompts and echoed answers have moved the terminal's cursor since our
  // last sequence: where it is now is no longer known.
  if (console_.console_written() != console_mark_) term_row_ = term_column_ = -1;
  if (row == term_row_ && column == term_column_) return;
  char sequence[32];
  std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, column + 1);  // CUP
  emit(sequence);
  term_row_ = row;
  term_column_ = column;
}

void terminal_video::put_attribute(uint8_t attribute) {
  if (attribute == last_attribute_) return;
  char sequence[24];
  sgr_for_attribute(attribute, monochrome_, sequence);
  emit(sequence);
  last_attribute_ = attribute;
}

void terminal_video::video_set_cursor(uint8_t page_, uint8_t row, uint8_t column) {
  screen_model::video_set_cursor(page_, row, column);
  // Before the alternate screen is up the user's screen is not touched: its
  // cursor is what the alternate screen saves and gives back.
  if (!alternate_) return;
  if (row < facts_.rows && column < facts_.columns) {
    move_terminal_cursor(row, column);
  } else {
    term_row_ = term_column_ = -1;
  }
}

void terminal_video::cell_written(int row, int column) {
  if (!alternate_) enter_alternate_screen();
  // Rows and columns past the terminal's are clipped, not folded back.
  if (row >= facts_.rows || column >= facts_.columns) return;
  move_terminal_cursor(row, column);
  const screen_cell& c = cells[row][column];
  put_attribute(c.attribute);
  char glyph[4] = {};
  if (facts_.utf8) {
    cp437_to_utf8(c.character, glyph);
  } else {
    glyph[0] = cp437_to_ascii(c.character);
  }
  emit(glyph);
  // After the last column the terminal waits to wrap: its position is then
  // no longer one we can name.
  if (column + 1 < facts_.columns) {
    term_column_ = column + 1;
  } else {
    term_row_ = term_column_ = -1;
  }
}

void terminal_video::video_release() {
  if (!alternate_) return;
  emit(give_back_sequence);
  alternate_ = false;
  if (active_terminal == this) {
    clear_hooks();
    active_terminal = nullptr;
  }
}

void terminal_video::video_last_words(const char* text) {
  last_words_ = text;
}

void terminal_video::give_back_at_exit() {
  if (!alternate_) return;
  emit(give_back_sequence);
  // Shown on the alternate screen, the message would be gone with it.
  if (last_words_ != nullptr) emit(last_words_);
  console_.flush_console();
  alternate_ = false;
  if (active_terminal == this) {
    clear_hooks();
    active_terminal = nullptr;
  }
}

}  // namespace quireset
