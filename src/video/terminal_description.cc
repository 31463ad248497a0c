#include "video/terminal_description.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace quireset {

namespace {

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

// What a compiled description says: its colours (0 when it names none)
// and whether it can place the cursor (cursor_address); false when there
// is no readable description at the path.
struct description {
  int colours;
  bool addressing;
};

bool read_description(const char* path, description& d) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t data[4096];
  ssize_t got = ::read(fd, data, sizeof data);
  ::close(fd);
  if (got < 12) return false;
  auto short_at = [&](size_t at) -> int {
    return static_cast<int16_t>(static_cast<uint16_t>(data[at] | (data[at + 1] << 8)));
  };
  // Legacy format (magic 0432) has 16-bit numbers, the extended one (01036)
  // 32-bit numbers.
  const int magic = short_at(0);
  const size_t number_size = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
  if (number_size == 0) return false;
  const int names_size = short_at(2);
  const int bool_count = short_at(4);
  const int number_count = short_at(6);
  const int string_count = short_at(8);
  if (names_size < 0 || bool_count < 0 || number_count < 0) return false;
  size_t numbers = 12 + static_cast<size_t>(names_size) + static_cast<size_t>(bool_count);
  numbers += numbers & 1;  // numbers begin on an even byte
  d = {0, false};
  constexpr int max_colors = 13;  // index of the colour count among the numbers
  const size_t colours_at = numbers + max_colors * number_size;
  if (number_count > max_colors && colours_at + number_size <= static_cast<size_t>(got)) {
    int32_t value = short_at(colours_at);
    if (number_size == 4) {
      value = static_cast<int32_t>(static_cast<uint32_t>(data[colours_at]) |
                                   (data[colours_at + 1] << 8) | (data[colours_at + 2] << 16) |
                                   (static_cast<uint32_t>(data[colours_at + 3]) << 24));
    }
    d.colours = value < 0 ? 0 : value;
  }
  // The string offsets follow the numbers; absent (-1) or cancelled (-2)
  // is no capability.
  constexpr int cursor_address = 10;  // index of cup among the strings
  const size_t cup_at =
      numbers + static_cast<size_t>(number_count) * number_size + cursor_address * 2;
  d.addressing = string_count > cursor_address && cup_at + 2 <= static_cast<size_t>(got) &&
                 short_at(cup_at) >= 0;
  return true;
}

bool description_in(const char* dir, size_t dir_length, const char* term, description& d) {
  if (dir_length == 0) return false;
  char path[1024];
  const size_t term_length = std::strlen(term);
  if (dir_length + term_length + 8 > sizeof path) return false;
  // Entries sit under their first letter, or its hex code on some systems.
  const char* subdirs[2] = {nullptr, nullptr};
  char letter[2] = {term[0], '\0'};
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  subdirs[0] = letter;
  subdirs[1] = hex;
  for (const char* sub : subdirs) {
    std::snprintf(path, sizeof path, "%.*s/%s/%s", static_cast<int>(dir_length), dir, sub, term);
    if (read_description(path, d)) return true;
  }
  return false;
}

// The compiled description for this TERM, where the system keeps them;
// false when none is found.
bool find_description(const char* term, description& d) {
  if (term == nullptr || *term == '\0' || std::strchr(term, '/') != nullptr) return false;
  if (const char* dir = std::getenv("TERMINFO")) {
    if (description_in(dir, std::strlen(dir), term, d)) return true;
  }
  if (const char* home = std::getenv("HOME")) {
    char dir[1024];
    std::snprintf(dir, sizeof dir, "%s/.terminfo", home);
    if (description_in(dir, std::strlen(dir), term, d)) return true;
  }
  if (const char* dirs = std::getenv("TERMINFO_DIRS")) {
    for (const char* p = dirs;;) {
      const char* end = std::strchr(p, ':');
      const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
      if (description_in(p, length, term, d)) return true;
      if (end == nullptr) break;
      p = end + 1;
    }
  }
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    if (description_in(dir, std::strlen(dir), term, d)) return true;
  }
  return false;
}

}  // namespace

int terminfo_colours(const char* term) {
  description d{};
  return find_description(term, d) ? d.colours : -1;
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
  t.colours = -1;
  description d{};
  if (!t.dumb && find_description(term, d)) {
    t.colours = d.colours;
    // A description that cannot place the cursor is a dumb terminal too:
    // an editor's shell, a serial console.
    t.dumb = !d.addressing;
  }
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
  // Without cursor addressing there is no panel to draw.
  if (t.dumb) return no_cursor_mode;
  if (t.columns < 80) return 1;
  // A terminal description without colours counts as monochrome; with no
  // description at all, colour is the likelier guess.
  if (t.no_color || (t.colours >= 0 && t.colours < 8)) return 7;
  return 3;
}

}  // namespace quireset
