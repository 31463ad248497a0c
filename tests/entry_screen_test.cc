/*
 * Runs the interactive entry screen against a simulated 25 by 80 display and an in-memory host,
 * then checks what was drawn, asked, stored and put back. Typed bytes go into the host's standard
 * input, the entry code runs on a run state tied to both fakes, and the tests read the results
 * from that state, the console text and the logs. A recording display keeps the order of video
 * operations, while a picture-taking host catches the screen as it stands before a read. Later
 * tests carry typed answers through whole runs and compare the files with those of the same job
 * given as command line words.
 */
#include "entry/entry_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "entry/help_panel.h"
#include "host/memory_host.h"
#include "run/messages.h"
#include "run/run_end.h"
#include "run_fixture.h"
#include "run_sequence.h"
#include "video/screen_model.h"

namespace quireset {
namespace {

// Console text is compared byte for byte, so the line feeds matter: the first option prompt starts
// with two, the later ones with one.
constexpr char input_prompt[] = "\n  > Input filespecs  ?: ";
constexpr char output_prompt[] = "\n  > Output filespecs ?: ";
constexpr char first_option_prompt[] = "\n\n  > Enter an option <ret> ?: ";
constexpr char option_prompt[] = "\n  > Enter an option <ret> ?: ";

// Both ends are inclusive, giving 20 rows of 67 columns. Screen cell (3, 2) is help_box[0][0],
// which is why the tests subtract 3 and 2 when they index the box.
bool in_panel(int row, int column) {
  return row >= 3 && row <= 22 && column >= 2 && column <= 68;
}

// Every cell different from its neighbours and from the panel's blue, so
// that a cell put back from the wrong place shows.
screen_cell pattern_cell(int row, int column) {
  // Cell (3, 2) gets '!' + 23, which is '8', and attribute 0x20 + 11 = 0x2B. Characters stay
  // within 33 to 122 and attributes within 0x20 to 0x6F, so a pattern cell can't be taken for the
  // panel's 0x07 or 0x17 attribute or for its line-drawing characters.
  return {static_cast<uint8_t>('!' + (row * 7 + column) % 90),
          static_cast<uint8_t>(0x20 + (row * 3 + column) % 0x50)};
}

enum class video_op { get_mode, set_cursor, read_cell, write_cell };

// One logged operation. Fields that an operation has no value for hold a filler: page is -1 for
// get_mode, character and attribute are 0 for get_mode and set_cursor, and count is 0 except for
// write_cell.
struct op_entry {
  video_op op;
  int page;
  int row;  // the cursor when the operation happened
  int column;
  uint8_t character;
  uint8_t attribute;
  int count;
};

// The screen model with a log of every video operation and the cursor at it.
class recording_screen : public screen_model {
 public:
  recording_screen(uint8_t mode, uint8_t page) : screen_model(mode, page) {
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c)
        cells[r][c] = pattern_cell(r, c);
    }
    // A starting place that neither drawing nor prompting uses, so a test can tell that the cursor
    // was never moved.
    cursor_row = 7;
    cursor_column = 33;
  }
  void video_get_mode(uint8_t& m, uint8_t& p) override {
    log.push_back({video_op::get_mode, -1, cursor_row, cursor_column, 0, 0, 0});
    screen_model::video_get_mode(m, p);
  }
  // The move is made before it is logged, so the entry holds the new position and not the one
  // being left.
  void video_set_cursor(uint8_t p, uint8_t row, uint8_t column) override {
    screen_model::video_set_cursor(p, row, column);
    log.push_back({video_op::set_cursor, p, cursor_row, cursor_column, 0, 0, 0});
  }
  // The model has to fill in ch and attr first; logging before the call would record whatever the
  // caller's variables held.
  void video_read_cell(uint8_t p, uint8_t& ch, uint8_t& attr) override {
    screen_model::video_read_cell(p, ch, attr);
    log.push_back({video_op::read_cell, p, cursor_row, cursor_column, ch, attr, 0});
  }
  // Logged ahead of the write, so the entry shows the cursor as the write found it, whatever the
  // model does afterwards.
  void video_write_cell(uint8_t p, uint8_t ch, uint8_t attr, uint16_t count) override {
    log.push_back({video_op::write_cell, p, cursor_row, cursor_column, ch, attr, count});
    screen_model::video_write_cell(p, ch, attr, count);
  }
  // Counted rather than passed on: a normal return from the entry screen must give one release,
  // and an ending at a filespec prompt none.
  void video_release() override { ++releases; }
  // Copied into a string, so the text can be checked after the run without relying on the caller's
  // pointer.
  void video_last_words(const char* text) override { last_words = text; }

  std::vector<op_entry> log;
  int releases = 0;
  std::string last_words;
};

// Holds copies of the cells, because the live screen has been restored by the time a test looks at
// it.
struct screen_picture {
  screen_cell cells[25][80];
  int cursor_row;
  int cursor_column;
};

// The memory host, taking a picture of the screen each time an answer is
// about to be read: what the user sees while a prompt waits.
class prompting_host : public memory_host {
 public:
  // Keeps a reference, so the screen must outlive the host; the test declares the screen first for
  // that reason.
  explicit prompting_host(const screen_model& screen) : screen_(screen) {}
  std::vector<screen_picture> pictures;
  long reads = 0;

 protected:
  int64_t sys_console_read(uint8_t* buffer, size_t n) override {
    // Every read is counted, but pictures stop at 16. Reads go a byte at a time, so without a
    // limit each typed character would cost another copy of the whole screen.
    if (reads++ == 0 || pictures.size() < 16) {
      screen_picture p{};
      for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c)
          p.cells[r][c] = screen_.cells[r][c];
      }
      p.cursor_row = screen_.cursor_row;
      p.cursor_column = screen_.cursor_column;
      pictures.push_back(p);
    }
    // The bytes are fetched after the picture is taken, so the picture shows the prompt still
    // waiting for its answer.
    return memory_host::sys_console_read(buffer, n);
  }

 private:
  const screen_model& screen_;
};

using testing::picked_up;
using testing::run_entry;
using testing::run_typed;

// ---- The panel and the screen ----

struct mode_case {
  uint8_t mode;
  // The panel attribute expected in that mode, checked both in box_attr and in each drawn cell.
  uint8_t attribute;
};

class panel_by_mode : public ::testing::TestWithParam<mode_case> {};

TEST_P(panel_by_mode, panel_drawn_over_the_screen_and_everything_put_back) {
  const mode_case m = GetParam();
  recording_screen screen(m.mode, 2);
  prompting_host h(screen);
  // Two filespecs and an empty line, the shortest set of answers that passes all the prompts and
  // lets the entry screen return.
  h.stdin_bytes = "IN\nOUT\n\n";
  auto s = picked_up(h, &screen);
  ASSERT_EQ(run_entry(*s), -1);

  EXPECT_EQ(s->video_mode, m.mode);
  EXPECT_EQ(s->video_page, 2);
  EXPECT_EQ(s->box_attr, m.attribute);

  // While the first prompt waits: the panel over the screen, the rest as it
  // was, the cursor on row 23, column 0.
  ASSERT_FALSE(h.pictures.empty());
  // The first picture belongs to the first console read, so this is the screen under the input
  // prompt, before anything is restored.
  const screen_picture& shown = h.pictures.front();
  EXPECT_EQ(shown.cursor_row, 23);
  EXPECT_EQ(shown.cursor_column, 0);
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const screen_cell& cell = shown.cells[r][c];
      if (in_panel(r, c)) {
        EXPECT_EQ(cell.character, static_cast<uint8_t>(help_box[r - 3][c - 2]))
            << "row " << r << " column " << c;
        EXPECT_EQ(cell.attribute, m.attribute) << "row " << r << " column " << c;
      } else {
        EXPECT_EQ(cell, pattern_cell(r, c)) << "row " << r << " column " << c;
      }
    }
  }

  // After the restore: every cell as before, the cursor on the last cell.
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c)
      EXPECT_EQ(screen.cells[r][c], pattern_cell(r, c));
  }
  // The restore pass moves the cursor to each cell in turn and nothing moves it afterwards, so it
  // stays on the last one.
  EXPECT_EQ(screen.cursor_row, 24);
  EXPECT_EQ(screen.cursor_column, 79);
  EXPECT_EQ(screen.releases, 1);

  // The saved screen holds each cell as character then attribute.
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      // Two bytes a cell, row by row: row 1, column 2 is cell 82, with its character at byte 164
      // and its attribute at 165. The last cell ends at byte 3999.
      ASSERT_EQ(s->screen_save[2 * (80 * r + c)], pattern_cell(r, c).character);
      ASSERT_EQ(s->screen_save[2 * (80 * r + c) + 1], pattern_cell(r, c).attribute);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(text_modes, panel_by_mode,
                         ::testing::Values(mode_case{2, 0x07}, mode_case{3, 0x17},
                                           mode_case{7, 0x07}));

// Checks the exact sequence, not just the final picture. The save pass takes 2000 moves, 2000
// reads and 1340 panel writes, and the restore pass 2000 moves and 2000 writes; with get_mode and
// the prompt's cursor move that makes 9342 entries.
TEST(entry_screen, cells_visited_in_order_and_each_read_before_it_is_written) {
  recording_screen screen(3, 1);
  memory_host h;
  h.stdin_bytes = "IN\nOUT\n\n";
  auto s = picked_up(h, &screen);
  ASSERT_EQ(run_entry(*s), -1);

  // The log: get_mode, the save-and-draw pass, the prompt cursor, the
  // restore pass. Every operation names the page that was reported.
  ASSERT_FALSE(screen.log.empty());
  EXPECT_EQ(screen.log[0].op, video_op::get_mode);
  // Walks the log once from start to end. Each expected operation uses up one entry, so an extra
  // or missing one puts all later checks out of step.
  size_t i = 1;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      ASSERT_LT(i + 1, screen.log.size());
      const op_entry& move = screen.log[i++];
      ASSERT_EQ(move.op, video_op::set_cursor) << r << "," << c;
      ASSERT_EQ(move.row * 80 + move.column, r * 80 + c);
      const op_entry& read = screen.log[i++];
      ASSERT_EQ(read.op, video_op::read_cell) << r << "," << c;
      ASSERT_EQ(read.row * 80 + read.column, r * 80 + c);
      // What was read is what was there before anything was drawn.
      ASSERT_EQ(read.character, pattern_cell(r, c).character);
      ASSERT_EQ(read.attribute, pattern_cell(r, c).attribute);
      // Cells outside the panel are saved but not written, so the next entry for them must already
      // be the move to the following cell.
      if (in_panel(r, c)) {
        const op_entry& write = screen.log[i++];
        ASSERT_EQ(write.op, video_op::write_cell) << r << "," << c;
        ASSERT_EQ(write.row * 80 + write.column, r * 80 + c);
        ASSERT_EQ(write.count, 1);
        ASSERT_EQ(write.character, static_cast<uint8_t>(help_box[r - 3][c - 2]));
      }
    }
  }
  ASSERT_LT(i, screen.log.size());
  EXPECT_EQ(screen.log[i].op, video_op::set_cursor);
  EXPECT_EQ(screen.log[i].row, 23);
  EXPECT_EQ(screen.log[i].column, 0);
  ++i;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      ASSERT_LT(i + 1, screen.log.size());
      const op_entry& move = screen.log[i++];
      ASSERT_EQ(move.op, video_op::set_cursor);
      ASSERT_EQ(move.row * 80 + move.column, r * 80 + c);
      const op_entry& write = screen.log[i++];
      ASSERT_EQ(write.op, video_op::write_cell);
      ASSERT_EQ(write.character, pattern_cell(r, c).character);
      ASSERT_EQ(write.attribute, pattern_cell(r, c).attribute);
      ASSERT_EQ(write.count, 1);
    }
  }
  // Nothing may follow the restore pass; without this check, stray operations at the end of the
  // log would go unnoticed.
  EXPECT_EQ(i, screen.log.size());
  for (const op_entry& e : screen.log) {
    // The mode query is logged with page -1, since it is the call that reports the page.
    if (e.op != video_op::get_mode) {
      EXPECT_EQ(e.page, 1);
    }
  }
}

class other_modes : public ::testing::TestWithParam<int> {};

// Answers are waiting on standard input, so the empty console text and the absence of console
// reads show that the prompts were skipped, not that input had run out. The single log entry is
// the mode query itself.
TEST_P(other_modes, draw_nothing_and_ask_nothing) {
  recording_screen screen(static_cast<uint8_t>(GetParam()), 0);
  memory_host h;
  h.stdin_bytes = "IN\nOUT\n/B\n";
  auto s = picked_up(h, &screen);
  ASSERT_EQ(run_entry(*s), -1);
  ASSERT_EQ(screen.log.size(), 1u);
  EXPECT_EQ(screen.log[0].op, video_op::get_mode);
  EXPECT_EQ(h.console_text, "");
  EXPECT_EQ(s->entered_count, 0);
  EXPECT_STREQ(s->input_arg, "");
  EXPECT_STREQ(s->second_arg, "");
  EXPECT_EQ(screen.cursor_row, 7);
  for (const op_record& r : h.log)
    EXPECT_NE(r.kind, op_kind::console_read);
}

// Includes the neighbours of the accepted modes 2, 3 and 7, and both ends of the byte range.
INSTANTIATE_TEST_SUITE_P(modes, other_modes,
                         ::testing::Values(0, 1, 4, 5, 6, 8, 0x0D, 0x12, 0x13, 0x7F, 0xFF));

TEST(entry_screen, no_display_asks_nothing_and_the_run_goes_on_with_no_words) {
  memory_host h;
  h.stdin_bytes = "IN\n";
  std::unique_ptr<run_state> s;
  // A null screen stands for a run with no display. The argument count stays at 1, the value it
  // has before any typed words are added.
  run_typed(h, nullptr, &s);
  EXPECT_EQ(s->argument_count, 1);
  EXPECT_EQ(s->entered_count, 0);
  EXPECT_EQ(h.console_text.find(input_prompt), std::string::npos);
}

// ---- Answer streams ----

struct answer_case {
  const char* name;
  std::string typed;
  int status;  // -1: the entry screen returned
  // Expected both as the console's text after the prompts and as the display's last words; empty
  // when the entry screen returns.
  std::string failure;
  std::string input;
  std::string output;
  // The options as stored, after any cut to the buffer's size, and without the answer that ended
  // option entry.
  std::vector<std::string> options;
  // One more than the number of options when an answer or the end of input stops the entry, but 7
  // for seven options, as no eighth prompt is shown.
  int option_prompts;
  std::string left_unread;  // the next line still on standard input
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const answer_case& c, std::ostream* os) {
  *os << c.name;
}

class answer_streams : public ::testing::TestWithParam<answer_case> {};

TEST_P(answer_streams, hand_over_the_typed_lines) {
  const answer_case& c = GetParam();
  recording_screen screen(3, 0);
  memory_host h;
  h.stdin_bytes = c.typed;
  auto s = picked_up(h, &screen);
  ASSERT_EQ(run_entry(*s), c.status);

  if (c.status != -1) {
    // The run ended at a filespec prompt with the panel still up.
    std::string prompts = input_prompt;
    // A stored input filespec means that the first prompt was passed, so the failure came at the
    // output prompt and both prompts were shown.
    if (!c.input.empty()) prompts += output_prompt;
    EXPECT_EQ(h.console_text, prompts + c.failure);
    EXPECT_EQ(screen.last_words, c.failure);
    EXPECT_EQ(screen.releases, 0);
    // Pattern characters go no higher than 122, so 0xC9 here can only be the panel's own cell.
    EXPECT_EQ(screen.cells[3][3].character, 0xC9);  // not restored
    return;
  }
  std::string prompts = std::string(input_prompt) + output_prompt;
  for (int n = 1; n <= c.option_prompts; ++n)
    prompts += n == 1 ? first_option_prompt : option_prompt;
  EXPECT_EQ(h.console_text, prompts);
  EXPECT_STREQ(s->input_arg, c.input.c_str());
  // Compares addresses, not text: the argument must point at the run state's answer buffer. The
  // same holds for the output below.
  EXPECT_EQ(s->input_arg, s->input_answer);
  EXPECT_STREQ(s->second_arg, c.output.c_str());
  EXPECT_EQ(s->second_arg, s->output_answer);
  // The two filespecs count even when the output is empty. Seven options give 9 entered words and
  // an argument count of 10.
  EXPECT_EQ(s->entered_count, 2 + c.options.size());
  // The typed words count as the command line's words after entry 0.
  EXPECT_EQ(s->argument_count, 1 + s->entered_count);
  for (size_t n = 0; n < c.options.size(); ++n) {
    // Options start at entry 3, so the seventh is at entry 9.
    ASSERT_NE(s->argument_list[3 + n], nullptr);
    EXPECT_STREQ(s->argument_list[3 + n], c.options[n].c_str()) << "option " << n + 1;
  }
  // The answer that ended option entry is emptied.
  if (c.options.size() < 7) {
    EXPECT_STREQ(s->argument_list[3 + c.options.size()], "");
  }
  // Entries 1 and 2 are the command line's and stay untouched.
  EXPECT_EQ(s->argument_list[1], nullptr);
  EXPECT_EQ(s->argument_list[2], nullptr);
  EXPECT_EQ(screen.releases, 1);
  char next[80] = {};
  // Reading one more line shows that the entry screen took its own answers and no more, leaving
  // the rest for whoever reads standard input next.
  h.read_console_line(next, sizeof next);
  EXPECT_EQ(std::string(next), c.left_unread);
}

// The two sides of the filespec limit: 254 characters are taken whole, 255 end the run with a
// message.
const std::string long_254(254, 'x');
const std::string long_255(255, 'x');

// A few rules run through these cases. "E", "e" and "exit" end the options, but at a filespec
// prompt "E" is a name, and "/E" or " E" is an option. A carriage return is dropped just before a
// line feed and kept elsewhere, so "OUT\r\r\n" gives "OUT\r". Byte 26 ends input for good, even in
// mid-line. Overlong options are cut, not refused: the first two to 79 characters, the third,
// fourth and seventh to 7, so "/L=12345678" becomes "/L=1234".
INSTANTIATE_TEST_SUITE_P(
    typed, answer_streams,
    ::testing::Values(
        answer_case{"no_options", "IN\nOUT\n\nafter\n", -1, "", "IN", "OUT", {}, 1, "after"},
        answer_case{"seven_options_and_no_eighth_prompt",
                    "IN\nOUT\n/B\n/C\n/D\n/F\n/N\n/L=5\n/L=6\n/X\n",
                    -1,
                    "",
                    "IN",
                    "OUT",
                    {"/B", "/C", "/D", "/F", "/N", "/L=5", "/L=6"},
                    7,
                    "/X"},
        answer_case{"E_ends_options", "IN\nOUT\n/B\nE\n/C\n", -1, "", "IN", "OUT", {"/B"}, 2, "/C"},
        answer_case{"lower_e_ends_options", "IN\nOUT\ne\n/C\n", -1, "", "IN", "OUT", {}, 1, "/C"},
        answer_case{
            "exit_ends_options", "IN\nOUT\n/D\nexit\n/C\n", -1, "", "IN", "OUT", {"/D"}, 2, "/C"},
        answer_case{"slash_E_is_an_option", "IN\nOUT\n/E\n\n", -1, "", "IN", "OUT", {"/E"}, 2, ""},
        answer_case{"blank_E_is_an_option", "IN\nOUT\n E\n\n", -1, "", "IN", "OUT", {" E"}, 2, ""},
        answer_case{"E_at_input_is_a_filespec", "E\nOUT\n\n", -1, "", "E", "OUT", {}, 1, ""},
        answer_case{"E_at_output_is_a_filespec", "IN\nE\n\n", -1, "", "IN", "E", {}, 1, ""},
        answer_case{"option_at_output_prompt", "IN\n/B\n\n", -1, "", "IN", "/B", {}, 1, ""},
        answer_case{"empty_output_is_passed_on", "IN\n\n/B\n\n", -1, "", "IN", "", {"/B"}, 2, ""},
        answer_case{
            "blanks_at_input_are_a_filespec", "  \nOUT\n\n", -1, "", "  ", "OUT", {}, 1, ""},
        answer_case{"end_of_input_at_output", "IN\n", -1, "", "IN", "", {}, 1, ""},
        answer_case{"end_of_input_at_first_option", "IN\nOUT\n", -1, "", "IN", "OUT", {}, 1, ""},
        answer_case{"end_of_input_at_third_option",
                    "IN\nOUT\n/B\n/C\n",
                    -1,
                    "",
                    "IN",
                    "OUT",
                    {"/B", "/C"},
                    3,
                    ""},
        answer_case{
            "last_line_without_line_end", "IN\nOUT\n/B", -1, "", "IN", "OUT", {"/B"}, 2, ""},
        answer_case{"last_input_line_without_line_end", "IN", -1, "", "IN", "", {}, 1, ""},
        answer_case{
            "byte_26_ends_input_for_good", "IN\nOUT\x1a/B\n/C\n", -1, "", "IN", "OUT", {}, 1, ""},
        answer_case{
            "byte_26_at_an_option", "IN\nOUT\n/B\n\x1a/C\n", -1, "", "IN", "OUT", {"/B"}, 2, ""},
        answer_case{"cr_lf_line_ends",
                    "IN\r\nOUT\r\n/B\r\n\r\n/C\r\n",
                    -1,
                    "",
                    "IN",
                    "OUT",
                    {"/B"},
                    2,
                    "/C"},
        answer_case{
            "cr_inside_a_line_is_kept", "I\rN\nOUT\r\r\n\n", -1, "", "I\rN", "OUT\r", {}, 1, ""},
        answer_case{"cr_at_end_of_input_is_kept", "IN\nOUT\r", -1, "", "IN", "OUT\r", {}, 1, ""},
        answer_case{"longest_filespecs",
                    long_254 + "\n" + long_254 + "\n\n",
                    -1,
                    "",
                    long_254,
                    long_254,
                    {},
                    1,
                    ""},
        answer_case{"options_cut_to_their_buffers",
                    "IN\nOUT\n/B" + std::string(100, 'b') + "\n/C" + std::string(90, 'c') +
                        "\n/L=12345678\n/DDDDDDD\n/F\n/N\n/L=1234567\n/X\n",
                    -1,
                    "",
                    "IN",
                    "OUT",
                    {"/B" + std::string(77, 'b'), "/C" + std::string(77, 'c'), "/L=1234", "/DDDDDD",
                     "/F", "/N", "/L=1234"},
                    7,
                    "/X"},
        answer_case{
            "return_alone_at_input", "\nIN\n", 1, msg::no_input_filespec, "", "", {}, 0, ""},
        answer_case{"end_of_input_at_input", "", 1, msg::no_input_filespec, "", "", {}, 0, ""},
        answer_case{"byte_26_at_input", "\x1aIN\n", 1, msg::no_input_filespec, "", "", {}, 0, ""},
        answer_case{
            "cr_lf_alone_at_input", "\r\nIN\n", 1, msg::no_input_filespec, "", "", {}, 0, ""},
        answer_case{"input_filespec_too_long",
                    long_255 + "\nOUT\n",
                    1,
                    msg::filespec_too_long,
                    "",
                    "",
                    {},
                    0,
                    ""},
        answer_case{"output_filespec_too_long",
                    "IN\n" + long_255 + std::string(300, 'y') + "\n\n",
                    1,
                    msg::filespec_too_long,
                    "IN",
                    "",
                    {},
                    0,
                    ""}),
    [](const ::testing::TestParamInfo<answer_case>& info) { return std::string(info.param.name); });

// The third option is 52 characters long and keeps 7. The count of 5, two filespecs and three
// options, also shows that the cut-off rest of the line was dropped and not taken as a fourth
// option.
TEST(entry_screen, an_option_cut_short_never_writes_past_its_buffer) {
  recording_screen screen(3, 0);
  memory_host h;
  h.stdin_bytes = "IN\nOUT\n/1\n/2\n/3" + std::string(50, 'z') + "\n\n";
  auto s = picked_up(h, &screen);
  ASSERT_EQ(run_entry(*s), -1);
  // The neighbours of the third buffer keep their zero bytes.
  EXPECT_STREQ(s->option_answer_3, "/3zzzzz");
  EXPECT_STREQ(s->option_answer_4, "");
  EXPECT_EQ(s->option_answer_4[7], '\0');
  EXPECT_STREQ(s->option_answer_2, "/2");
  EXPECT_EQ(s->entered_count, 5);
}

// The three reads before the fault deliver "IN" and its line feed. The output answer is then
// empty, and no option is taken although "/B" is still waiting, so the end of input holds for the
// later prompts too.
TEST(entry_screen, a_failed_read_counts_as_end_of_input) {
  recording_screen screen(3, 0);
  memory_host h;
  h.stdin_bytes = "IN\nOUT\n/B\n";
  // Console reads go a byte at a time: the fourth is the first of the output answer.
  h.fail_at = 4;
  auto s = picked_up(h, &screen);
  ASSERT_EQ(run_entry(*s), -1);
  EXPECT_STREQ(s->input_arg, "IN");
  EXPECT_STREQ(s->second_arg, "");
  EXPECT_EQ(s->entered_count, 2);
}

// ---- Whole runs from typed answers ----

struct typed_job {
  const char* name;
  std::string typed;
  // May be shorter than the typed answers: an empty output line is matched by leaving the word
  // out.
  std::vector<std::string> words;  // the same job on the command line
  // Counts entry 0, both filespecs and the options, so it is 3 for "no_output_name" although the
  // command line has one word.
  int argument_count;              // after the entry screen
};

void PrintTo(const typed_job& j, std::ostream* os) {
  *os << j.name;
}

class typed_jobs : public ::testing::TestWithParam<typed_job> {};

// Runs the job twice on separate hosts holding the same input file and uses the command line run
// as the reference. Failing jobs are compared as well: a missing input must give the same status,
// files and message.
TEST_P(typed_jobs, give_the_same_files_as_the_command_line) {
  const typed_job& j = GetParam();
  const std::string text = "P1\fP2\fP3";

  memory_host typed;
  typed.put("IN.TXT", text);
  typed.stdin_bytes = j.typed;
  recording_screen screen(3, 0);
  std::unique_ptr<run_state> s;
  const testing::run_result by_screen = run_typed(typed, &screen, &s);

  memory_host worded;
  worded.put("IN.TXT", text);
  const testing::run_result by_words = testing::run_job(worded, j.words);

  EXPECT_EQ(by_screen.status, by_words.status);
  EXPECT_EQ(s->argument_count, j.argument_count);
  // Has to stop the test on a mismatch, because the loop below looks up the same names in both
  // hosts.
  ASSERT_EQ(typed.names(), worded.names());
  for (const std::string& name : worded.names()) {
    EXPECT_EQ(typed.get(name), worded.get(name)) << name;
  }
  // The console: the prompts, then what the command line run prints.
  ASSERT_GE(by_screen.console.size(), by_words.console.size());
  EXPECT_EQ(by_screen.console.substr(by_screen.console.size() - by_words.console.size()),
            by_words.console);
  // A search backwards that may start no later than position 0 succeeds only if the console text
  // begins with the prompt.
  EXPECT_EQ(by_screen.console.rfind(input_prompt, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    jobs, typed_jobs,
    ::testing::Values(typed_job{"single_sided", "IN.TXT\nOUT\n\n", {"IN.TXT", "OUT"}, 3},
                      typed_job{"two_sided", "IN.TXT\nOUT\n/B\n\n", {"IN.TXT", "OUT", "/B"}, 4},
                      typed_job{"option_at_output", "IN.TXT\n/B\n\n", {"IN.TXT", "/B"}, 3},
                      typed_job{"no_output_name", "IN.TXT\n\n\n", {"IN.TXT"}, 3},
                      typed_job{"four_options",
                                "IN.TXT\nOUT\n/B\n/C\n/F\n/D\nexit\n",
                                {"IN.TXT", "OUT", "/B", "/C", "/F", "/D"},
                                7},
                      typed_job{"page_length", "IN.TXT\nOUT\n/L=1\n", {"IN.TXT", "OUT", "/L=1"}, 4},
                      typed_job{"missing_input", "NONE.TXT\nOUT\n\n", {"NONE.TXT", "OUT"}, 3},
                      // Typed lines keep their cuts: the input name ends at
                      // a blank, and so does the stem of the two sides.
                      typed_job{"blanks_in_lines",
                                "IN.TXT trailing\nmy out.txt\n/B\n\n",
                                {"IN.TXT", "my", "/B"},
                                4}),
    [](const ::testing::TestParamInfo<typed_job>& info) { return std::string(info.param.name); });

TEST(typed_run, two_sided_answers_make_the_pair_of_files) {
  memory_host h;
  h.put("IN.TXT", "P1\fP2\fP3");
  h.stdin_bytes = "IN.TXT\r\nOUT\r\n/B\r\n\r\n";
  recording_screen screen(7, 0);
  const testing::run_result r = run_typed(h, &screen);
  EXPECT_EQ(r.status, 0);
  // The three pages are split over two files: side A holds page 2 and side B page 3 followed by
  // page 1, each file ending in a blank and byte 26.
  EXPECT_EQ(h.get("OUT.A"), "P2 \x1a");
  EXPECT_EQ(h.get("OUT.B"), "P3\f\r\nP1 \x1a");
  const std::string prompts = std::string(input_prompt) + output_prompt + first_option_prompt +
                              option_prompt + testing::page_count_line(3);
  // The page count follows straight after the last option prompt, so no other text may come
  // between the questions and the job's own output.
  EXPECT_EQ(r.console.substr(0, prompts.size()), prompts);
  for (int row = 0; row < 25; ++row) {
    for (int c = 0; c < 80; ++c)
      ASSERT_EQ(screen.cells[row][c], pattern_cell(row, c));
  }
}

// The lone line feed is an empty answer to the first prompt. The run ends there with status 1,
// before any file is made and without the restore pass.
TEST(typed_run, no_input_filespec_ends_the_run_with_the_panel_up) {
  memory_host h;
  h.stdin_bytes = "\n";
  recording_screen screen(3, 0);
  std::unique_ptr<run_state> s;
  const testing::run_result r = run_typed(h, &screen, &s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, std::string(input_prompt) + msg::no_input_filespec);
  // Neither this character nor the attribute below occurs in the background pattern, so the cell
  // still shows the panel.
  EXPECT_EQ(screen.cells[21][3].character, 0xBA);
  EXPECT_EQ(screen.cells[21][3].attribute, 0x17);
  EXPECT_EQ(screen.cursor_row, 23);
  EXPECT_TRUE(h.names().empty());
}

}  // namespace
}  // namespace quireset
