// The bytes of each page: form-feed groups, final form feeds turned into
// blanks, double spacing, long pages and the second pass's failures.
#include "output/page_emission.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run/messages.h"
#include "run_fixture.h"

namespace quireset {
namespace {

using testing::EOT;
using testing::run_job;

struct emission_case {
  std::string text;
  std::vector<std::string> options;
  std::string single_or_b;  // the output file, or the .B file
  std::string a;            // the .A file in two-sided runs
};

void PrintTo(const emission_case& c, std::ostream* os) {
  *os << testing::shown(c.text) + " " + testing::shown(c.options);
}

class page_emission_table : public ::testing::TestWithParam<emission_case> {};

TEST_P(page_emission_table, writes_the_edited_pages) {
  const emission_case& c = GetParam();
  memory_host h;
  h.put("IN", c.text);
  const auto r = run_job(h, testing::job("IN", c.options));
  ASSERT_EQ(r.status, 0) << r.console;
  const bool two_sided = !c.a.empty() || h.exists("OUT.A");
  if (two_sided) {
    EXPECT_EQ(h.get("OUT.B"), c.single_or_b + EOT);
    EXPECT_EQ(h.get("OUT.A"), c.a + EOT);
    EXPECT_FALSE(h.exists("OUT"));
  } else {
    EXPECT_EQ(h.get("OUT"), c.single_or_b + EOT);
  }
}

const std::string group = "\f\r\n";

INSTANTIATE_TEST_SUITE_P(
    cases, page_emission_table,
    ::testing::Values(
        // The empty last page's slot writes nothing, and nothing is appended.
        emission_case{"A\fB\f", {}, "B\fA\f", ""}, emission_case{"A\fB", {}, "B\f\r\nA\f", ""},
        emission_case{"A\fB", {"/C"}, "A\fB", ""}, emission_case{"A", {}, "A\f\r\n", ""},
        emission_case{"A", {"/C"}, "A", ""},
        emission_case{"P1\fP2\fP3", {"/B"}, "P3\f\r\nP1 ", "P2 "},
        emission_case{"P1\fP2\fP3\fP4", {"/B", "/C"}, "P1\fP3 ", "P4\f\r\nP2 "},
        emission_case{
            "a\nb\n\fc\nd\ne\n", {"/C", "/L=2"}, "a\nb\n\f\f\r\nc\nd\n\f\r\ne\n\f\r\n", ""},
        // Double spacing: an empty line before every line, the form feed's
        // included, and a last line without a line end still written.
        emission_case{"AB\r\nCD\r\n\f", {"/C", "/D"}, "\r\nAB\r\n\r\nCD\r\n\r\n\f", ""},
        emission_case{"EF\r\nG", {"/D"}, "\r\nEF\r\n\r\nG\f\r\n\r\n", ""},
        emission_case{"EF\r\nG", {"/C", "/D"}, "\r\nEF\r\n\r\nG", ""},
        emission_case{"\f", {"/C", "/D"}, "\r\n\f", ""},
        emission_case{"x\ry\r", {"/C", "/D"}, "\r\nx\ry\r", ""},
        // Empty last pages keep their slot: the other pages keep their places.
        emission_case{"P1\fP2\fP3\fP4\f", {"/B"}, "P3\fP1 ", "P2\fP4 "},
        emission_case{"P1\fP2\fP3\fP4\fP5\f", {"/B", "/C"}, "P1\fP3\fP5 ", "\f\r\nP4\fP2 "},
        // Two-sided with a page length: every page gets a group, so no final
        // form feed is left to turn into a blank.
        emission_case{"a\nb\nc\n", {"/B", "/L=1"}, "c\n\f\r\na\n\f\r\n", "b\n\f\r\n"},
        // A collating printer with a feeder appends no group on slot 1.
        emission_case{"P1\fP2", {"/B", "/C", "/F"}, "P1 ", "P2"},
        emission_case{"P1\fP2", {"/B", "/C"}, "P1 ", "P2\f\r\n"}));

// Pages longer than the buffer are written whole, through it in pieces,
// with the edits of their end and double spacing exactly as for a short one.
struct long_page_case {
  std::string text;
  std::vector<std::string> options;
  std::string single_or_b, a;
};

void PrintTo(const long_page_case& c, std::ostream* os) {
  *os << testing::shown(c.text) + " " + testing::shown(c.options);
}

std::string lines_of(size_t bytes) {
  std::string t;
  for (int i = 0; t.size() < bytes; ++i)
    t += "line " + std::to_string(i) + " of a long page\r\n";
  return t;
}

std::string double_spaced(const std::string& t) {
  std::string out;
  bool line_start = true;
  for (char c : t) {
    if (line_start) out += "\r\n";
    out += c;
    line_start = c == '\n' || c == '\f';
  }
  return out;
}

class page_emission_long_pages : public ::testing::TestWithParam<long_page_case> {};

TEST_P(page_emission_long_pages, are_written_whole) {
  const long_page_case& c = GetParam();
  memory_host h;
  h.put("IN", c.text);
  const auto r = run_job(h, testing::job("IN", c.options));
  ASSERT_EQ(r.status, 0) << r.console;
  if (c.a.empty()) {
    EXPECT_EQ(h.get("OUT"), c.single_or_b + EOT);
  } else {
    EXPECT_EQ(h.get("OUT.B"), c.single_or_b + EOT);
    EXPECT_EQ(h.get("OUT.A"), c.a + EOT);
  }
}

const std::string x9997(9997, 'x');
const std::string x9998(9998, 'x');
const std::string x25000(25000, 'x');
const std::string piece_pair = std::string(2 * 9997 - 1, 'p') + "\f";
const std::string long_lines = lines_of(31000);

INSTANTIATE_TEST_SUITE_P(
    cases, page_emission_long_pages,
    ::testing::Values(
        long_page_case{x9997, {}, x9997 + group, ""}, long_page_case{x9998, {}, x9998 + group, ""},
        long_page_case{x25000, {}, x25000 + group, ""},
        long_page_case{x25000 + "\f" + "y", {}, "y" + group + x25000 + "\f", ""},
        // The final form feed falls on the last byte of a full piece.
        long_page_case{
            piece_pair + "q", {"/B"}, piece_pair.substr(0, piece_pair.size() - 1) + " ", "q"},
        long_page_case{long_lines, {"/C", "/D"}, double_spaced(long_lines), ""},
        long_page_case{long_lines + "end", {"/D"}, double_spaced(long_lines + "end" + group), ""}));

// The number of the first raw operation of this kind on the input in the
// second pass, found by a run without faults.
long second_pass_op(const std::string& text, const std::vector<std::string>& words, op_kind kind) {
  memory_host probe;
  probe.put("IN", text);
  run_job(probe, words);
  int opens = 0;
  for (size_t i = 0; i < probe.log.size(); ++i) {
    const op_record& op = probe.log[i];
    if (op.kind == op_kind::open_read) ++opens;
    if (opens == 2 && op.kind == kind && op.target == "IN") return static_cast<long>(i) + 1;
  }
  return 0;
}

struct failure_case {
  std::vector<std::string> words;
  op_kind kind;
  const char* message;
};

void PrintTo(const failure_case& c, std::ostream* os) {
  *os << testing::shown(c.words) << " " << static_cast<int>(c.kind);
}

class page_emission_failures : public ::testing::TestWithParam<failure_case> {};

TEST_P(page_emission_failures, end_the_run_without_the_end_of_text_byte) {
  const failure_case& c = GetParam();
  const std::string text = "P1\fP2\fP3";
  const long op = second_pass_op(text, c.words, c.kind);
  ASSERT_GT(op, 0);
  memory_host h;
  h.put("IN", text);
  h.fail_at = op;
  const auto r = run_job(h, c.words);
  EXPECT_EQ(r.status, 1);
  const std::string tail = r.console.substr(r.console.size() - std::strlen(c.message));
  EXPECT_EQ(tail, c.message);
  for (const char* name : {"OUT", "OUT.A", "OUT.B"}) {
    EXPECT_EQ(h.get(name).find('\x1a'), std::string::npos) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, page_emission_failures,
    ::testing::Values(failure_case{{"IN", "OUT"}, op_kind::seek, msg::seek_failed},
                      failure_case{{"IN", "OUT"}, op_kind::read, msg::read_failed_single},
                      failure_case{{"IN", "OUT", "/B"}, op_kind::seek, msg::seek_failed},
                      failure_case{
                          {"IN", "OUT", "/B"}, op_kind::read, msg::read_failed_two_sided}));

TEST(page_emission, a_failure_keeps_the_pages_written_before_it) {
  // Fail the second page's read: the first page is in the file, without 26.
  const std::string text = "P1\fP2\fP3";
  memory_host probe;
  probe.put("IN", text);
  run_job(probe, {"IN", "OUT"});
  long reads = 0, op = 0;
  int opens = 0;
  for (size_t i = 0; i < probe.log.size() && op == 0; ++i) {
    if (probe.log[i].kind == op_kind::open_read) ++opens;
    if (opens == 2 && probe.log[i].kind == op_kind::read && ++reads == 2) op = long(i) + 1;
  }
  memory_host h;
  h.put("IN", text);
  h.fail_at = op;
  const auto r = run_job(h, {"IN", "OUT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(h.get("OUT"), "P3\f\r\n");
}

TEST(page_emission, an_input_that_shrank_since_the_scan_is_a_read_failure) {
  const std::string text = "P1\fP2\fP3 is long";
  for (const bool two_sided : {false, true}) {
    std::vector<std::string> words{"IN", "OUT"};
    if (two_sided) words.push_back("/B");
    // Find the second pass's open, then cut the text just before it.
    memory_host probe;
    probe.put("IN", text);
    run_job(probe, words);
    const long second_open = testing::second_pass_open(probe);
    ASSERT_GT(second_open, 0);
    memory_host h;
    h.put("IN", text);
    h.before_operation = [&](long op) {
      if (op == second_open) h.replace("IN", "P1\fP2\fP3");
    };
    const auto r = run_job(h, words);
    EXPECT_EQ(r.status, 1);
    const std::string expected = two_sided ? msg::read_failed_two_sided : msg::read_failed_single;
    EXPECT_EQ(r.console.substr(r.console.size() - expected.size()), expected);
  }
}

}  // namespace
}  // namespace quireset
