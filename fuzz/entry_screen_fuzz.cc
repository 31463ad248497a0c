// The entry screen's answer stream, on the screen model, from arbitrary bytes.
//
// The first byte picks the video mode (low four bits) and the display page
// (next three bits); the rest is standard input. The run starts with no
// words. Each run is checked against the same job given on the command line
// with the words the answers stand for, worked out here from the stream by
// the line-input rules: the console output is the prompts followed by what
// the command-line run printed, the files are the same, and the screen is
// left as it was found (or with the panel up when the entry ends the run).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "entry/help_panel.h"
#include "host/memory_host.h"
#include "run/messages.h"
#include "run/run_end.h"
#include "run_fixture.h"
#include "video/screen_model.h"

namespace {

constexpr char input_prompt[] = "\n  > Input filespecs  ?: ";
constexpr char output_prompt[] = "\n  > Output filespecs ?: ";
constexpr char first_option_prompt[] = "\n\n  > Enter an option <ret> ?: ";
constexpr char option_prompt[] = "\n  > Enter an option <ret> ?: ";
constexpr size_t option_sizes[] = {80, 80, 8, 8, 8, 8, 8};
const std::string input_text = "P1 one\r\n\fP2 two\r\n\fP3";

void require(bool ok) {
  if (!ok) std::abort();
}

quireset::screen_cell pattern_cell(int row, int column) {
  return {static_cast<uint8_t>(row * 80 + column), static_cast<uint8_t>(0x20 + row + column)};
}

// The screen model, every cell different, checking the page of each
// operation and counting them.
class checked_screen : public quireset::screen_model {
 public:
  checked_screen(uint8_t mode_, uint8_t page_) : screen_model(mode_, page_) {
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c)
        cells[r][c] = pattern_cell(r, c);
    }
    cursor_row = 11;
    cursor_column = 40;
  }
  void video_get_mode(uint8_t& m, uint8_t& p) override {
    ++mode_reads;
    screen_model::video_get_mode(m, p);
  }
  void video_set_cursor(uint8_t p, uint8_t row, uint8_t column) override {
    ++cell_ops;
    require(p == page && row < rows && column < columns);
    screen_model::video_set_cursor(p, row, column);
  }
  void video_read_cell(uint8_t p, uint8_t& ch, uint8_t& attr) override {
    ++cell_ops;
    require(p == page);
    screen_model::video_read_cell(p, ch, attr);
  }
  void video_write_cell(uint8_t p, uint8_t ch, uint8_t attr, uint16_t count) override {
    ++cell_ops;
    require(p == page && count == 1);
    screen_model::video_write_cell(p, ch, attr, count);
  }
  void video_release() override { ++releases; }
  void video_last_words(const char* text) override { last_words = text; }

  int mode_reads = 0;
  long cell_ops = 0;
  int releases = 0;
  std::string last_words;
};

// Standard input read a line at a time: a line ends at a line feed (a
// carriage return just before it is dropped); a byte 26 or the end of the
// bytes ends input for good. What is kept of a line is cut to the buffer.
struct line_reader {
  const std::string& in;
  size_t at = 0;
  bool ended = false;

  // The line as typed, in full.
  std::string next() {
    std::string line;
    while (!ended) {
      if (at == in.size() || in[at] == '\x1a') {
        if (at < in.size()) ++at;
        ended = true;
        break;
      }
      const char c = in[at++];
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        break;
      }
      line += c;
    }
    return line;
  }
};

// The word a buffer of this size holds after the line is stored in it.
std::string stored(const std::string& line, size_t size) {
  std::string kept = line.substr(0, size - 1);
  return kept.substr(0, std::strlen(kept.c_str()));
}

struct outcome {
  int status = -1;
  std::string console;
  std::map<std::string, std::string> files;
};

outcome run_with(const std::vector<std::string>& words, const std::string& in,
                 quireset::video* screen) {
  quireset::memory_host h;
  h.put("IN.TXT", input_text);
  h.put("in", input_text);
  h.stdin_bytes = in;
  const int status = quireset::testing::run_words(h, words, screen);
  require(status == 0 || status == 1);
  outcome o;
  o.status = h.exit_status;
  o.console = h.console_text;
  for (const std::string& n : h.names())
    o.files[n] = h.get(n);
  return o;
}

// A typed input line ends at its first blank or tab; what follows is not
// part of the name, though a "*" in it is still refused. The same job on
// the command line has the word up to there.
std::string typed_input_word(const std::string& line) {
  return line.substr(0, line.find_first_of(" \t"));
}

// A typed output line keeps its blanks, but the stem of the two sides ends
// at the first blank after the last "/": the same pair on the command line
// comes from the word cut there.
std::string typed_pair_word(const std::string& line) {
  const size_t slash = line.rfind('/');
  const size_t from = slash == std::string::npos ? 0 : slash + 1;
  return line.substr(0, line.find(' ', from));
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The panel as it stands once drawn, over the pattern.
bool panel_is_up(const checked_screen& screen, uint8_t attribute) {
  quireset::entry_buffers rows{};
  quireset::lay_out_help_rows(rows);
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const bool in_panel = r >= 3 && r <= 22 && c >= 2 && c <= 68;
      const quireset::screen_cell want =
          in_panel
              ? quireset::screen_cell{static_cast<uint8_t>(rows.help_rows[r - 3][c - 2]), attribute}
              : pattern_cell(r, c);
      if (!(screen.cells[r][c] == want)) return false;
    }
  }
  return true;
}

bool screen_is_as_found(const checked_screen& screen) {
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      if (!(screen.cells[r][c] == pattern_cell(r, c))) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] & 0x0f;
  const uint8_t page = (data[0] >> 4) & 0x07;
  const std::string in(reinterpret_cast<const char*>(data + 1), size - 1);

  checked_screen screen(mode, page);
  const outcome got = run_with({}, in, &screen);
  require(screen.mode_reads == 1);

  if (mode != 2 && mode != 3 && mode != 7) {
    // Nothing drawn, nothing asked: the run goes on with no words.
    require(screen.cell_ops == 0 && screen_is_as_found(screen));
    const outcome plain = run_with({}, in, nullptr);
    require(got.status == plain.status && got.console == plain.console);
    require(got.files == plain.files);
    return 0;
  }

  const uint8_t attribute = mode == 3 ? 0x17 : 0x07;
  line_reader lines{in};
  std::string prompts = input_prompt;
  const std::string input_line = lines.next();
  const std::string input = stored(input_line, quireset::name_size);
  const char* ends_entry = nullptr;
  if (input_line.size() >= static_cast<size_t>(quireset::name_size)) {
    ends_entry = quireset::msg::filespec_too_long;
  } else if (input.empty()) {
    ends_entry = quireset::msg::no_input_filespec;
  }
  std::vector<std::string> words{typed_input_word(input)};
  // A "*" behind the blank that ends the typed name: refused, with the name
  // as it stands before the blank, which no command-line word gives.
  const bool hidden_wildcard =
      words[0].find('*') == std::string::npos && input.find('*') != std::string::npos;
  if (ends_entry == nullptr) {
    prompts += output_prompt;
    const std::string output_line = lines.next();
    if (output_line.size() >= static_cast<size_t>(quireset::name_size)) {
      ends_entry = quireset::msg::filespec_too_long;
    }
    words.push_back(stored(output_line, quireset::name_size));
  }
  if (ends_entry != nullptr) {
    // The run ends with the panel up and the message as the last words.
    require(got.status == 1 && got.console == prompts + ends_entry);
    require(screen.last_words == ends_entry && screen.releases == 0);
    require(panel_is_up(screen, attribute));
    return 0;
  }
  for (size_t n = 0; n < 7; ++n) {
    prompts += n == 0 ? first_option_prompt : option_prompt;
    const std::string option = stored(lines.next(), option_sizes[n]);
    if (option.empty() || option[0] == 'E' || option[0] == 'e') break;
    words.push_back(option);
  }

  // Put back cell for cell, the cursor on the last one written.
  require(screen.releases == 1 && screen_is_as_found(screen));
  require(screen.cursor_row == 24 && screen.cursor_column == 79);

  if (hidden_wildcard) {
    require(got.status == 1);
    require(got.console == prompts + quireset::msg::input_wildcard + words[0] + "\n");
    return 0;
  }
  // Two-sided when an option word is /B; the output line is then the
  // name of the pair, unless it is an option itself.
  auto is_b = [](const std::string& w) {
    return w.size() > 1 && w[0] == '/' && (w[1] == 'B' || w[1] == 'b');
  };
  bool two_sided = false;
  for (size_t n = 2; n < words.size(); ++n)
    two_sided = two_sided || is_b(words[n]);
  if (words.size() > 1 && (words[1][0] == '/' && words[1].find('/', 1) == std::string::npos)) {
    two_sided = two_sided || is_b(words[1]);
  } else if (words.size() > 1 && two_sided && words[1].find('*') == std::string::npos) {
    // A "*" anywhere in the typed line is refused, behind the blank too: the
    // whole line as a command-line word is refused the same way.
    words[1] = typed_pair_word(words[1]);
  }

  // What the answers left unread is there for the console device.
  const outcome typed = run_with(words, in.substr(lines.at), nullptr);
  require(got.status == typed.status);
  require(starts_with(got.console, prompts) && got.console.substr(prompts.size()) == typed.console);
  require(got.files == typed.files);
  return 0;
}
