// The text display, one cell at a time, as the entry screen sees it.
//
// Four operations in the manner of the PC's video service: read the mode and
// the active page, set a page's cursor, read the cell under it, write cells
// at it. Two implementations: screen_model, a 25 x 80 grid that tests drive and inspect,
// and terminal_video, which keeps such a grid and mirrors it onto a real
// terminal.
#pragma once

#include <cstdint>

namespace quireset {

class video {
 public:
  video() = default;
  video(const video&) = delete;
  video& operator=(const video&) = delete;
  virtual ~video() = default;

  // The current video mode and the active display page.
  virtual void video_get_mode(uint8_t& mode, uint8_t& page) = 0;
  virtual void video_set_cursor(uint8_t page, uint8_t row, uint8_t column) = 0;
  // The character and attribute under the page's cursor.
  virtual void video_read_cell(uint8_t page, uint8_t& character, uint8_t& attribute) = 0;
  // Writes count copies from the cursor on; the cursor does not move.
  virtual void video_write_cell(uint8_t page, uint8_t character, uint8_t attribute,
                                uint16_t count) = 0;

  // The entry screen has put every cell back: a display that was borrowed
  // (a terminal's) may give it back now.
  virtual void video_release() {}
  // The run is about to end with the panel still up and this text as its
  // last message; a display given back at exit shows it again.
  virtual void video_last_words(const char* /*text*/) {}
};

}  // namespace quireset
