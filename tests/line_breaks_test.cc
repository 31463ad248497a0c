// quireset's own lines on a terminal, broken between words at its width,
// each continuation under the text after "quireset: "; into a file or a
// pipe, one line each.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/standard_error.h"
#include "run_fixture.h"

namespace quireset::testing {
namespace {

std::string broken(const std::string& line, int width) {
  char out[2 * standard_error::line_size];
  const size_t n = standard_error::wrapped(line.data(), line.size(), width, out, sizeof out);
  return std::string(out, n);
}

// The columns of each line of a broken text, by UTF-8 character.
std::vector<size_t> widths(const std::string& text) {
  std::vector<size_t> all(1, 0);
  for (const char c : text) {
    if (c == '\n') {
      all.push_back(0);
    } else if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
      ++all.back();
    }
  }
  return all;
}

const std::string step =
    "quireset: 2. Put them in the paper tray without turning the pile over, the top sheet still "
    "on top, the printed side facing up, the edge that went into the printer first going in "
    "first again (for these pages: their top edge).";

struct break_case {
  const char* name;
  std::string line;
  int width;
  std::string expected;
};

TEST(line_breaks, fall_between_words_at_the_width_with_the_continuations_indented) {
  const std::string pad(10, ' ');
  const std::vector<break_case> cases = {
      {"60 columns", step, 60,
       "quireset: 2. Put them in the paper tray without turning the\n" + pad +
           "pile over, the top sheet still on top, the printed\n" + pad +
           "side facing up, the edge that went into the\n" + pad +
           "printer first going in first again (for these\n" + pad + "pages: their top edge)."},
      {"100 columns", step, 100,
       "quireset: 2. Put them in the paper tray without turning the pile over, the top sheet "
       "still on top,\n" +
           pad +
           "the printed side facing up, the edge that went into the printer first going in "
           "first again\n" +
           pad + "(for these pages: their top edge)."},
      {"a line that fits stays as it is", "quireset: both sides are printed.", 60,
       "quireset: both sides are printed."},
      {"no width: one line", step, 0, step},
      {"too narrow to hold a word: one line", step, 15, step},
      // A word wider than the room is cut at the width.
      {"a long path", "quireset: the pages went to /" + std::string(60, 'x') + " and b", 40,
       "quireset: the pages went to\n" + pad + "/" + std::string(29, 'x') + "\n" + pad +
           std::string(30, 'x') + "\n" + pad + "x and b"},
      // Characters, not bytes, are columns.
      {"UTF-8", "quireset: r\xc3\xa9sum\xc3\xa9 r\xc3\xa9sum\xc3\xa9 r\xc3\xa9sum\xc3\xa9", 24,
       "quireset: r\xc3\xa9sum\xc3\xa9 r\xc3\xa9sum\xc3\xa9\n" + pad + "r\xc3\xa9sum\xc3\xa9"},
      // The blanks the text starts with stay, as in the test sheets' keys.
      {"leading blanks", "quireset:   u  printed side up: the big number on the top sheet", 40,
       "quireset:   u  printed side up: the big\n" + pad + "number on the top sheet"},
  };
  for (const break_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = broken(c.line, c.width);
    EXPECT_EQ(shown, c.expected);
    if (c.width >= 20) {
      for (const size_t w : widths(shown))
        EXPECT_LE(w, static_cast<size_t>(c.width)) << shown;
    }
  }
}

// A hint of the run: on a terminal of 60 columns broken at its width, into
// a file one line, with the same words.
TEST(line_breaks, a_hint_breaks_on_a_terminal_and_is_one_line_in_a_file) {
  const std::string long_name = "report.txt";
  std::string one_line;
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "file");
    memory_host h;
    h.error_terminal = terminal;
    h.error_columns = terminal ? 60 : 0;
    h.put(long_name, "P1\fP2\fP3");
    // "the pages went to a-rather-long-output-name.A and ...": 87 columns.
    ASSERT_EQ(run_job(h, {long_name, "a-rather-long-output-name.final.txt", "/B"}).status, 0);
    ASSERT_FALSE(h.error_text.empty());
    if (!terminal) {
      one_line = h.error_text;
      EXPECT_EQ(std::count(one_line.begin(), one_line.end(), '\n'), 1) << one_line;
      EXPECT_GT(one_line.size(), 80u) << one_line;
      continue;
    }
    for (const size_t w : widths(h.error_text))
      EXPECT_LE(w, 60u) << h.error_text;
    std::string joined = h.error_text;
    for (size_t at; (at = joined.find("\n          ")) != std::string::npos;)
      joined.replace(at, 11, " ");
    EXPECT_EQ(joined, one_line);
  }
}

}  // namespace
}  // namespace quireset::testing
