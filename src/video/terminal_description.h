// What the program knows about the terminal on its standard output: its
// size, the colours its description names, the locale's character set,
// and the video mode an 80-column program sees on it.
#pragma once

#include <cstdint>

namespace quireset {

// What the program knows about its standard output.
struct terminal_facts {
  bool is_terminal;
  int rows;
  int columns;
  int colours;    // from the terminal description; -1 when there is none
  bool dumb;      // TERM unset, empty, dumb, or a description without cursor addressing
  bool no_color;  // NO_COLOR set to a non-empty value
  bool utf8;      // the locale's character set is UTF-8
  bool echo;      // standard input is a terminal that echoes the lines typed
};

// Looks at standard output, the environment and the terminal description.
terminal_facts probe_terminal();

// The number of colours in the compiled terminal description for this TERM,
// -1 when none is found, 0 when it names none.
int terminfo_colours(const char* term);

// The mode an 80-column program sees: 3 (colour) or 7 (monochrome) on a
// terminal at least 80 columns wide, 1 on a narrower one, and a mode no
// text program accepts when there is no terminal, or one that cannot
// place the cursor.
constexpr uint8_t no_text_mode = 0xFF;
constexpr uint8_t no_cursor_mode = 0xFE;
uint8_t video_mode_for(const terminal_facts& t);

}  // namespace quireset
