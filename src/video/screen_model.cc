#include "video/screen_model.h"

namespace quireset {

screen_model::screen_model(uint8_t mode_, uint8_t page_) : mode(mode_), page(page_) {
  for (auto& row : cells) {
    for (screen_cell& c : row)
      c = {' ', 0x07};
  }
}

void screen_model::video_get_mode(uint8_t& mode_, uint8_t& page_) {
  mode_ = mode;
  page_ = page;
}

void screen_model::video_set_cursor(uint8_t, uint8_t row, uint8_t column) {
  // Positions off the grid are kept as given; reads there see a blank and
  // writes there are lost, as past the end of display memory.
  cursor_row = row;
  cursor_column = column;
}

void screen_model::video_read_cell(uint8_t, uint8_t& character, uint8_t& attribute) {
  if (cursor_row >= rows || cursor_column >= columns) {
    character = ' ';
    attribute = 0x07;
    return;
  }
  const screen_cell& c = cells[cursor_row][cursor_column];
  character = c.character;
  attribute = c.attribute;
}

void screen_model::video_write_cell(uint8_t, uint8_t character, uint8_t attribute, uint16_t count) {
  if (cursor_row >= rows || cursor_column >= columns) return;
  // Copies run on along the row and into the next ones, as in display memory.
  int at = cursor_row * columns + cursor_column;
  for (uint16_t i = 0; i < count && at < rows * columns; ++i, ++at) {
    const int r = at / columns;
    const int c = at % columns;
    cells[r][c] = {character, attribute};
    cell_written(r, c);
  }
}

}  // namespace quireset
