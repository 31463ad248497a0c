/*
 * Builds the framed help panel at compile time from a table of inner texts, and hands its rows to
 * the entry buffers, from which the entry screen draws them. lay_out_help_rows therefore has to
 * run before that screen is shown.
 */
#include "entry/help_panel.h"

namespace quireset {

namespace {

// Code page 437, double-line frame pieces.
constexpr char top_left = '\xC9';
constexpr char top_right = '\xBB';
constexpr char bottom_left = '\xC8';
constexpr char bottom_right = '\xBC';
constexpr char horizontal = '\xCD';
constexpr char vertical = '\xBA';

// The 64 inner characters of each row; nullptr is a horizontal line.
constexpr const char* inner_rows[help_row_count] = {
    nullptr,
    "     Q U I R E S E T         `The computerized paper collator'  ",
    nullptr,
    "                                                                ",
    " > input  filespec - user  input  file to  be  shuffled         ",
    " > output filespec - name of file to save shuffled output       ",
    "                                                                ",
    " > Options ?:                                                   ",
    "    /B     - two sided printing,default single sided printing   ",
    "    /L=nn  - page  length  ( 1 - 99 ), default  =  0 lines      ",
    "    /N     - output text for a non collating type printer       ",
    "    /C     - output text for a collating type printer           ",
    "    /D     - double space output,  default  =  single  space    ",
    "    /F     - sheet feeder in use,  default  =  not in use       ",
    "                                                                ",
    "   - Depress <return> to exit -                                 ",
    "                                                                ",
    nullptr,
    "   pages in the order the sheets are wanted   quireset  V1.0    ",
    nullptr,
};

// Wraps the array because a function cannot return a bare one.
struct panel {
  char rows[help_row_count][help_row_size];
};

constexpr panel build_panel() {
  panel p{};
  for (int r = 0; r < help_row_count; ++r) {
    char* row = p.rows[r];
    const bool first = r == 0;
    const bool last = r == help_row_count - 1;
    // Columns: 0 blank, 1 frame, 2 to 65 text, 66 frame, 67 the NUL. Corners go to rows 0 and 19
    // only; the inner lines, rows 2 and 17, keep vertical ends.
    row[0] = ' ';
    row[1] = first ? top_left : last ? bottom_left : vertical;
    // Each text must have exactly 64 characters: one short puts its NUL into the row, a shorter
    // one stops the compile, and a longer one is cut.
    for (int i = 0; i < 64; ++i)
      row[2 + i] = inner_rows[r] ? inner_rows[r][i] : horizontal;
    row[66] = first ? top_right : last ? bottom_right : vertical;
    row[67] = '\0';
  }
  return p;
}

constexpr panel the_panel = build_panel();

}  // namespace

const char (&help_box)[help_row_count][help_row_size] = the_panel.rows;

// Stores pointers, not copies; the rows are static, so they stay valid throughout the run.
void lay_out_help_rows(entry_buffers& e) {
  for (int k = 0; k < help_row_count; ++k)
    e.help_rows[k] = help_box[k];
}

}  // namespace quireset
