#include "entry/entry_screen.h"

#include "run/hint.h"
#include "run/messages.h"
#include "run/run_end.h"
#include "video/terminal_video.h"

namespace quireset {

namespace {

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
[[noreturn]] void fail_with_panel_up(run_state& s, const char* message) {
  s.screen->video_last_words(message);
  fail_run(s, message);
}

void read_filespec(run_state& s, char* answer, const char* whose) {
  const size_t length = s.sys->read_console_line(answer, name_size);
  if (length >= static_cast<size_t>(name_size)) {
    s.screen->video_last_words(msg::filespec_too_long);
    fail_name_too_long(s, whose, length);
  }
}

void save_and_draw(run_state& s) {
  video& v = *s.screen;
  for (int row = 0; row < screen_rows; ++row) {
    for (int column = 0; column < screen_columns; ++column) {
      uint8_t* saved = &s.screen_save[2 * (screen_columns * row + column)];
      v.video_set_cursor(s.video_page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
      v.video_read_cell(s.video_page, saved[0], saved[1]);
      if (in_panel(row, column)) {
        const char character = s.help_rows[row - panel_top][column - panel_left];
        v.video_write_cell(s.video_page, static_cast<uint8_t>(character), s.box_attr, 1);
      }
    }
  }
}

void restore(run_state& s) {
  video& v = *s.screen;
  for (int row = 0; row < screen_rows; ++row) {
    for (int column = 0; column < screen_columns; ++column) {
      const uint8_t* saved = &s.screen_save[2 * (screen_columns * row + column)];
      v.video_set_cursor(s.video_page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
      v.video_write_cell(s.video_page, saved[0], saved[1], 1);
    }
  }
}

void enter_options(run_state& s) {
  struct answer {
    char* text;
    size_t size;
  };
  const answer answers[option_answer_count] = {
      {s.option_answer_1, sizeof s.option_answer_1}, {s.option_answer_2, sizeof s.option_answer_2},
      {s.option_answer_3, sizeof s.option_answer_3}, {s.option_answer_4, sizeof s.option_answer_4},
      {s.option_answer_5, sizeof s.option_answer_5}, {s.option_answer_6, sizeof s.option_answer_6},
      {s.option_answer_7, sizeof s.option_answer_7},
  };
  for (int n = 1; n <= option_answer_count; ++n) {
    const answer& a = answers[n - 1];
    s.sys->console(n == 1 ? msg::prompt_first_option : msg::prompt_option);
    // An over-long option is cut to its buffer; the rest of its line is gone.
    s.sys->read_console_line(a.text, a.size);
    s.argument_list[2 + n] = a.text;
    const char first = a.text[0];
    if (first == '\0' || first == 'E' || first == 'e') {
      a.text[0] = '\0';
      return;
    }
    ++s.entered_count;
  }
}

// No panel: the text is read from standard input. When that is the
// keyboard, the user is told so before anything waits for it.
void hint_no_panel(run_state& s, bool no_display) {
  if (!s.sys->console_from_terminal()) return;
  const char* why = "standard output is not a terminal";
  if (!no_display && s.video_mode == no_cursor_mode) {
    why = "the terminal cannot place the cursor";
  } else if (!no_display && s.video_mode <= 1) {
    why = "the terminal is narrower than 80 columns";
  } else if (!no_display && s.video_mode != no_text_mode) {
    why = "the display is in no 80-column text mode";
  }
  hint(s, "no panel: %s", why);
  hint(s, "reading the text from the keyboard; end it with Ctrl-D on a new line");
}

}  // namespace

void entry_screen(run_state& s) {
  if (s.screen == nullptr) return hint_no_panel(s, true);
  s.screen->video_get_mode(s.video_mode, s.video_page);
  if (!accepted_mode(s.video_mode)) return hint_no_panel(s, false);
  s.box_attr = s.video_mode == 3 ? 0x17 : 0x07;

  save_and_draw(s);
  s.screen->video_set_cursor(s.video_page, prompt_row, 0);

  s.sys->console(msg::prompt_input);
  read_filespec(s, s.input_answer, "the input's name");
  if (s.input_answer[0] == '\0') fail_with_panel_up(s, msg::no_input_filespec);
  s.entered_count = 1;
  s.input_arg = s.input_answer;

  s.sys->console(msg::prompt_output);
  s.second_arg = s.output_answer;
  read_filespec(s, s.output_answer, "the output's name");
  s.entered_count = 2;

  enter_options(s);

  restore(s);
  s.screen->video_release();
}

}  // namespace quireset
