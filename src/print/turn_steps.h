// What the person at the printer does with side A's pile, as a few
// numbered steps of plain words, and the title of side B's held job, which
// carries what the steps need so that quireset --side-b can say them again
// later from the print server alone.
//
// One word for one motion: "turn over" is only ever said of a pile turned
// upside down, which reverses it; the pile goes back in the tray without
// that.
#pragma once

#include <cstddef>

#include "print/turn_line.h"

namespace quireset::turn {

// How side A's pile goes back, as the run printed it.
struct pile_facts {
  int pages;             // pages of text of the whole document, both sides
  bool collating;        // printed for /C: the sheets landed face down; else /N, face up
  bool sheet_feeder;     // /F
  bool stacking_known;   // the way the printer stacks is known (stored, the server's, or named)
  bool text;             // pages of text, fed top edge first
  bool blank_on_top;     // side A's job printed a blank sheet last, for side B's last page
  bool blank_at_bottom;  // side A's job began with a blank sheet
  bool booklet;          // pages laid across the sheet: fed by the edge at their left
};

// The blank sheets side A prints for an odd count: first on a collating
// printer without a sheet feeder, else last.
inline bool blank_first(int pages, bool collating, bool sheet_feeder) {
  return pages % 2 == 1 && collating && !sheet_feeder;
}
inline bool blank_last(int pages, bool collating, bool sheet_feeder) {
  return pages % 2 == 1 && !(collating && !sheet_feeder);
}

inline constexpr int most_steps = 4;

// The steps before the question, numbered from 1, in out; the count. The
// question is step count + 1 (question_text). destination names the
// printer for quireset --calibrate when the stacking is not known.
int pile_steps(const pile_facts& facts, const char* destination, turn_line* out, int room);
// "N. Press Enter to print side B (q cancels it): "
void question_text(int number, char* out, size_t size);

// The printer type as the title carries it: "/N", "/C", "/N /F", "/C /F".
const char* type_words(bool collating, bool sheet_feeder);

// The end of side B's title after its name, and the whole title from a
// name: valid UTF-8 without control characters, at most size - 1 bytes
// (255 for the server), the name shortened first.
void side_b_suffix(int pages, bool collating, bool sheet_feeder, char* out, size_t size);
// Reads a title back: false when it is no side B title of quireset's.
bool read_side_b_title(const char* title, int& pages, bool& collating, bool& sheet_feeder);

}  // namespace quireset::turn
