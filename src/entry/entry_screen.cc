/*
 * Asks for a job's words on the console below a help panel drawn over the text screen, and stores
 * the answers where command-line words would stand. The display's mode is checked first, so one it
 * cannot use is left undrawn. Then each cell is saved before it is painted, the answers are read,
 * and the saved cells go back. The job is left pointing into the entry buffers, which must last as
 * long as it reads them; help_rows must be set beforehand.
 */
#include "entry/entry_screen.h"

#include "run/hint.h"
#include "run/messages.h"
#include "run/run_end.h"
#include "video/terminal_video.h"

namespace quireset {

namespace {

// Counted from 0, both ends included: 22 - 3 + 1 = 20 rows and 68 - 2 + 1 = 67 columns, the size
// of the panel's text, so the two change together.
constexpr int panel_top = 3;
constexpr int panel_bottom = 22;
constexpr int panel_left = 2;
constexpr int panel_right = 68;
constexpr int prompt_row = 23;

bool accepted_mode(uint8_t mode) {
  return mode == 2 || mode == 3 || mode == 7;
}

bool in_panel(int row, int column) {
  return row >= panel_top && row <= panel_bottom && column >= panel_left && column <= panel_right;
}

// The panel stays up: a display that has to give the screen back at
// exit is told what the user must still be able to read.
[[noreturn]] void fail_with_panel_up(run_context& r, const char* message) {
  r.screen->video_last_words(message);
  fail_run(r, message);
}

void read_filespec(run_context& r, char* answer, const char* whose) {
  const size_t length = r.sys->read_console_line(answer, name_size);
  // The length is the whole typed line's, so a name with no room left for its NUL is refused here,
  // not used cut.
  if (length >= static_cast<size_t>(name_size)) {
    r.screen->video_last_words(msg::filespec_too_long);
    fail_name_too_long(r, whose, length);
  }
}

void save_and_draw(video& v, entry_buffers& e) {
  for (int row = 0; row < screen_rows; ++row) {
    for (int column = 0; column < screen_columns; ++column) {
      // Two bytes a cell, character then attribute: at 80 columns, row 3, column 2 starts at 2 *
      // (80 * 3 + 2) = 484. restore counts the same way.
      uint8_t* saved = &e.screen_save[2 * (screen_columns * row + column)];
      v.video_set_cursor(e.video_page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
      v.video_read_cell(e.video_page, saved[0], saved[1]);
      if (in_panel(row, column)) {
        const char character = e.help_rows[row - panel_top][column - panel_left];
        v.video_write_cell(e.video_page, static_cast<uint8_t>(character), e.box_attr, 1);
      }
    }
  }
}

// Puts back every cell, not just the panel's, since prompts and typed answers land outside it.
void restore(video& v, const entry_buffers& e) {
  for (int row = 0; row < screen_rows; ++row) {
    for (int column = 0; column < screen_columns; ++column) {
      const uint8_t* saved = &e.screen_save[2 * (screen_columns * row + column)];
      v.video_set_cursor(e.video_page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
      v.video_write_cell(e.video_page, saved[0], saved[1], 1);
    }
  }
}

void enter_options(run_context& r, job& j, entry_buffers& e) {
  struct answer {
    char* text;
    size_t size;
  };
  const answer answers[option_answer_count] = {
      {e.option_answer_1, sizeof e.option_answer_1}, {e.option_answer_2, sizeof e.option_answer_2},
      {e.option_answer_3, sizeof e.option_answer_3}, {e.option_answer_4, sizeof e.option_answer_4},
      {e.option_answer_5, sizeof e.option_answer_5}, {e.option_answer_6, sizeof e.option_answer_6},
      {e.option_answer_7, sizeof e.option_answer_7},
  };
  for (int n = 1; n <= option_answer_count; ++n) {
    const answer& a = answers[n - 1];
    r.sys->console(n == 1 ? msg::prompt_first_option : msg::prompt_option);
    // An over-long option is cut to its buffer; the rest of its line is gone.
    r.sys->read_console_line(a.text, a.size);
    // The ending answer gets an entry too, blanked and uncounted: /B, /D, then E fill entries 3 to
    // 5, and entered_count stops at 4.
    j.argument_list[2 + n] = a.text;
    const char first = a.text[0];
    if (first == '\0' || first == 'E' || first == 'e') {
      a.text[0] = '\0';
      return;
    }
    ++e.entered_count;
  }
}

// No panel: the text is read from standard input. When that is the
// keyboard, the user is told so before anything waits for it.
void hint_no_panel(run_context& r, bool no_display, uint8_t video_mode) {
  if (!r.sys->console_from_terminal()) return;
  const char* why = "standard output is not a terminal";
  // Without a display the first reason stands and video_mode is not consulted, as it was never
  // read from one.
  if (!no_display && video_mode == no_cursor_mode) {
    why = "the terminal cannot place the cursor";
  } else if (!no_display && video_mode <= 1) {
    why = "the terminal is narrower than 80 columns";
  } else if (!no_display && video_mode != no_text_mode) {
    why = "the display is in no 80-column text mode";
  }
  hint(r, "no panel: %s", why);
  hint(r, "reading the text from the keyboard; end it with Ctrl-D on a new line");
}

}  // namespace

void entry_screen(run_context& r, job& j, entry_buffers& e) {
  if (r.screen == nullptr) return hint_no_panel(r, true, e.video_mode);
  video& v = *r.screen;
  v.video_get_mode(e.video_mode, e.video_page);
  if (!accepted_mode(e.video_mode)) return hint_no_panel(r, false, e.video_mode);
  e.box_attr = e.video_mode == 3 ? 0x17 : 0x07;

  save_and_draw(v, e);
  v.video_set_cursor(e.video_page, prompt_row, 0);

  r.sys->console(msg::prompt_input);
  read_filespec(r, e.input_answer, "the input's name");
  if (e.input_answer[0] == '\0') fail_with_panel_up(r, msg::no_input_filespec);
  e.entered_count = 1;
  j.input_arg = e.input_answer;

  r.sys->console(msg::prompt_output);
  j.second_arg = e.output_answer;
  read_filespec(r, e.output_answer, "the output's name");
  e.entered_count = 2;

  enter_options(r, j, e);
  // The typed words follow entry 0 as the command line's would have.
  j.argument_count += e.entered_count;

  restore(v, e);
  v.video_release();
}

}  // namespace quireset
