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

}  // namespace quireset
