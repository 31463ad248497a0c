// The entry screen's display on a real terminal.
//
// A terminal's cells cannot be read back, so this display keeps a screen_model
// for reads (the back grid: what the program has drawn) and a front grid of
// what the terminal shows, in the manner of termbox. Written cells are only
// marked; they are sent, as far as they differ from the front grid, when the
// terminal is about to be used by someone else (console text, a flush before
// a read), so that a cell drawn twice the same costs nothing and a changed
// cell costs its own bytes. The console text that reaches the terminal (the
// prompts, and the lines it echoes as they are typed) is followed in the
// front grid too, so the front grid is the whole of what the user sees.
//
// The user's own screen is kept by the terminal: the alternate screen is
// entered before the first cell is drawn and left when the entry screen
// releases the display, so what was there before comes back. While it is up:
// - every way out of the process (exit, SIGINT, SIGTERM, SIGHUP, SIGQUIT,
//   and the faults SIGABRT, SIGSEGV, SIGBUS, SIGFPE) leaves it, resets the
//   attributes and shows the cursor;
// - a stop (SIGTSTP, Ctrl-Z) leaves it the same way before the process stops,
//   and the continue (SIGCONT) enters it again and repaints what the terminal
//   showed: the panel, the prompts and the answers echoed so far. What was
//   typed of an unfinished answer is the terminal driver's: Ctrl-Z discards
//   it, and the answer is typed again.
// - the terminal echoes a control byte of a typed answer as ^ and a letter,
//   so an escape sequence typed or pasted is shown, not obeyed; a terminal
//   set to echo them raw gets that setting back wherever the screen is
//   given back.
// The signal handlers' part (video/terminal_restore.h) writes only bytes prepared in
// advance in static buffers; the exit path (host::terminate) gives the
// screen back with the last words. What the terminal is, is probed by
// video/terminal_description.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "video/screen_model.h"
#include "video/terminal_description.h"
#include "video/terminal_restore.h"

namespace quireset {

class terminal_video : public screen_model,
                       private console_watch,
                       private terminal_restore::screen_owner {
 public:
  // Cell output goes through the host's console so that it stays in order
  // with the prompts. Without facts the terminal is probed on the first
  // video_get_mode and the screen's restore step is registered with the
  // owner of the signals (host/signals.h) while the alternate screen is up;
  // with facts (tests) nothing outside the host is touched.
  explicit terminal_video(host& console, const terminal_facts* facts = nullptr);
  ~terminal_video() override;

  void video_get_mode(uint8_t& mode, uint8_t& page) override;
  void video_set_cursor(uint8_t page, uint8_t row, uint8_t column) override;
  void video_release() override;
  void video_last_words(const char* text) override;

  // The process is ending with the alternate screen up: leaves it and shows
  // the last words again on the user's own screen. Does nothing otherwise.
  void give_back_at_exit() override;

  bool alternate_screen_up() const { return alternate_; }

  // What the terminal shows is no longer known: the next cells sent are
  // preceded by a clear of the screen and every cell drawn so far is sent
  // again.
  void invalidate();

  // The bytes a continue after a stop writes to the terminal: the alternate
  // screen entered again and a repaint of what the terminal showed at the
  // latest flush. Copies at most room bytes into out; returns the count.
  static size_t continue_bytes(char* out, size_t room);

  // The front grid covers this much of a terminal; text past it is not
  // followed, and a repaint leaves it blank.
  static constexpr int front_rows = 100;
  static constexpr int front_columns = 256;

 protected:
  void cell_written(int row, int column) override;

 private:
  // A cell as the terminal shows it.
  struct front_cell {
    uint8_t character;   // code page 437; console text is ASCII
    bool known;          // false: something unknown may stand there
    uint16_t attribute;  // a PC attribute, or plain: the terminal's default
    bool operator==(const front_cell&) const = default;
  };
  static constexpr uint16_t plain = 0x100;

  void console_coming(const char* bytes, size_t n) override;
  void console_flushing() override;
  void console_flushed() override;
  void console_line_read(const char* line, size_t stored, size_t length) override;

  void enter_alternate_screen();
  void present(bool place_cursor);
  void draw_cell(int row, int column);
  void move_terminal_cursor(int row, int column);
  void put_attribute(uint16_t attribute);
  void emit(const char* text);
  void give_back();
  void given_back();
  // Console text that reaches the terminal at its cursor.
  void follow_text(const char* bytes, size_t n);
  void follow_cell(uint8_t character, bool known);
  void follow_line_feed();
  void lose_track();
  uint16_t text_attribute() const;
  void publish_repaint();
  void hold_stops();
  void let_stops_in();

  host& console_;
  terminal_facts facts_{};
  bool probed_ = false;
  bool hooks_ = false;  // the process-wide restore step wanted (real terminal)
  bool alternate_ = false;
  bool monochrome_ = false;
  bool emitting_ = false;       // our own bytes are going to the console
  bool clear_pending_ = false;  // the next present clears and repaints all
  bool cursor_set_ = false;     // the display's cursor was set since placed
  bool stops_held_ = false;     // SIGTSTP and SIGCONT blocked: bytes unsent
  int shown_rows_ = 0;          // the part of the front grid the terminal has
  int shown_columns_ = 0;
  int term_row_ = -1;  // where the terminal's cursor is; -1 when not known
  int term_column_ = -1;
  bool pending_wrap_ = false;  // past the last column, waiting to wrap
  int last_attribute_ = -1;    // the attribute the terminal draws in, when known
  const char* last_words_ = nullptr;
  bool dirty_[rows][columns] = {};    // written since last sent
  bool written_[rows][columns] = {};  // written at all: part of the picture
  front_cell front_[front_rows][front_columns] = {};
};

// The SGR sequence for a PC display attribute, NUL-terminated in out (at
// least 24 bytes); monochrome attributes become underline, reverse, hidden.
void sgr_for_attribute(uint8_t attribute, bool monochrome, char* out);

}  // namespace quireset
