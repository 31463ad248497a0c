/*
 * Checks the path from terminal facts to bytes on a terminal: first the plain mappings (facts to
 * video mode, attribute to SGR, code page 437 to UTF-8 and ASCII), then whole screens. The screen
 * tests drive terminal_video through a memory_host, which collects the console output as text.
 * Most of them feed that text into vt, a small terminal model, and compare its cells, attributes
 * and cursor with what a user should see. Others compare the bytes themselves, to show what is not
 * sent. Console text is buffered, so a test flushes, or relies on a call that does, before it
 * reads.
 */
#include "video/terminal_video.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "entry/entry_screen.h"
#include "entry/help_panel.h"
#include "host/memory_host.h"
#include "run/messages.h"
#include "run_fixture.h"
#include "video/cp437.h"
#include "video/terminal_description.h"

namespace quireset {
namespace {

// ---- The mode a terminal reports ----

struct mode_case {
  const char* name;
  terminal_facts facts;
  uint8_t mode;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure, where it would
// otherwise dump the struct's raw bytes.
void PrintTo(const mode_case& c, std::ostream* os) {
  *os << c.name;
}

class mode_for_terminal : public ::testing::TestWithParam<mode_case> {};

TEST_P(mode_for_terminal, follows_width_colours_and_environment) {
  EXPECT_EQ(video_mode_for(GetParam().facts), GetParam().mode);
}

// The colour boundary lies between 7 and 8: seven colours give mode 7, eight give mode 3. A count
// of -1, meaning no description, still counts as colour, while 0 is a description that denies it.
// A lack of cursor addressing outranks the width: 40 columns alone would be too narrow, but with
// the dumb flag set the answer is no_cursor_mode. Extra rows and columns change nothing.
INSTANTIATE_TEST_SUITE_P(
    terminals, mode_for_terminal,
    ::testing::Values(
        mode_case{"colour", {true, 25, 80, 256, false, false, true, false}, 3},
        mode_case{"eight_colours", {true, 25, 80, 8, false, false, true, false}, 3},
        mode_case{"wide_and_tall", {true, 50, 200, 256, false, false, true, false}, 3},
        mode_case{"twenty_four_rows", {true, 24, 80, 256, false, false, true, false}, 3},
        mode_case{"no_description_is_colour", {true, 25, 80, -1, false, false, true, false}, 3},
        mode_case{"description_without_colours", {true, 25, 80, 0, false, false, true, false}, 7},
        mode_case{"two_colours", {true, 25, 80, 2, false, false, true, false}, 7},
        mode_case{"seven_colours", {true, 25, 80, 7, false, false, true, false}, 7},
        // Without cursor addressing there is no panel, whatever the width.
        mode_case{"dumb", {true, 25, 80, -1, true, false, true, false}, no_cursor_mode},
        mode_case{"no_color", {true, 25, 80, 256, false, true, true, false}, 7},
        mode_case{"seventy_nine_columns", {true, 25, 79, 256, false, false, true, false}, 1},
        mode_case{"narrow_and_dumb", {true, 25, 40, -1, true, false, true, false}, no_cursor_mode},
        mode_case{"not_a_terminal", {false, 25, 80, 256, false, false, true, false}, no_text_mode}),
    [](const ::testing::TestParamInfo<mode_case>& info) { return std::string(info.param.name); });

// What the terminal's compiled description says decides whether it can
// place the cursor: entries of the test's own, compiled with tic.
TEST(terminal_description, without_cursor_addressing_the_terminal_is_dumb) {
  // mkdtemp writes the real name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/quireset-terminfo-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string source = std::string(folder) + "/entries.src";
  {
    std::FILE* f = std::fopen(source.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The two entries agree on columns and colours and differ in cup, so a different answer can
    // come only from cursor addressing. Continuation lines must begin with white space, hence the
    // tabs, and the doubled backslashes leave single ones for tic to read.
    std::fputs(
        "noaddr|a glass tty without addressing,\n\tcols#80, colors#8, bel=^G, cr=\\r,\n"
        "addr|a terminal that places the cursor,\n\tcols#80, colors#8, bel=^G, "
        "cup=\\E[%i%p1%d;%p2%dH,\n",
        f);
    // Closed before tic runs, since until then the entries may still sit in the stdio buffer.
    std::fclose(f);
  }
  const std::string compile = "tic -x -o " + std::string(folder) + " " + source + " 2>/dev/null";
  // The skip returns from the test here, before TERMINFO and TERM are touched, so there is nothing
  // to restore on that path.
  if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "no tic to compile descriptions with";
  const char* before = std::getenv("TERMINFO");
  // Copied because a later setenv may overwrite or move the text that getenv points to. The
  // pointer itself is used afterwards only to tell an unset variable from an empty one.
  const std::string kept = before != nullptr ? before : "";
  const char* term_before = std::getenv("TERM");
  const std::string term_kept = term_before != nullptr ? term_before : "";
  ::setenv("TERMINFO", folder, 1);
  struct description_case {
    const char* term;
    bool dumb;
    int colours;
  };
  for (const description_case& c :
       {description_case{"noaddr", true, 8}, description_case{"addr", false, 8},
        // No description at all: nothing says it cannot.
        description_case{"nowhere-to-be-found", false, -1}, description_case{"dumb", true, -1}}) {
    SCOPED_TRACE(c.term);
    ::setenv("TERM", c.term, 1);
    // The probe has to look at TERM again on each pass: an answer remembered from the first case
    // would report 8 colours for a terminal that has no description.
    const terminal_facts facts = probe_terminal();
    EXPECT_EQ(facts.dumb, c.dumb);
    EXPECT_EQ(facts.colours, c.colours);
  }
  // An unset variable is removed again and not set to an empty string, which other tests in this
  // process could take for a real value.
  if (before != nullptr) {
    ::setenv("TERMINFO", kept.c_str(), 1);
  } else {
    ::unsetenv("TERMINFO");
  }
  if (term_before != nullptr) {
    ::setenv("TERM", term_kept.c_str(), 1);
  } else {
    ::unsetenv("TERM");
  }
  std::filesystem::remove_all(folder);
}

// The instantiated suite is called terminals/mode_for_terminal, so a plain test may share the bare
// name without mixing two fixture classes. It pins the property that matters to the caller, not
// the value of no_text_mode: that constant may change, but not to 2, 3 or 7.
TEST(mode_for_terminal, no_terminal_reports_a_mode_the_entry_screen_refuses) {
  const uint8_t mode = video_mode_for({false, 25, 80, 256, false, false, true, false});
  EXPECT_NE(mode, 2);
  EXPECT_NE(mode, 3);
  EXPECT_NE(mode, 7);
}

// ---- Attributes as SGR ----

struct sgr_case {
  uint8_t attribute;
  bool monochrome;
  const char* sequence;
};

// The cast to int is needed because a uint8_t would be printed as a character.
void PrintTo(const sgr_case& c, std::ostream* os) {
  *os << std::hex << int(c.attribute) << (c.monochrome ? " mono" : " colour");
}

class attribute_sgr : public ::testing::TestWithParam<sgr_case> {};

TEST_P(attribute_sgr, maps_pc_colours_and_monochrome_attributes) {
  // The longest sequence expected below, for 0x8F in colour, takes 14 bytes and a terminating
  // null. EXPECT_STREQ relies on that null being written.
  char out[24];
  sgr_for_attribute(GetParam().attribute, GetParam().monochrome, out);
  EXPECT_STREQ(out, GetParam().sequence);
}

// The PC numbers colours with blue as bit 0 and red as bit 2, ANSI the other way round, so 1 and 4
// swap, as do 3 and 6. For 0x1E the high digit 1 gives background 44, and the low digit E is 8 +
// 6: bright (1) and yellow (33). Bit 7 adds blink (5). In monochrome the colours are dropped, so
// 0x17 is plain text. Each sequence begins with 0, so it never depends on the attribute before it.
INSTANTIATE_TEST_SUITE_P(
    attributes, attribute_sgr,
    ::testing::Values(sgr_case{0x07, false, "\x1b[0;37;40m"},
                      sgr_case{0x17, false, "\x1b[0;37;44m"},  // PC blue is ANSI 4
                      sgr_case{0x41, false, "\x1b[0;34;41m"},  // PC red on ANSI 1
                      sgr_case{0x26, false, "\x1b[0;33;42m"},  // brown is yellow
                      sgr_case{0x53, false, "\x1b[0;36;45m"},  // cyan is ANSI 6
                      sgr_case{0x1E, false, "\x1b[0;1;33;44m"},
                      sgr_case{0x0C, false, "\x1b[0;1;31;40m"},
                      sgr_case{0x8F, false, "\x1b[0;1;37;40;5m"}, sgr_case{0x07, true, "\x1b[0m"},
                      sgr_case{0x0F, true, "\x1b[0;1m"}, sgr_case{0x70, true, "\x1b[0;7m"},
                      sgr_case{0x01, true, "\x1b[0;4m"}, sgr_case{0x09, true, "\x1b[0;1;4m"},
                      sgr_case{0x00, true, "\x1b[0;8m"}, sgr_case{0x17, true, "\x1b[0m"},
                      sgr_case{0x87, true, "\x1b[0;5m"}));

// ---- Code page 437 ----

TEST(cp437, frame_and_sample_characters_as_unicode_and_ascii) {
  struct glyph {
    uint8_t byte;
    const char* utf8;
    char ascii;
  };
  // Bytes 0x01 and 0x7F stand for their pictures here, not for control codes. 0x00 and 0xFF both
  // come out as an ordinary blank.
  const glyph glyphs[] = {
      {0xC9, "\u2554", '+'}, {0xBB, "\u2557", '+'}, {0xC8, "\u255A", '+'}, {0xBC, "\u255D", '+'},
      {0xCD, "\u2550", '='}, {0xBA, "\u2551", '|'}, {0xC4, "\u2500", '-'}, {0xB3, "\u2502", '|'},
      {0xDA, "\u250C", '+'}, {0xDB, "\u2588", '#'}, {0xB0, "\u2591", '#'}, {0x82, "\u00E9", 'e'},
      {0x9A, "\u00DC", 'U'}, {0xE1, "\u00DF", 'B'}, {0xF8, "\u00B0", 'o'}, {0x01, "\u263A", '@'},
      {0x7F, "\u2302", '^'}, {'A', "A", 'A'},       {' ', " ", ' '},       {0x00, " ", ' '},
      {0xFF, " ", ' '},
  };
  for (const glyph& g : glyphs) {
    // Three bytes suffice because the code page's characters all lie below U+10000; U+2554, for
    // example, becomes E2 95 94. There is no room for a null, so the returned length must be used.
    char out[3];
    const size_t n = cp437_to_utf8(g.byte, out);
    EXPECT_EQ(std::string(out, n), g.utf8) << std::hex << int(g.byte);
    EXPECT_EQ(cp437_to_ascii(g.byte), g.ascii) << std::hex << int(g.byte);
  }
}

TEST(cp437, every_byte_has_its_own_glyph_and_a_printable_stand_in) {
  std::set<uint16_t> seen;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    const uint16_t u = cp437_to_unicode(static_cast<uint8_t>(b));
    // These two bytes share the blank with 0x20, so they are kept out of the set, where they would
    // count as repeats.
    if (b == 0x00 || b == 0xFF) {
      EXPECT_EQ(u, 0x20);
    } else {
      EXPECT_TRUE(seen.insert(u).second) << "byte " << b << " repeats U+" << std::hex << u;
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "byte " << b;
    }
    const char a = cp437_to_ascii(static_cast<uint8_t>(b));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << b;
  }
}

// ---- What the terminal receives ----

// A small terminal: a primary and an alternate screen of glyph cells,
// CUP, SGR, ED 2, the ?1049 and ?25 private modes, line feeds that scroll
// in a row of the current attribute (as terminals that erase in the current
// background do).
struct vt {
  int rows;
  int columns;
  // A cell is a string, not a char, because one glyph can take several bytes in UTF-8.
  std::vector<std::vector<std::string>> primary, alternate;
  // The attribute each cell was written in, as the whole SGR sequence. An empty string means the
  // cell has not been written, or was erased while the plain attribute was in force.
  std::vector<std::vector<std::string>> primary_sgr, alternate_sgr;
  bool on_alternate = false;
  bool cursor_shown = true;
  int row = 0, column = 0;
  // One saved position is enough, because feed fails on a second entry to the alternate screen
  // without a leave between.
  int saved_row = 0, saved_column = 0;
  std::string sgr = "\x1b[0m";
  // Set after a glyph lands in the last column. The cursor stays there and wraps only when another
  // glyph follows, so filling the bottom right corner does not scroll. A cursor move or a line
  // feed cancels it.
  bool pending_wrap = false;

  // The alternate grids are copied from the primary ones, which works because members are
  // initialised in the order of their declaration.
  vt(int r, int c)
      : rows(r),
        columns(c),
        primary(r, std::vector<std::string>(c, " ")),
        alternate(primary),
        primary_sgr(r, std::vector<std::string>(c, "")),
        alternate_sgr(primary_sgr) {}

  std::vector<std::vector<std::string>>& grid() { return on_alternate ? alternate : primary; }
  std::vector<std::vector<std::string>>& grid_sgr() {
    return on_alternate ? alternate_sgr : primary_sgr;
  }
  // Both ends are included, and -1 means the last column: line(3, 2, 68) gives the 67 cells of a
  // panel row. The result can be longer than 67 bytes, since glyphs are joined as UTF-8.
  std::string line(int r, int from = 0, int to = -1) {
    std::string s;
    if (to < 0) to = columns - 1;
    for (int c = from; c <= to; ++c)
      s += grid()[r][c];
    return s;
  }
  // Returns to column 0 as well, as a terminal does when the tty turns a newline into carriage
  // return and line feed.
  void line_feed() {
    column = 0;
    pending_wrap = false;
    if (row + 1 < rows) {
      ++row;
      return;
    }
    // On the bottom row the glyphs and their attributes scroll together, or the two grids would no
    // longer describe the same cells. Only the screen in use moves.
    grid().erase(grid().begin());
    grid().push_back(std::vector<std::string>(columns, " "));
    grid_sgr().erase(grid_sgr().begin());
    grid_sgr().push_back(std::vector<std::string>(columns, sgr == "\x1b[0m" ? "" : sgr));
  }
  // State is kept between calls, so output may be fed in pieces, but a piece must not end inside a
  // sequence or a glyph. A failed ASSERT returns from feed alone, which is why it returns void,
  // and the calling test goes on.
  void feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
        size_t j = i + 2;
        // Parameter bytes lie below 0x40, so the first byte from 0x40 to 0x7e ends the sequence
        // and names it.
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e))
          ++j;
        ASSERT_LT(j, bytes.size());
        const std::string params = bytes.substr(i + 2, j - i - 2);
        const char final = bytes[j];
        // Positions are sent from 1 and kept from 0: "4;11" becomes row 3, column 10. Without
        // parameters the cursor goes home.
        if (final == 'H') {
          int r = 1, c = 1;
          if (!params.empty()) {
            ASSERT_EQ(std::sscanf(params.c_str(), "%d;%d", &r, &c), 2) << params;
          }
          ASSERT_GE(r, 1);
          // A real terminal would clamp such a row. Failing instead shows output that addresses
          // rows the terminal does not have.
          ASSERT_LE(r, rows) << "cursor sent past the last row";
          ASSERT_LE(c, columns);
          row = r - 1;
          column = c - 1;
          pending_wrap = false;
        } else if (params == "2" && final == 'J') {
          for (auto& r : grid())
            r.assign(columns, " ");
          for (auto& r : grid_sgr())
            r.assign(columns, sgr == "\x1b[0m" ? "" : sgr);
        } else if (final == 'm') {
          // The new sequence replaces the old one whole, with nothing accumulated. That is right
          // only because the sequences sent start with a reset, and it lets cells be compared
          // directly with the text of a sequence.
          sgr = bytes.substr(i, j - i + 1);
        } else if (params == "?1049" && final == 'h') {
          ASSERT_FALSE(on_alternate);
          saved_row = row;
          saved_column = column;
          on_alternate = true;
          for (auto& r : alternate)
            r.assign(columns, " ");
        } else if (params == "?1049" && final == 'l') {
          ASSERT_TRUE(on_alternate);
          on_alternate = false;
          row = saved_row;
          column = saved_column;
        } else if (params == "?25") {
          cursor_shown = final == 'h';
        } else {
          FAIL() << "unexpected sequence " << params << final;
        }
        i = j + 1;
        continue;
      }
      if (b == '\n') {
        line_feed();
        ++i;
        continue;
      }
      // The lead byte gives the glyph's length: 0xE2 is below 0xF0, so three bytes. Continuation
      // bytes are never examined here, because i skips the whole glyph.
      size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // The postponed wrap must happen before the glyph is stored, or it would overwrite the last
      // column.
      if (pending_wrap) line_feed();
      grid()[row][column] = bytes.substr(i, n);
      grid_sgr()[row][column] = sgr;
      if (column + 1 < columns) {
        ++column;
      } else {
        pending_wrap = true;
      }
      i += n;
    }
  }
};

std::string panel_row_utf8(int k) {
  std::string s;
  for (int i = 0; i < 67; ++i) {
    char out[3];
    // append runs only after both arguments are evaluated, so the buffer is filled by then,
    // whichever is evaluated first.
    s.append(out, cp437_to_utf8(static_cast<uint8_t>(help_box[k][i]), out));
  }
  return s;
}

using testing::picked_up;
using testing::run_entry;

// The entry screen run to its end on a terminal of these facts, answered
// with these lines: what it sent is in h.console_text.
struct entry_on_terminal {
  entry_on_terminal(const std::string& answers, const terminal_facts& facts) : screen(h, &facts) {
    // The answers must be in place before run_entry starts to read them.
    h.stdin_bytes = answers;
    s = picked_up(h, &screen);
    status = run_entry(*s);
  }
  // Declared before screen, which is built on it: h is constructed first and destroyed last.
  memory_host h;
  terminal_video screen;
  std::unique_ptr<run_state> s;
  // The tests expect -1 when the answers are complete and also when the mode is refused, and 1
  // when the first answer is empty.
  int status;
};

// The user's screen before the program starts, and its cursor.
void fill_user_screen(vt& t) {
  for (int r = 0; r < t.rows; ++r) {
    const std::string text = "user line " + std::to_string(r);
    for (size_t c = 0; c < text.size(); ++c)
      t.primary[r][c] = std::string(1, text[c]);
  }
  // A position away from home, so that a cursor that was not restored shows.
  t.row = 12;
  t.column = 5;
}

// The leading newline is part of the search text, so output cut at this point leaves the cursor
// where the program put it, before the line feed to the prompt's row.
constexpr char input_prompt[] = "\n  > Input filespecs  ?: ";

TEST(terminal_video, draws_the_panel_on_the_alternate_screen_and_gives_the_screen_back) {
  entry_on_terminal e("IN\nOUT\n/B\n\n", {true, 25, 80, 256, false, false, true, false});
  ASSERT_EQ(e.status, -1);
  e.h.flush_console();
  const std::string& out = e.h.console_text;

  // The alternate screen comes before any cursor move and any cell.
  ASSERT_EQ(out.rfind("\x1b[?1049h", 0), 0u);
  EXPECT_FALSE(e.screen.alternate_screen_up());  // released after the restore pass

  vt t(25, 80);
  fill_user_screen(t);
  // A copy, taken before any output is fed, to compare the whole primary screen with later.
  const auto user_screen = t.primary;
  const size_t prompt_at = out.find(input_prompt);
  ASSERT_NE(prompt_at, std::string::npos);
  t.feed(out.substr(0, prompt_at));
  ASSERT_TRUE(t.on_alternate);
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(t.line(3 + k, 2, 68), panel_row_utf8(k)) << "panel row " << k + 1;
    for (int c = 2; c <= 68; ++c)
      ASSERT_EQ(t.alternate_sgr[3 + k][c], "\x1b[0;37;44m");
  }
  EXPECT_EQ(t.line(3, 2, 6), " \u2554\u2550\u2550\u2550");
  EXPECT_EQ(t.line(4, 0, 23), "   \u2551     Q U I R E S E T");
  EXPECT_EQ(t.row, 23);
  EXPECT_EQ(t.column, 0);

  t.feed(out.substr(prompt_at));
  EXPECT_FALSE(t.on_alternate);
  EXPECT_TRUE(t.cursor_shown);
  // The line feeds of the prompts scroll too, so this also shows that they stayed on the alternate
  // screen.
  EXPECT_EQ(t.primary, user_screen);
  EXPECT_EQ(t.row, 12);
  EXPECT_EQ(t.column, 5);
  // Attributes are reset before the user's screen comes back.
  EXPECT_EQ(t.sgr, "\x1b[0m");
}

TEST(terminal_video, twenty_four_rows_clip_the_last_row_instead_of_folding_it) {
  entry_on_terminal e("IN\nOUT\n\n", {true, 24, 80, 256, false, false, true, false});
  ASSERT_EQ(e.status, -1);
  e.h.flush_console();
  const std::string& out = e.h.console_text;
  vt t(24, 80);
  const size_t prompt_at = out.find(input_prompt);
  ASSERT_NE(prompt_at, std::string::npos);
  t.feed(out.substr(0, prompt_at));
  // The terminal has rows 0 to 23, one fewer than the display. Had anything run past the end and
  // scrolled, the panel's last row would now stand on row 21.
  EXPECT_EQ(t.line(22, 2, 68), panel_row_utf8(19));
  // Row 23 keeps the blanks that the model holds there.
  EXPECT_EQ(t.line(23), std::string(80, ' '));
  t.feed(out.substr(prompt_at));  // the vt checks that no row past 24 is named
  EXPECT_FALSE(t.on_alternate);
}

TEST(terminal_video, ascii_stand_ins_and_monochrome_without_utf8_or_colour) {
  entry_on_terminal e("IN\nOUT\n\n", {true, 25, 80, 0, false, false, false, false});
  ASSERT_EQ(e.status, -1);
  EXPECT_EQ(e.s->video_mode, 7);
  EXPECT_EQ(e.s->box_attr, 0x07);
  e.h.flush_console();
  const std::string& out = e.h.console_text;
  vt t(25, 80);
  t.feed(out.substr(0, out.find(input_prompt)));
  // One blank, two corners and 64 dashes of the frame make the panel's 67 cells.
  EXPECT_EQ(t.line(3, 2, 68), " +" + std::string(64, '=') + "+");
  EXPECT_EQ(t.line(5, 2, 68), " |" + std::string(64, '=') + "|");
  EXPECT_EQ(t.line(22, 2, 68), " +" + std::string(64, '=') + "+");
  EXPECT_EQ(t.line(21, 60, 68), "V1.0    |");
  EXPECT_EQ(t.alternate_sgr[10][10], "\x1b[0m");
  // Taken as unsigned char, because where char is signed a byte from 0x80 up would be negative and
  // pass the comparison.
  for (unsigned char c : out)
    EXPECT_LT(c, 0x80) << "a byte outside ASCII";
}

TEST(terminal_video, no_input_filespec_leaves_the_alternate_screen_at_exit_with_its_message) {
  entry_on_terminal e("\n", {true, 25, 80, 256, false, false, true, false});
  ASSERT_EQ(e.status, 1);
  EXPECT_TRUE(e.screen.alternate_screen_up());  // the panel is left up
  // There is no flush before the output is read, so this call must itself bring out the message
  // along with the release.
  e.screen.give_back_at_exit();
  EXPECT_FALSE(e.screen.alternate_screen_up());
  const std::string& out = e.h.console_text;
  // The order matters: a message sent before the alternate screen is left would disappear with it.
  const std::string tail = std::string("\x1b[0m\x1b[?25h\x1b[?1049l") + msg::no_input_filespec;
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);

  vt t(25, 80);
  fill_user_screen(t);
  t.feed(out);
  EXPECT_FALSE(t.on_alternate);
  // The message is on the user's own screen, below the saved cursor.
  EXPECT_EQ(t.line(13, 0, 30), " - No input filespec entered - ");
  EXPECT_EQ(t.line(11, 0, 11), "user line 11");

  // A second call, as from a later exit hook, writes nothing more.
  const size_t before = e.h.console_text.size();
  e.screen.give_back_at_exit();
  e.h.flush_console();
  EXPECT_EQ(e.h.console_text.size(), before);
}

TEST(terminal_video, console_text_between_cells_makes_the_next_cell_place_the_cursor_again) {
  memory_host h;
  const terminal_facts facts{true, 25, 80, 256, false, false, true, false};
  terminal_video screen(h, &facts);
  uint8_t mode = 0, page = 0;
  screen.video_get_mode(mode, page);
  screen.video_set_cursor(page, 0, 5);
  screen.video_write_cell(page, 'A', 0x07, 1);
  // A prompt moves the terminal's cursor away from the cell after the A.
  h.console("\n  > prompt ?: ");
  screen.video_set_cursor(page, 0, 6);
  screen.video_write_cell(page, 'B', 0x07, 1);
  h.flush_console();
  const std::string& out = h.console_text;
  // When the text is missing, npos + 3 wraps round to 2. The check below adds the same 3, so it
  // still recognises that case.
  const size_t prompt_end = out.find("?: ") + 3;
  ASSERT_NE(prompt_end, std::string::npos + 3);
  // Row 0, column 6 is sent as 1;7. No SGR comes with it, because attribute 0x07 is still in force
  // from the A.
  EXPECT_EQ(out.substr(prompt_end), "\x1b[1;7HB");
}

TEST(terminal_video, refused_mode_writes_nothing_to_the_terminal) {
  for (const terminal_facts& facts :
       {terminal_facts{true, 25, 79, 256, false, false, true, false},
        terminal_facts{false, 25, 80, 256, false, false, true, false}}) {
    entry_on_terminal e("IN\n", facts);
    ASSERT_EQ(e.status, -1);
    e.h.flush_console();
    EXPECT_EQ(e.h.console_text, "");
    EXPECT_FALSE(e.screen.alternate_screen_up());
  }
}

// ---- Only what changed is sent ----

constexpr char give_back[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// A screen on a 25 x 80 terminal with a row of the panel drawn and the input
// prompt after it, everything flushed.
struct drawn_row {
  // The order of the members counts: screen is initialised from h and facts, so both must come
  // before it.
  memory_host h;
  terminal_facts facts{true, 25, 80, 256, false, false, true, false};
  terminal_video screen{h, &facts};
  uint8_t page = 0;

  drawn_row() {
    uint8_t mode = 0;
    screen.video_get_mode(mode, page);
    draw_row('X', 0x17);
    h.console(input_prompt);
    h.flush_console();
  }
  void draw_row(char character, uint8_t attribute) {
    for (uint8_t c = 2; c <= 68; ++c) {
      screen.video_set_cursor(page, 3, c);
      screen.video_write_cell(page, static_cast<uint8_t>(character), attribute, 1);
    }
    // Each change ends with the cursor here, which is why the sequences expected below end in a
    // move to 24;1.
    screen.video_set_cursor(page, 23, 0);
  }
  void write(uint8_t row, uint8_t column, char character, uint8_t attribute) {
    screen.video_set_cursor(page, row, column);
    screen.video_write_cell(page, static_cast<uint8_t>(character), attribute, 1);
    screen.video_set_cursor(page, 23, 0);
  }
  // What reaches the terminal from now up to the next prompt's text.
  std::string sent_before_prompt() {
    const size_t from = h.console_text.size();
    h.console(msg::prompt_output);
    h.flush_console();
    const std::string out = h.console_text.substr(from);
    // Confirms that the prompt came last, so that cutting its length off the end leaves just what
    // was sent ahead of it.
    EXPECT_EQ(out.substr(out.size() - std::strlen(msg::prompt_output)), msg::prompt_output);
    return out.substr(0, out.size() - std::strlen(msg::prompt_output));
  }
};

TEST(terminal_video, sends_a_cell_only_where_it_differs_from_what_the_terminal_shows) {
  struct step {
    const char* name;
    void (*change)(drawn_row&);
    const char* sent;  // before the next prompt
  };
  // The row is already drawn in 0x17, so a changed character needs a move and the glyph, while
  // 0x1E needs its SGR as well. Columns 20 and 40 become 21 and 41 on the wire.
  const step steps[] = {
      // The same row again: the cursor goes back where the display's cursor
      // was set, nothing else.
      {"same_row_again", [](drawn_row& d) { d.draw_row('X', 0x17); }, "\x1b[24;1H"},
      {"one_character", [](drawn_row& d) { d.write(3, 10, 'Y', 0x17); }, "\x1b[4;11HY\x1b[24;1H"},
      {"one_attribute", [](drawn_row& d) { d.write(3, 11, 'X', 0x1E); },
       "\x1b[4;12H\x1b[0;1;33;44mX\x1b[24;1H"},
      // Changed and changed back before anything was sent: nothing to send.
      {"changed_back",
       [](drawn_row& d) {
         d.write(3, 12, 'Z', 0x70);
         d.write(3, 12, 'X', 0x17);
       },
       "\x1b[24;1H"},
      {"two_apart",
       [](drawn_row& d) {
         d.write(3, 20, 'A', 0x17);
         d.write(3, 40, 'B', 0x17);
       },
       "\x1b[4;21HA\x1b[4;41HB\x1b[24;1H"},
      // Neighbours go out in one run, the cursor moving on by itself.
      {"neighbours",
       [](drawn_row& d) {
         d.write(3, 30, 'A', 0x17);
         d.write(3, 31, 'B', 0x17);
       },
       "\x1b[4;31HAB\x1b[24;1H"},
  };
  for (const step& st : steps) {
    // A fresh screen for each step, so that no step depends on what an earlier one left on the
    // terminal.
    drawn_row d;
    st.change(d);
    EXPECT_EQ(d.sent_before_prompt(), st.sent) << st.name;
  }
}

TEST(terminal_video, a_cell_of_the_prompt_row_drawn_over_is_sent_again) {
  // The prompt's text stands on the terminal where the display holds a
  // blank: a blank written there is a change, and is sent.
  drawn_row d;
  // The prompt's newline took it to row 24, where column 2 holds the ">". Comparing with the
  // display's old cell would find blank against blank and leave the ">" standing.
  d.write(24, 2, ' ', 0x17);
  EXPECT_EQ(d.sent_before_prompt(), "\x1b[25;3H \x1b[24;1H");
}

TEST(terminal_video, after_the_panel_only_the_prompts_reach_the_terminal) {
  // Typing the answers, the restore pass and the release send no cell: the
  // alternate screen is left with the panel on it.
  entry_on_terminal e("IN\nOUT\n/B\n\n", {true, 25, 80, 256, false, false, true, true});
  ASSERT_EQ(e.status, -1);
  e.h.flush_console();
  const std::string& out = e.h.console_text;
  const size_t prompt_at = out.find(input_prompt);
  ASSERT_NE(prompt_at, std::string::npos);
  EXPECT_EQ(out.substr(prompt_at), std::string(msg::prompt_input) + msg::prompt_output +
                                       msg::prompt_first_option + msg::prompt_option + give_back);
  // And the panel itself went out once: each of its cells one glyph.
  vt t(25, 80);
  t.feed(out.substr(0, prompt_at));
  for (int k = 0; k < 20; ++k)
    EXPECT_EQ(t.line(3 + k, 2, 68), panel_row_utf8(k)) << "panel row " << k + 1;
  size_t glyph_bytes = 0;
  for (int k = 0; k < 20; ++k)
    glyph_bytes += panel_row_utf8(k).size();
  size_t escapes = 0;
  // When no escape is left, find returns npos, which is not below prompt_at, and the loop ends.
  for (size_t at = out.find('\x1b'); at < prompt_at; at = out.find('\x1b', at + 1))
    ++escapes;
  // Entering, one SGR, and a cursor move per panel row and for the prompt.
  EXPECT_EQ(escapes, 1u + 1u + 20u + 1u);
  // The longest of the 23 sequences, the SGR, takes 10 bytes, so 12 for each is a generous bound.
  // Drawing the panel twice would add at least 20 * 67 = 1340 bytes and break it.
  EXPECT_LT(prompt_at, glyph_bytes + 23 * 12);
}

TEST(terminal_video, invalidated_the_terminal_is_cleared_and_every_drawn_cell_sent_again) {
  drawn_row d;
  d.screen.invalidate();
  d.write(3, 10, 'Y', 0x17);
  const std::string sent = d.sent_before_prompt();
  vt t(25, 80);
  t.feed("\x1b[?1049h");
  t.feed("garbage on the screen");
  t.feed(sent);
  std::string want(67, 'X');
  // The row starts at column 2, so the cell at column 10 is index 8.
  want[8] = 'Y';
  EXPECT_EQ(t.line(3, 2, 68), want);
  EXPECT_EQ(t.line(0), std::string(80, ' '));
  // The reset precedes the erase because a terminal may erase in the current background, which
  // would leave the cleared screen blue.
  EXPECT_EQ(sent.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

// A stop gives the screen back; the continue repaints what the terminal
// showed: the panel, the prompts and the echoed answer, in their colours,
// with the cursor where the next answer goes.
TEST(terminal_video, the_continue_after_a_stop_repaints_what_the_terminal_showed) {
  // With 25 rows the prompts scroll the screen, with 40 they do not, so both ways of following the
  // terminal are covered.
  for (const int terminal_rows : {25, 40}) {
    memory_host h;
    h.stdin_bytes = "IN.TXT\n";
    const terminal_facts facts{true, terminal_rows, 80, 256, false, false, true, true};
    terminal_video screen(h, &facts);
    uint8_t mode = 0, page = 0;
    screen.video_get_mode(mode, page);
    for (int k = 0; k < 20; ++k) {
      for (int i = 0; i < 67; ++i) {
        screen.video_set_cursor(page, static_cast<uint8_t>(3 + k), static_cast<uint8_t>(2 + i));
        screen.video_write_cell(page, static_cast<uint8_t>(help_box[k][i]), 0x17, 1);
      }
    }
    screen.video_set_cursor(page, 23, 0);
    h.console(msg::prompt_input);
    char answer[80];
    h.read_console_line(answer, sizeof answer);
    vt t(terminal_rows, 80);
    fill_user_screen(t);
    const auto user_screen = t.primary;
    // Nothing is flushed here: the read must already have sent the prompt, or the echo fed next
    // would land ahead of it.
    t.feed(h.console_text);
    t.feed("IN.TXT\n");  // the terminal's echo of the typed line
    const size_t from = h.console_text.size();
    h.console(msg::prompt_output);
    h.flush_console();
    t.feed(h.console_text.substr(from));
    // Copies, since the stop and the continue change the model's own grids.
    const auto shown = t.alternate;
    const auto shown_sgr = t.alternate_sgr;
    const int row = t.row, column = t.column;
    // The prompt is first written on row 24. With 25 rows, the newline of the echo and the one
    // that opens the next prompt each scroll it up a row, to 22. With 40 rows it stays.
    ASSERT_EQ(t.line(terminal_rows == 25 ? 22 : 24, 0, 29), "  > Input filespecs  ?: IN.TXT");

    t.feed(give_back);  // what the stop sends
    EXPECT_FALSE(t.on_alternate);
    EXPECT_EQ(t.primary, user_screen);

    std::vector<char> bytes(512 * 1024);
    // A static call that is handed no screen, so it must find the one in use by itself. It fills
    // the caller's buffer and returns the length, which is used in place of a terminating null.
    const size_t n = terminal_video::continue_bytes(bytes.data(), bytes.size());
    t.feed(std::string(bytes.data(), n));
    ASSERT_TRUE(t.on_alternate);
    for (int r = 0; r < terminal_rows; ++r) {
      EXPECT_EQ(t.alternate[r], shown[r]) << terminal_rows << " rows: row " << r;
      EXPECT_EQ(t.alternate_sgr[r], shown_sgr[r]) << terminal_rows << " rows: row " << r;
    }
    EXPECT_EQ(t.row, row);
    EXPECT_EQ(t.column, column);
    // Drawn in the attribute the answer will be echoed in.
    EXPECT_EQ(t.sgr, "\x1b[0;37;44m");
  }
}

}  // namespace
}  // namespace quireset
