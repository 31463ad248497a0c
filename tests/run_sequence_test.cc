// Whole runs: the phases in order, the words taken, how every run ends.
#include "run_sequence.h"
#include "run/run_end.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "run/messages.h"
#include "run_fixture.h"

namespace quireset {
namespace {

using testing::EOT;
using testing::page_count_line;
using testing::run_job;

// A whole run: its text in IN.TXT or on standard input, what it prints, and
// every file it leaves besides IN.TXT, byte for byte.
struct whole_run_case {
  // Doubles as the test's name through the generator below, so it must be unique in the list and
  // made of letters, digits and underscores only.
  const char* label;
  std::vector<std::string> words;
  std::string text;
  // False puts the text in IN.TXT even when the words name another input, as the null device case
  // does.
  bool text_on_stdin;
  std::string console;
  // Compared as a whole, so a file left behind that is not listed here fails the case just as a
  // missing one does.
  std::map<std::string, std::string> files;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failure would show the struct as raw bytes.
void PrintTo(const whole_run_case& c, std::ostream* os) {
  *os << c.label;
}

class whole_runs : public ::testing::TestWithParam<whole_run_case> {};

TEST_P(whole_runs, print_and_write_what_they_must) {
  const whole_run_case& c = GetParam();
  memory_host h;
  if (c.text_on_stdin) {
    h.stdin_bytes = c.text;
  } else {
    h.put("IN.TXT", c.text);
  }
  const auto r = run_job(h, c.words);
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(r.console, c.console);
  // Gathers what the run left under the names the host reports; IN.TXT is passed over because the
  // test itself may have put it there.
  std::map<std::string, std::string> files;
  for (const std::string& name : h.names()) {
    if (name != "IN.TXT") files[name] = h.get(name);
  }
  EXPECT_EQ(files, c.files);
}

// What a two-sided run with an odd page count and no /C prints after the count, here with 3 pages
// and with 1. The first term has to be a std::string, since the + of two C strings does not
// compile.
const std::string notes_odd_non_collating =
    std::string(msg::note_keep_blank) + msg::note_add_blank + msg::note_remove_headers;

// Without /C the pages come out last first: A FF B gives B, FF CR LF, A, FF and the ending byte
// 26. With /B the even pages go to OUT.A and the odd ones to OUT.B, each last first, so three
// pages give P2 in the one and P3, P1 in the other. A single page leaves OUT.A with the ending
// byte alone.
INSTANTIATE_TEST_SUITE_P(
    cases, whole_runs,
    ::testing::Values(whole_run_case{"the_typical_two_sided_run",
                                     {"IN.TXT", "OUT.TXT", "/B"},
                                     "P1\fP2\fP3",
                                     false,
                                     page_count_line(3) + notes_odd_non_collating,
                                     {{"OUT.A", "P2 " + EOT}, {"OUT.B", "P3\f\r\nP1 " + EOT}}},
                      // A successful run prints only the page count.
                      whole_run_case{"no_output_name_writes_temp0",
                                     {"IN.TXT"},
                                     "A\fB",
                                     false,
                                     page_count_line(2),
                                     {{"temp0.fil", "B\f\r\nA\f" + EOT}}},
                      // The single page warning is no failure.
                      whole_run_case{
                          "a_single_page_two_sided",
                          {"IN.TXT", "OUT", "/B"},
                          "A",
                          false,
                          page_count_line(1) + msg::single_page_warning + notes_odd_non_collating,
                          {{"OUT.A", EOT}, {"OUT.B", "A\f\r\n" + EOT}}},
                      whole_run_case{"no_words_reads_the_console_and_writes_temp0",
                                     {},
                                     "one\ftwo",
                                     true,
                                     page_count_line(2),
                                     {{"temp0.fil", "two\f\r\none\f" + EOT}}},
                      whole_run_case{"console_input_is_kept_for_the_second_pass",
                                     {"CON:", "OUT", "/B"},
                                     "P1\fP2\fP3",
                                     true,
                                     page_count_line(3) + notes_odd_non_collating,
                                     {{"OUT.A", "P2 " + EOT}, {"OUT.B", "P3\f\r\nP1 " + EOT}}},
                      whole_run_case{"the_null_device_as_input_is_an_empty_text",
                                     {"NUL:", "OUT"},
                                     "",
                                     false,
                                     page_count_line(1),
                                     {{"OUT", EOT}}}),
    [](const ::testing::TestParamInfo<whole_run_case>& info) {
      return std::string(info.param.label);
    });

TEST(run_sequence, every_file_is_closed_at_the_end) {
  memory_host h;
  h.put("IN", "P1\fP2\fP3");
  ASSERT_EQ(run_job(h, {"IN", "OUT", "/B"}).status, 0);
  int opens = 0, closes = 0;
  for (const op_record& op : h.log) {
    // Each comparison counts as 0 or 1, so reads and writes are added into one total.
    opens += op.kind == op_kind::open_read || op.kind == op_kind::open_write;
    closes += op.kind == op_kind::close;
  }
  // The input is opened twice, once for each pass, and OUT.A and OUT.B once each.
  EXPECT_EQ(opens, 4);
  EXPECT_EQ(closes, 4);
}

// The same switch is tried on both sides of the limit, and the page order of the output tells
// whether it was taken. The program's own name comes on top, so 31 words make an argument count of
// 32.
TEST(run_sequence, only_31_words_are_taken) {
  std::vector<std::string> words{"IN", "OUT"};
  while (words.size() < 30)
    words.push_back("x");
  memory_host h31;
  h31.put("IN", "A\fB");
  words.push_back("/C");  // word 31
  ASSERT_EQ(run_job(h31, words).status, 0);
  // The pages in their original order show that /C at place 31 took effect.
  EXPECT_EQ(h31.get("OUT"), "A\fB" + EOT);

  // The /C at place 31 has to go, or it would still set the order and hide what becomes of word
  // 32.
  words.back() = "x";
  words.push_back("/C");  // word 32: past the list
  memory_host h32;
  h32.put("IN", "A\fB");
  ASSERT_EQ(run_job(h32, words).status, 0);
  // Last page first is the order without /C, so word 32 had no effect; nor did it make the run
  // fail.
  EXPECT_EQ(h32.get("OUT"), "B\f\r\nA\f" + EOT);
}

// An operation on an output failing, or coming up short, in a run of
// "A\fB" (or "A", two-sided).
struct output_fault_case {
  const char* label;
  // The count matters too: more than two words make the test use the one-page text.
  std::vector<std::string> words;
  // Looked up in the log of a run without faults to get the number of the operation to fault.
  testing::op_step operation;
  // True sets short_at on the host, false sets fail_at.
  bool short_transfer;
  int status;
  std::string console;  // its end
  // The output to look at after the run, and the exact bytes it must then hold.
  std::string file, kept;
};

void PrintTo(const output_fault_case& c, std::ostream* os) {
  *os << c.label;
}

class run_sequence_output_faults : public ::testing::TestWithParam<output_fault_case> {};

// Each case runs twice: once clean to learn the operation's number, then on a fresh host with the
// fault set there. Text and words must be alike in both, or the number would point at another
// operation.
TEST_P(run_sequence_output_faults, end_as_they_must) {
  const output_fault_case& c = GetParam();
  const std::string text = c.words.size() > 2 ? "A" : "A\fB";
  const long op = testing::operation_number(testing::with_input(text), c.words, {c.operation});
  // The lookup gives 0 when the clean run has no such operation; stopping here keeps a case from
  // going on without its fault.
  ASSERT_GT(op, 0);
  memory_host h;
  h.put("IN", text);
  (c.short_transfer ? h.short_at : h.fail_at) = op;
  const auto r = run_job(h, c.words);
  EXPECT_EQ(r.status, c.status);
  // Must stop the test, not just note a failure: with a shorter console the unsigned subtraction
  // below would wrap round and substr would throw.
  ASSERT_GE(r.console.size(), c.console.size());
  EXPECT_EQ(r.console.substr(r.console.size() - c.console.size()), c.console);
  EXPECT_EQ(h.get(c.file), c.kept);
}

// The failed close leaves all the bytes in OUT.B and the run must still end with 1, so right
// contents alone do not make a success. Its expected console leaves out the page count because
// only the end is compared.
INSTANTIATE_TEST_SUITE_P(cases, run_sequence_output_faults,
                         ::testing::Values(
                             // The only raw write is the flush when the file is closed: a full
                             // disk there must not pass for success.
                             output_fault_case{"a_failed_write",
                                               {"IN", "OUT"},
                                               {op_kind::write, "OUT"},
                                               false,
                                               1,
                                               page_count_line(2) + msg::write_failed,
                                               "OUT",
                                               ""},
                             output_fault_case{"a_failed_close_of_an_output",
                                               {"IN", "OUT", "/B"},
                                               {op_kind::close, "OUT.B"},
                                               false,
                                               1,
                                               msg::write_failed,
                                               "OUT.B",
                                               "A\f\r\n" + EOT},
                             output_fault_case{"a_short_write_is_continued",
                                               {"IN", "OUT"},
                                               {op_kind::write, "OUT"},
                                               true,
                                               0,
                                               page_count_line(2),
                                               "OUT",
                                               "B\f\r\nA\f" + EOT}),
                         [](const ::testing::TestParamInfo<output_fault_case>& info) {
                           return std::string(info.param.label);
                         });

// Guards against a write call for every line: the size check proves that the spacing was done, the
// count that the output was gathered into large writes.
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
  // The last 1 is the ending byte 26. Here that makes 9,000,029 + 2 * (149,988 + 749) + 1 =
  // 9,301,504 bytes.
  EXPECT_EQ(h.get("OUT").size(), text.size() + 2 * (size_t(lines) + form_feeds) + 1);
  // The limit comes to 1,499 calls, so a write must carry more than 6,000 bytes on average.
  EXPECT_LT(h.file_writes(), lines / 100) << lines << " lines";
}

}  // namespace
}  // namespace quireset
