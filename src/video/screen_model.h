// A 25 x 80 text screen of character and attribute cells with a cursor.
#pragma once

#include <cstdint>

#include "video/video.h"

namespace quireset {

struct screen_cell {
  uint8_t character;
  uint8_t attribute;
  bool operator==(const screen_cell&) const = default;
};

class screen_model : public video {
 public:
  static constexpr int rows = 25;
  static constexpr int columns = 80;

  // Every cell a blank in light grey on black, the cursor at the top left.
  explicit screen_model(uint8_t mode = 3, uint8_t page = 0);

  void video_get_mode(uint8_t& mode, uint8_t& page) override;
  void video_set_cursor(uint8_t page, uint8_t row, uint8_t column) override;
  void video_read_cell(uint8_t page, uint8_t& character, uint8_t& attribute) override;
  void video_write_cell(uint8_t page, uint8_t character, uint8_t attribute,
                        uint16_t count) override;

  uint8_t mode;
  uint8_t page;
  screen_cell cells[rows][columns];
  int cursor_row = 0;
  int cursor_column = 0;

 protected:
  // One cell has changed; terminal_video mirrors it.
  virtual void cell_written(int /*row*/, int /*column*/) {}
};

}  // namespace quireset
