// The entry screen's display on a real terminal.
//
// A terminal's cells cannot be read back, so this side keeps a screen_model
// for reads and mirrors every written cell onto the terminal with ECMA-48 /
// xterm control sequences. The user's own screen is kept by the terminal:
// the alternate screen is entered before the first cell is drawn and left
// when the entry screen releases the display, so what was there before
// comes back. Every way out of the process while the alternate screen is up
// (exit, SIGINT, SIGTERM, SIGHUP, SIGQUIT) leaves it, resets the attributes
// and shows the cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "video/screen_model.h"

namespace quireset {

// What the program knows about its standard output.
struct terminal_facts {
  bool is_terminal;
  int rows;
  int columns;
  int colours;    // from the terminal description; -1 when there is none
  bool dumb;      // TERM unset, empty, or a terminal without addressing
  bool no_color;  // NO_COLOR set to a non-empty value
  bool utf8;      // the locale's character set is UTF-8
};

// Looks at standard output, the environment and the terminal description.
terminal_facts probe_terminal();

// The number of colours in the compiled terminal description for this TERM,
// -1 when none is found, 0 when it names none.
int terminfo_colours(const char* term);

// The mode an 80-column program sees: 3 (colour) or 7 (monochrome) on a
// terminal at least 80 columns wide, 1 on a narrower one, and a mode no
// text program accepts when there is no terminal.
constexpr uint8_t no_text_mode = 0xFF;
uint8_t video_mode_for(const terminal_facts& t);

class terminal_video : public screen_model {
 public:
  // Cell output goes through the host's console so that it stays in order
  // with the prompts. Without facts the terminal is probed on the first
  // video_get_mode and the process-wide exit and signal hooks are set while
  // the alternate screen is up; with facts (tests) nothing outside the host
  // is touched.
  explicit terminal_video(host& console, const terminal_facts* facts = nullptr);
  ~terminal_video() override;

  void video_get_mode(uint8_t& mode, uint8_t& page) override;
  void video_set_cursor(uint8_t page, uint8_t row, uint8_t column) override;
  void video_release() override;
  void video_last_words(const char* text) override;

  // The process is ending with the alternate screen up: leaves it and shows
  // the last words again on the user's own screen. Does nothing otherwise.
  void give_back_at_exit();

  bool alternate_screen_up() const { return alternate_; }

 protected:
  void cell_written(int row, int column) override;

 private:
  void enter_alternate_screen();
  void move_terminal_cursor(int row, int column);
  void put_attribute(uint8_t attribute);
  void emit(const char* text);

  host& console_;
  terminal_facts facts_{};
  bool probed_ = false;
  bool hooks_ = false;  // process-wide hooks wanted (real terminal)
  bool alternate_ = false;
  bool monochrome_ = false;
  int term_row_ = -1;  // where the terminal's cursor is, when known
  int term_column_ = -1;
  int last_attribute_ = -1;    // the attribute the terminal draws in, when known
  uint64_t console_mark_ = 0;  // console_written() after our last sequence
  const char* last_words_ = nullptr;
};

// The SGR sequence for a PC display attribute, NUL-terminated in out (at
// least 24 bytes); monochrome attributes become underline, reverse, hidden.
void sgr_for_attribute(uint8_t attribute, bool monochrome, char* out);

}  // namespace quireset
