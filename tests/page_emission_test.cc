// The bytes of each page: ejects (FF CR LF), final form feeds made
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

const std::string eject = "\f\r\n";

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
        // Two-sided with a page length: every page gets an eject, so no final
        // form feed is left to turn into a blank.
        emission_case{"a\nb\nc\n", {"/B", "/L=1"}, "c\n\f\r\na\n\f\r\n", "b\n\f\r\n"},
        // A collating printer with a feeder appends no eject on slot 1.
        emission_case{"P1\fP2", {"/B", "/C", "/F"}, "P1 ", "P2"},
        emission_case{"P1\fP2", {"/B", "/C"}, "P1 ", "P2\f\r\n"}));

// Pages longer than the buffer are written whole, through it in pieces,
// with the edits of their end and double spacing exactly as for a short one;
// and the same when they are read straight into the output's buffer.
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
  for (const bool direct_reads : {false, true}) {
    SCOPED_TRACE(direct_reads ? "read straight into the output's buffer" : "through piece_buffer");
    memory_host h;
    h.direct_reads = direct_reads;
    h.put("IN", c.text);
    const auto r = run_job(h, testing::job("IN", c.options));
    ASSERT_EQ(r.status, 0) << r.console;
    if (c.a.empty()) {
      EXPECT_EQ(h.get("OUT"), c.single_or_b + EOT);
    } else {
      EXPECT_EQ(h.get("OUT.B"), c.single_or_b + EOT);
      EXPECT_EQ(h.get("OUT.A"), c.a + EOT);
    }
    // Every piece read into piece_buffer leaves room for the eject after it.
    if (!direct_reads) {
      for (size_t i = static_cast<size_t>(testing::second_pass_open(h)); i < h.log.size(); ++i) {
        if (h.log[i].kind == op_kind::read) {
          EXPECT_LE(h.log[i].size + eject.size(), size_t{page_buffer_size})
              << "operation " << i + 1;
        }
      }
    }
  }
}

// A page that fills a piece, one a byte longer, one of two pieces and more.
const std::string one_piece(page_piece_size, 'x');
const std::string piece_and_a_byte(page_piece_size + 1, 'x');
const std::string pieces(2 * page_piece_size + 1000, 'x');
const std::string piece_pair = std::string(2 * page_piece_size - 1, 'p') + "\f";
const std::string long_lines = lines_of(2 * page_buffer_size + 1000);

INSTANTIATE_TEST_SUITE_P(
    cases, page_emission_long_pages,
    ::testing::Values(
        // The eject fills piece_buffer to its last byte.
        long_page_case{one_piece, {}, one_piece + eject, ""},
        long_page_case{piece_and_a_byte, {}, piece_and_a_byte + eject, ""},
        long_page_case{pieces, {}, pieces + eject, ""},
        long_page_case{pieces + "\f" + "y", {}, "y" + eject + pieces + "\f", ""},
        // The final form feed falls on the last byte of a full piece.
        long_page_case{
            piece_pair + "q", {"/B"}, piece_pair.substr(0, piece_pair.size() - 1) + " ", "q"},
        long_page_case{long_lines, {"/C", "/D"}, double_spaced(long_lines), ""},
        long_page_case{long_lines + "end", {"/D"}, double_spaced(long_lines + "end" + eject), ""},
        // A piece that ends inside a line: the line goes on in the next
        // piece without an empty line of its own.
        long_page_case{one_piece + "\n" + one_piece,
                       {"/C", "/D"},
                       double_spaced(one_piece + "\n" + one_piece),
                       ""}));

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
  const testing::host_setup setup = testing::with_input("P1\fP2\fP3");
  memory_host h;
  setup(h);
  // The first such operation on the input in the second pass.
  h.fail_at = testing::operation_number(setup, c.words, {testing::second_pass, {c.kind, "IN"}});
  ASSERT_GT(h.fail_at, 0);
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
  const testing::host_setup setup = testing::with_input("P1\fP2\fP3");
  memory_host h;
  setup(h);
  h.fail_at = testing::operation_number(setup, {"IN", "OUT"},
                                        {testing::second_pass, {op_kind::read, "IN", 2}});
  ASSERT_GT(h.fail_at, 0);
  const auto r = run_job(h, {"IN", "OUT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(h.get("OUT"), "P3\f\r\n");
}

// An input cut short between the scan and the second pass, on every way a
// page can go: read straight into the output's buffer, copied inside the
// host, or through piece_buffer. The page is not there to write: a read
// failure, the part of it that was still there kept or not, by the way.
struct shrink_case {
  const char* label;
  bool copies, direct_reads;
  std::string text, cut_to;
  std::vector<std::string> options;
  const char* message;
  std::string file, kept;
};

void PrintTo(const shrink_case& c, std::ostream* os) {
  *os << c.label;
}

class page_emission_input_shrinks : public ::testing::TestWithParam<shrink_case> {};

TEST_P(page_emission_input_shrinks, is_a_read_failure) {
  const shrink_case& c = GetParam();
  const testing::host_setup setup = [&](memory_host& h) {
    h.copy_supported = c.copies;
    h.direct_reads = c.direct_reads;
    h.put("IN", c.text);
  };
  const std::vector<std::string> words = testing::job("IN", c.options);
  // Cut after the second pass has found the text it opened unchanged, so
  // that the pages themselves meet the cut.
  const long checked =
      testing::operation_number(setup, words, {testing::second_pass, {op_kind::version}});
  ASSERT_GT(checked, 0);
  memory_host h;
  setup(h);
  h.before_operation = [&](long op) {
    if (op == checked + 1) h.replace("IN", c.cut_to);
  };
  const auto r = run_job(h, words);
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(r.console.size(), std::strlen(c.message));
  EXPECT_EQ(r.console.substr(r.console.size() - std::strlen(c.message)), c.message);
  EXPECT_EQ(h.get(c.file), c.kept);
  long copies = 0;
  for (const op_record& op : h.log)
    copies += op.kind == op_kind::copy;
  EXPECT_EQ(copies > 0, c.copies) << "the cut page went another way";
}

const std::string short_text = "P1\fP2\fP3 is long";
const std::string short_cut = "P1\fP2\fP3";
const std::string copied_page(copy_threshold + 1000, 'c');
const std::string long_text = "P1\fP2\f" + copied_page;
const std::string long_cut = "P1\fP2\f" + copied_page.substr(0, copied_page.size() / 2);

INSTANTIATE_TEST_SUITE_P(
    cases, page_emission_input_shrinks,
    ::testing::Values(shrink_case{"direct_single",
                                  false,
                                  true,
                                  short_text,
                                  short_cut,
                                  {},
                                  msg::read_failed_single,
                                  "OUT",
                                  "P3"},
                      shrink_case{"direct_two_sided",
                                  false,
                                  true,
                                  short_text,
                                  short_cut,
                                  {"/B"},
                                  msg::read_failed_two_sided,
                                  "OUT.B",
                                  "P3"},
                      shrink_case{"copied_single",
                                  true,
                                  true,
                                  long_text,
                                  long_cut,
                                  {},
                                  msg::read_failed_single,
                                  "OUT",
                                  copied_page.substr(0, copied_page.size() / 2)},
                      shrink_case{"copied_two_sided",
                                  true,
                                  true,
                                  long_text,
                                  long_cut,
                                  {"/B"},
                                  msg::read_failed_two_sided,
                                  "OUT.B",
                                  copied_page.substr(0, copied_page.size() / 2)},
                      // A piece is read whole or not written at all.
                      shrink_case{"through_the_buffer",
                                  false,
                                  false,
                                  short_text,
                                  short_cut,
                                  {},
                                  msg::read_failed_single,
                                  "OUT",
                                  ""}),
    [](const ::testing::TestParamInfo<shrink_case>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace quireset
