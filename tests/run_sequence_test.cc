// Whole runs: the phases in order, the words taken, how every run ends.
#include "run_sequence.h"
#include "run/run_end.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run/messages.h"
#include "run_fixture.h"

namespace quireset {
namespace {

using testing::EOT;
using testing::page_count_line;
using testing::run_job;

TEST(run_sequence, the_typical_two_sided_run) {
  memory_host h;
  h.put("IN.TXT", "P1\fP2\fP3");
  const auto r = run_job(h, {"IN.TXT", "OUT.TXT", "/B"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, page_count_line(3) + msg::note_keep_blank + msg::note_add_blank +
                           msg::note_remove_headers);
  EXPECT_EQ(h.get("OUT.A"), "P2 " + EOT);
  EXPECT_EQ(h.get("OUT.B"), "P3\f\r\nP1 " + EOT);
  EXPECT_FALSE(h.exists("OUT.TXT"));
}

TEST(run_sequence, a_successful_run_prints_only_the_page_count) {
  memory_host h;
  h.put("IN", "A\fB");
  const auto r = run_job(h, {"IN"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, page_count_line(2));
  EXPECT_EQ(h.get("temp0.fil"), "B\f\r\nA\f" + EOT);
}

TEST(run_sequence, the_single_page_warning_is_no_failure) {
  memory_host h;
  h.put("IN", "A");
  EXPECT_EQ(run_job(h, {"IN", "OUT", "/B"}).status, 0);
}

TEST(run_sequence, every_file_is_closed_at_the_end) {
  memory_host h;
  h.put("IN", "P1\fP2\fP3");
  ASSERT_EQ(run_job(h, {"IN", "OUT", "/B"}).status, 0);
  int opens = 0, closes = 0;
  for (const op_record& op : h.log) {
    opens += op.kind == op_kind::open_read || op.kind == op_kind::open_write;
    closes += op.kind == op_kind::close;
  }
  EXPECT_EQ(opens, 4);
  EXPECT_EQ(closes, 4);
}

TEST(run_sequence, only_31_words_are_taken) {
  std::vector<std::string> words{"IN", "OUT"};
  while (words.size() < 30)
    words.push_back("x");
  memory_host h31;
  h31.put("IN", "A\fB");
  words.push_back("/C");  // word 31
  ASSERT_EQ(run_job(h31, words).status, 0);
  EXPECT_EQ(h31.get("OUT"), "A\fB" + EOT);

  words.back() = "x";
  words.push_back("/C");  // word 32: past the list
  memory_host h32;
  h32.put("IN", "A\fB");
  ASSERT_EQ(run_job(h32, words).status, 0);
  EXPECT_EQ(h32.get("OUT"), "B\f\r\nA\f" + EOT);
}

TEST(run_sequence, no_words_reads_the_console_and_writes_temp0) {
  memory_host h;
  h.stdin_bytes = "one\ftwo";
  const auto r = run_job(h, {});
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(h.get("temp0.fil"), "two\f\r\none\f" + EOT);
}

TEST(run_sequence, console_input_is_kept_for_the_second_pass) {
  memory_host h;
  h.stdin_bytes = "P1\fP2\fP3";
  const auto r = run_job(h, {"CON:", "OUT", "/B"});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(h.get("OUT.A"), "P2 " + EOT);
  EXPECT_EQ(h.get("OUT.B"), "P3\f\r\nP1 " + EOT);
}

TEST(run_sequence, the_null_device_as_input_is_an_empty_text) {
  memory_host h;
  const auto r = run_job(h, {"NUL:", "OUT"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.console, page_count_line(1));
  EXPECT_EQ(h.get("OUT"), EOT);
}

// Which raw write is the n-th on OUT, found by a run without faults.
long nth_write_to(const std::string& text, const std::vector<std::string>& words,
                  const std::string& file, int n) {
  memory_host probe;
  probe.put("IN", text);
  run_job(probe, words);
  int seen = 0;
  for (size_t i = 0; i < probe.log.size(); ++i) {
    const op_record& op = probe.log[i];
    if (op.kind == op_kind::write && op.target == file && ++seen == n) return long(i) + 1;
  }
  return 0;
}

TEST(run_sequence, writes_that_fail_end_the_run_with_status_1) {
  // The only raw write is the flush when the file is closed: a full disk
  // there must not pass for success.
  const long op = nth_write_to("A\fB", {"IN", "OUT"}, "OUT", 1);
  ASSERT_GT(op, 0);
  memory_host h;
  h.put("IN", "A\fB");
  h.fail_at = op;
  const auto r = run_job(h, {"IN", "OUT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, page_count_line(2) + msg::write_failed);
}

TEST(run_sequence, a_failed_close_of_an_output_is_a_write_failure) {
  memory_host probe;
  probe.put("IN", "A");
  run_job(probe, {"IN", "OUT", "/B"});
  long op = 0;
  for (size_t i = 0; i < probe.log.size(); ++i) {
    if (probe.log[i].kind == op_kind::close && probe.log[i].target == "OUT.B") op = long(i) + 1;
  }
  memory_host h;
  h.put("IN", "A");
  h.fail_at = op;
  const auto r = run_job(h, {"IN", "OUT", "/B"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console.substr(r.console.size() - std::strlen(msg::write_failed)), msg::write_failed);
}

TEST(run_sequence, short_writes_are_continued) {
  const long op = nth_write_to("A\fB", {"IN", "OUT"}, "OUT", 1);
  memory_host h;
  h.put("IN", "A\fB");
  h.short_at = op;
  ASSERT_EQ(run_job(h, {"IN", "OUT"}).status, 0);
  EXPECT_EQ(h.get("OUT"), "B\f\r\nA\f" + EOT);
}

TEST(run_sequence, double_spacing_costs_few_write_calls) {
  // About 9 MB of short CR LF lines in pages of 200 lines.
  std::string text;
  int lines = 0;
  while (text.size() < 9'000'000) {
    text += "a line of text of the usual sort, some sixty bytes long...\r\n";
    if (++lines % 200 == 0) text += '\f';
  }
  memory_host h;
  h.put("IN", text);
  ASSERT_EQ(run_job(h, {"IN", "OUT", "/D", "/C"}).status, 0);
  // Every line and every form feed (a line of its own here) gets CR LF.
  const size_t form_feeds = size_t(lines / 200);
  EXPECT_EQ(h.get("OUT").size(), text.size() + 2 * (size_t(lines) + form_feeds) + 1);
  EXPECT_LT(h.file_writes(), lines / 100) << lines << " lines";
}

}  // namespace
}  // namespace quireset
