// The progress line on the in-memory host, with a clock that moves on by a
// set step at each reading: when it is drawn, that it is gone before any
// console text and at the end, and that it changes no byte of any output.
#include "run/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_fixture.h"
#include "x_pages.h"

namespace quireset {
namespace {

using testing::run_job;

constexpr char clear_line[] = "\r\x1b[K";

// Standard output and standard error as one screen would show them; counts
// console text that reaches the screen while the progress line is up, and
// lines drawn while nothing would clear them when a signal ends the run.
class screen_host : public memory_host {
 public:
  std::string screen;
  int console_over_status = 0;
  bool signals_clear_line = false;
  int drawn_unguarded = 0;

 protected:
  void sys_status_line(bool up) override { signals_clear_line = up; }
  int64_t sys_console_write(const char* bytes, size_t n) override {
    if (status_up_ && output_terminal) ++console_over_status;
    screen.append(bytes, n);
    return memory_host::sys_console_write(bytes, n);
  }
  void sys_error_write(const char* bytes, size_t n) override {
    const std::string piece(bytes, n);
    if (piece == clear_line) status_up_ = false;
    if (piece == "\x1b[K") {  // the end of a drawn line
      status_up_ = true;
      if (!signals_clear_line) ++drawn_unguarded;
    }
    screen += piece;
    memory_host::sys_error_write(bytes, n);
  }

 private:
  bool status_up_ = false;
};

// A text of many scan blocks and pages: 40 pages of 20 KB.
std::string long_text() {
  return testing::x_pages(20 * 1024, 40);
}

struct terminal_case {
  const char* name;
  std::vector<std::string> words;
  bool error_terminal;
  bool output_terminal;
  bool input_terminal;
  bool shows_finding;
  bool shows_writing;
};

TEST(progress, drawn_only_on_a_terminal_and_gone_at_the_end) {
  const terminal_case cases[] = {
      {"stderr a terminal", {"IN", "OUT"}, true, false, false, true, true},
      {"two-sided", {"IN", "OUT", "/B"}, true, false, false, true, true},
      {"stdout and stderr one terminal", {"IN", "OUT"}, true, true, false, true, true},
      {"stderr a file", {"IN", "OUT"}, false, true, true, false, false},
      // Pages shown on the terminal are not drawn over.
      {"pages to the terminal", {"IN", "CON:"}, true, true, false, true, false},
      {"pages to standard output, a file", {"IN", "CON:"}, true, false, false, true, true},
      // Nor is what the user types.
      {"text typed at the keyboard", {"CON:", "OUT"}, true, false, true, false, true},
      {"text from a pipe", {"CON:", "OUT"}, true, false, false, true, true},
  };
  const std::string text = long_text();
  for (const terminal_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_host plain;
    plain.put("IN", text);
    plain.stdin_bytes = text;
    const auto without = run_job(plain, c.words);

    screen_host h;
    h.put("IN", text);
    h.stdin_bytes = text;
    h.error_terminal = c.error_terminal;
    h.output_terminal = c.output_terminal;
    h.input_terminal = c.input_terminal;
    h.clock_step = 300;  // every reading of the clock 300 ms after the last
    const auto with = run_job(h, c.words);

    EXPECT_EQ(with.status, 0);
    EXPECT_EQ(with.console, without.console);
    EXPECT_EQ(h.names(), plain.names());
    for (const std::string& name : plain.names())
      EXPECT_EQ(h.get(name), plain.get(name)) << name;
    EXPECT_EQ(h.error_text.find("\rquireset: finding pages: ") != std::string::npos,
              c.shows_finding)
        << h.error_text;
    EXPECT_EQ(h.error_text.find("\rquireset: writing pages: ") != std::string::npos,
              c.shows_writing)
        << h.error_text;
    EXPECT_EQ(h.console_over_status, 0) << h.screen;
    EXPECT_EQ(h.drawn_unguarded, 0);
    EXPECT_FALSE(h.signals_clear_line);
    if (!h.error_text.empty()) {
      // Cleared last: nothing of it is left on the screen.
      const std::string& e = h.error_text;
      EXPECT_EQ(e.substr(e.size() - 4), clear_line);
    }
  }
}

// A run that fails with the line up clears it, and the signals go back to
// what they were.
TEST(progress, gone_after_a_failed_run) {
  screen_host h;
  h.put("IN", long_text());
  h.put("OUT", "");
  h.make_read_only("OUT");
  h.error_terminal = true;
  h.clock_step = 300;
  const auto r = run_job(h, {"IN", "OUT"});
  EXPECT_EQ(r.status, 1);
  ASSERT_NE(h.error_text.find("\rquireset: finding pages: "), std::string::npos);
  // Cleared before the line that gives the system's reason.
  const std::string reason = "quireset: OUT: Permission denied\n";
  const std::string end = clear_line + reason;
  ASSERT_GE(h.error_text.size(), end.size());
  EXPECT_EQ(h.error_text.substr(h.error_text.size() - end.size()), end);
  EXPECT_EQ(h.drawn_unguarded, 0);
  EXPECT_FALSE(h.signals_clear_line);
}

TEST(progress, counts_pages_and_bytes) {
  const std::string text = long_text();
  memory_host h;
  h.put("IN", text);
  h.error_terminal = true;
  h.clock_step = 1000;
  ASSERT_EQ(run_job(h, {"IN", "OUT"}).status, 0);
  // The scan reads 128 KiB blocks; the clock says a second per reading.
  EXPECT_NE(h.error_text.find("finding pages: 13 so far, 0.3 MB, 0.1 MB/s\x1b[K"),
            std::string::npos)
      << h.error_text;
  // 41 pages: 40 of 20 KB and the empty one after the last form feed.
  EXPECT_NE(h.error_text.find("writing pages: 41 of 41, 0.8 of 0.8 MB, "), std::string::npos)
      << h.error_text;
}

TEST(progress, not_before_a_second) {
  memory_host h;
  h.put("IN", long_text());
  h.error_terminal = true;
  h.clock_step = 10;  // the run takes about a second of readings in all: under it
  ASSERT_EQ(run_job(h, {"IN", "OUT"}).status, 0);
  EXPECT_EQ(h.error_text, "");
}

TEST(progress, cut_to_the_terminal_width) {
  memory_host h;
  h.put("IN", long_text());
  h.error_terminal = true;
  h.error_columns = 30;
  h.clock_step = 1000;
  ASSERT_EQ(run_job(h, {"IN", "OUT"}).status, 0);
  ASSERT_NE(h.error_text.find("\rquireset: writing pages: 41 o\x1b[K"), std::string::npos)
      << h.error_text;
}

}  // namespace
}  // namespace quireset
