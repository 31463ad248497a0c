/*
 * Builds the text of a four-page calibration print and, once both sides are printed, turns the
 * user's two answers into a stored paper path. The text goes through a writer that counts every
 * byte but copies only what fits. The answers, together with the settings the sheets were printed
 * with, go to paper::fit, and only a result that fits is stored. Each way out of the questions
 * sets r.exit_status, to 0 only after the store succeeded.
 */
#include "output/test_sheets.h"

#include <cstdio>
#include <cstring>

#include "print/paper_fit.h"
#include "run/hint.h"

namespace quireset {

namespace {

// Digits 1 to 4, five columns by seven rows, each drawn twice as wide and
// twice as high, so that the marks read from a distance.
constexpr const char* digit_rows[4][7] = {
    {"  #  ", " ##  ", "# #  ", "  #  ", "  #  ", "  #  ", "#####"},
    {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"},
    {" ### ", "#   #", "    #", "  ## ", "    #", "#   #", " ### "},
    {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "},
};

// used also counts text that did not fit. With size 10 and used 6, three more characters and their
// terminator fit; four are dropped and used becomes 10, so every later non-empty add is dropped
// too and the text has no gaps.
struct writer {
  char* out;
  size_t size;
  size_t used;
  void add(const char* text) {
    const size_t length = std::strlen(text);
    if (used + length < size) std::memcpy(out + used, text, length + 1);
    used += length;
  }
};

void add_page(writer& w, int page) {
  const int sheet = (page + 1) / 2;
  w.add("^^^^^^^^^^^^^^^^^^^^^^^^^^  THIS EDGE IS THE TOP  ^^^^^^^^^^^^^^^^^^^^^^^^^^\n\n");
  char line[200];
  std::snprintf(
      line, sizeof line, "quireset test sheets: page %d of 4, side %s of sheet %d (%s)\n\n\n", page,
      page % 2 == 1 ? "B" : "A", sheet,
      page % 2 == 1 ? "printed in the second pass, on the back" : "printed in the first pass");
  w.add(line);
  for (const char* row : digit_rows[page - 1]) {
    // Five columns doubled, the newline and the terminator take 12 bytes after the indent; a wider
    // mark or indent must still fit in the array.
    char wide[40] = "                    ";  // the mark stands in from the edge
    size_t at = std::strlen(wide);
    for (const char* c = row; *c != '\0'; ++c) {
      wide[at++] = *c == '#' ? '#' : ' ';
      wide[at++] = *c == '#' ? '#' : ' ';
    }
    wide[at++] = '\n';
    wide[at] = '\0';
    w.add(wide);
    w.add(wide);
  }
  std::snprintf(line, sizeof line,
                "\n\n\nPAGE %d\n\nPage 1 and page 2 belong on the two sides of sheet 1, page 3 and "
                "page 4\non the two sides of sheet 2, each with its top at the same edge.\n",
                page);
  w.add(line);
}

}  // namespace

size_t test_sheet_text(char* out, size_t size) {
  writer w{out, size, 0};
  if (size > 0) out[0] = '\0';
  for (int page = 1; page <= 4; ++page) {
    // Form feeds stand between pages only: the page scan counts one page plus one for each form
    // feed, so one after page 4 would make a fifth.
    if (page > 1) w.add("\f");
    add_page(w, page);
  }
  return w.used;
}

void ask_what_landed(run_context& r, const job& j) {
  print_system& printer = *r.printer;
  r.sys->flush_console();
  const bool printed_collating = j.collating != 0;
  const bool printed_feeder = j.sheet_feeder != 0;

  // Both questions end here when unanswered, before anything is stored; a key other than q counts
  // as an interruption.
  auto stopped = [&](int key) {
    if (key == 'q') {
      hint(r, "the test sheets are left unanswered: nothing is stored.");
      r.exit_status = 1;
    } else {
      hint(r, "interrupted: nothing is stored.");
      r.exit_status = key == print_system::key_interrupted ? 130 : 129;
    }
  };
  const int stacking = printer.ask_key(
      "how did side A's two sheets come out of the printer?\n"
      "  u  printed side up: the big number on the top sheet can be read\n"
      "  d  printed side down: the top sheet shows its blank back\n"
      "u, d, or q to stop: ",
      "udq");
  if (stacking != 'u' && stacking != 'd') return stopped(stacking);
  const int seen = printer.ask_key(
      "and now that side B is printed, looking at both sheets:\n"
      "  r  page 1 is on the back of page 2, page 3 on the back of page 4, both the right way up\n"
      "  w  page 1 is on the back of page 4, page 3 on the back of page 2\n"
      "  t  on the right backs, but upside down\n"
      "  s  side B is not on the blank backs (printed over side A, or not on these sheets)\n"
      "r, w, t, s, or q to stop: ",
      "rwtsq");
  if (seen == 'q' || seen < 0) return stopped(seen);

  // The answer's key is handed to paper::landing as it is, so the letters offered above and that
  // type must change together.
  const paper::fitting f =
      paper::fit(printed_collating, printed_feeder, stacking == 'u', paper::landing(seen));
  const char* destination = j.printer_path.destination;
  if (!f.fits) {
    hint(r, "no setting of quireset fits what came out of printer %s: %s", destination, f.advice);
    hint(r, "nothing is stored.");
    r.exit_status = 1;
    return;
  }
  const char* value = paper::option_value(f.collating, f.sheet_feeder);
  // /F is named only along with /C; a non collating fit reads /N whatever its sheet_feeder says.
  const char* type = f.collating ? (f.sheet_feeder ? "/C /F" : "/C") : "/N";
  hint(r, "printer %s: side B lands upright on the backs of side A with %s (%s).", destination,
       type, value);
  // Holds the place of storage after a success and the reason after a failure.
  char where[512];
  if (!printer.store_paper_path(value, where, sizeof where)) {
    hint(r, "the paper path cannot be stored: %s", where);
    r.exit_status = 1;
    return;
  }
  hint(r,
       "stored as %s=%s for printer %s in %s: a PRN: run that names none of /C, /N and /F now "
       "prints for %s. Remove it with: lpoptions -p %s -r %s",
       paper::option_name, value, destination, where, type, destination, paper::option_name);
  r.exit_status = 0;
}

}  // namespace quireset
