/*
 * Builds the numbered instructions for reloading side A's pile, and turns the page count and
 * printer type into the end of side B's title and back. The writer and the reader share the two
 * title constants and type_words, so a change of wording changes both together, and titles already
 * written the old way stop being recognised. No state is kept between calls; results go into the
 * caller's buffers.
 */
#include "print/turn_steps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace quireset::turn {

namespace {

constexpr char title_middle[] = ", side B of 2 (";
constexpr char title_end[] = "): print it when side A's pile is back in the tray";

}  // namespace

int pile_steps(const pile_facts& f, const char* destination, turn_line* out, int room) {
  int n = 0;
  // Hands out the next slot, emptied and already numbered, or null once room is used up; a step
  // without a slot is skipped and not counted, so the returned count matches the lines filled.
  auto next = [&]() -> turn_line* {
    if (n >= room) return nullptr;
    out[n] = turn_line();
    out[n].add("%d. ", n + 1);
    return &out[n++];
  };
  if (turn_line* line = next()) {
    if (f.blank_on_top) {
      line->add(
          "Take side A's sheets out of the output tray as they lie, with the blank sheet it "
          "printed last for side B's last page: leave it on top.");
    } else if (f.blank_at_bottom) {
      line->add(
          "Take side A's sheets out of the output tray as they lie, with the blank sheet it "
          "printed first for side B's last page: leave it at the bottom.");
    } else {
      line->add("Take the printed sheets out of the output tray as they lie.");
    }
  }
  if (turn_line* line = next()) {
    // Only /C with /F needs the order reversed by hand; the other three types keep the top sheet
    // on top.
    const bool reversed = f.collating && f.sheet_feeder;
    line->add(reversed ? "Put them in the paper tray in the opposite order, the top sheet now at "
                         "the bottom, without turning any sheet over, "
                       : "Put them in the paper tray without turning the pile over, the top "
                         "sheet still on top, ");
    if (f.stacking_known) {
      line->add("the printed side facing %s, ", f.collating ? "down" : "up");
    } else {
      line->add("the printed side facing the way it lay in the output tray (quireset --calibrate");
      // The name goes through quote, since it is not the turn's own words and may hold control
      // bytes.
      if (destination != nullptr && destination[0] != '\0') line->add(" ").quote(destination);
      line->add(" learns once how this printer stacks), ");
    }
    line->add("the edge that went into the printer first going in first again%s.",
              f.booklet ? " (for these pages: the edge at their left, as they read upright)"
              : f.text  ? " (for these pages: their top edge)"
                        : "");
  }
  return n;
}

void question_text(int number, char* out, size_t size) {
  std::snprintf(out, size, "%d. Press Enter to print side B (q cancels it): ", number);
}

const char* type_words(bool collating, bool sheet_feeder) {
  if (collating) return sheet_feeder ? "/C /F" : "/C";
  return sheet_feeder ? "/N /F" : "/N";
}

// With 7 pages, /C and no feeder this gives ", side B of 2 (7 pages, /C" followed by title_end. A
// buffer that cuts the ending makes a title read_side_b_title rejects.
void side_b_suffix(int pages, bool collating, bool sheet_feeder, char* out, size_t size) {
  std::snprintf(out, size, "%s%d pages, %s%s", title_middle, pages,
                type_words(collating, sheet_feeder), title_end);
}

bool read_side_b_title(const char* title, int& pages, bool& collating, bool& sheet_feeder) {
  const size_t length = std::strlen(title);
  const size_t end_length = sizeof title_end - 1;
  if (length < end_length || std::strcmp(title + length - end_length, title_end) != 0) return false;
  // The name before may hold anything, the words of the suffix too: the
  // last one counts.
  const char* middle = nullptr;
  for (const char* p = std::strstr(title, title_middle); p != nullptr;
       p = std::strstr(p + 1, title_middle))
    middle = p;
  if (middle == nullptr) return false;
  const char* p = middle + sizeof title_middle - 1;
  char* after = nullptr;
  const long count = std::strtol(p, &after, 10);
  // The upper limit also catches strtol's overflow value, so the later cast to int keeps the
  // number.
  if (after == p || count < 2 || count > 1000000 || std::strncmp(after, " pages, ", 8) != 0)
    return false;
  const char* type = after + 8;
  const size_t type_length = static_cast<size_t>(title + length - end_length - type);
  for (const bool c : {false, true}) {
    for (const bool f : {false, true}) {
      const char* words = type_words(c, f);
      // The lengths must agree too: "/C" is a prefix of "/C /F" and would otherwise match it
      // first.
      if (std::strlen(words) == type_length && std::strncmp(type, words, type_length) == 0) {
        pages = static_cast<int>(count);
        collating = c;
        sheet_feeder = f;
        return true;
      }
    }
  }
  return false;
}

}  // namespace quireset::turn
