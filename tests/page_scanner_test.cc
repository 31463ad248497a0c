// The first pass: page boundaries, the page count message and the scan's
// failures.
#include "pages/page_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pages/stop_bytes.h"
#include "run/messages.h"
#include "run_fixture.h"

namespace quireset {
namespace {

using testing::page_count_line;

// One scan with a host and a state of its own. The state is made from the host, so h must stay
// declared before s: members are initialised in the order of declaration and destroyed in reverse.
struct scanned {
  memory_host h;
  std::unique_ptr<run_state> s = testing::picked_up(h, nullptr);
  int status = testing::returned;
};

// Scans the input named in the state, or the text put there as IN.
void scan(scanned& r) {
  run_state& s = *r.s;
  // The one state stands in for all six parameters. The status stays testing::returned when the
  // scan comes back, and is 1 in the failure tests below.
  r.status = testing::status_of([&] { scan_pages(s, s, s, s, s, s); });
  r.h.flush_console();
}

// A page_length of 0 counts no lines, so only form feeds divide the text.
void scan(scanned& r, const std::string& text, int page_length) {
  r.h.put("IN", text);
  std::strcpy(r.s->input_name, "IN");
  r.s->page_length = static_cast<uint16_t>(page_length);
  scan(r);
}

// The scan reads its blocks into page_buffer.
constexpr uint64_t block = page_buffer_size;

// Page i runs from entry i - 1 up to entry i, so n pages need n + 1 entries. "AB\fCD" gives 0, 3,
// 5: the form feed belongs to the page that it ends.
std::vector<uint64_t> boundaries(const run_state& s) {
  return std::vector<uint64_t>(s.page_table, s.page_table + s.slot_count + 1);
}

struct scan_case {
  std::string text;
  int page_length;
  std::vector<uint64_t> table;  // entries 0 to slot_count
};

void PrintTo(const scan_case& c, std::ostream* os) {
  *os << testing::shown(c.text);
}

class page_scanner_table : public ::testing::TestWithParam<scan_case> {};

// Runs a check with the scan's one pass for the stop bytes (where the
// processor has it) and with one search for each kind.
template <typename check>
void both_ways(check&& run_check) {
  for (const bool one_pass : {true, false}) {
    SCOPED_TRACE(one_pass ? "one pass" : "a search for each kind");
    // The switch is shared by the whole program. An ASSERT that fails inside run_check returns
    // from that lambda alone, so the second way still runs and the switch is still set back below.
    one_pass_scan = one_pass;
    run_check();
  }
  one_pass_scan = true;
}

TEST_P(page_scanner_table, records_every_boundary) {
  const scan_case& c = GetParam();
  both_ways([&] {
    // A new host and state for each way, so that the second scan cannot pass on boundaries or
    // console text left by the first.
    scanned r;
    scan(r, c.text, c.page_length);
    ASSERT_EQ(r.status, testing::returned) << r.h.console_text;
    const int pages = static_cast<int>(c.table.size()) - 1;
    EXPECT_EQ(boundaries(*r.s), c.table);
    EXPECT_EQ(r.s->page_count, pages);
    EXPECT_EQ(r.s->slot_count, pages);
    EXPECT_EQ(r.h.console_text, page_count_line(pages));
    EXPECT_EQ(r.s->input_file, 0) << "the scan closes the input";
    // A full table has no entry after the text's length; the guard keeps the check from reading
    // past its end.
    if (pages + 1 < page_table_size) {
      EXPECT_EQ(r.s->page_table[pages + 1], 0u) << "entries after the text's length stay 0";
    }
  });
}

// The table for a text of form feeds alone, where page i + 1 starts at offset i. With 998 of them
// and an "x" the entries are 0 to 998, then 999; without the "x" the end is 998 again, an empty
// last page.
std::vector<uint64_t> counting(uint64_t last, uint64_t end) {
  std::vector<uint64_t> v;
  for (uint64_t i = 0; i <= last; ++i)
    v.push_back(i);
  v.push_back(end);
  return v;
}

// A line count's break waits for more text: "a\nb\n" at two lines a page is one page, and a form
// feed right after the second line ends that same page instead of adding an empty one. A form feed
// also restarts the count: in "A\n\fB\nC\nD" the pages start at 0, 3 and 7. A form feed at the
// very end does open an empty page, and a NUL or SUB ends the text at its own offset. Literals are
// split after \x1a because a following A or D would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    cases, page_scanner_table,
    ::testing::Values(
        scan_case{"AB\fCD\f", 0, {0, 3, 6, 6}}, scan_case{"AB\fCD", 0, {0, 3, 5}},
        scan_case{"AB\f", 0, {0, 3, 3}}, scan_case{"\fAB", 0, {0, 1, 3}}, scan_case{"", 0, {0, 0}},
        scan_case{"L1\nL2\nL3\nL4\nL5\n", 2, {0, 6, 12, 15}},
        scan_case{"L1\r\nL2\r\nL3\r\n", 2, {0, 8, 12}},
        scan_case{"A\nB\n\fC\nD\nE\n", 2, {0, 5, 9, 11}},
        scan_case{"A\n\fB\nC\nD", 2, {0, 3, 7, 8}}, scan_case{"A\n\nB", 1, {0, 2, 3, 4}},
        scan_case{"a\nb\n", 2, {0, 4}}, scan_case{"a\nb\n\f", 2, {0, 5, 5}},
        scan_case{std::string("AB\fC\x1a"
                              "D\fE"),
                  0,
                  {0, 3, 4}},
        scan_case{std::string("AB\fC\0D\fE", 8), 0, {0, 3, 4}},
        scan_case{std::string("\x1a"
                              "AB"),
                  0,
                  {0, 0}},
        // Carriage returns end no line, whatever the page length.
        scan_case{"a\rb\rc\rd\r", 1, {0, 8}},
        // Byte 255 is ordinary text.
        scan_case{"\xff\xff\f\xff", 0, {0, 3, 4}},
        // Block edges: the text ends where the file ends.
        scan_case{std::string(block, 'x'), 0, {0, block}},
        scan_case{std::string(block - 1, 'x') + "\f", 0, {0, block, block}},
        scan_case{std::string(2 * block, 'x'), 0, {0, 2 * block}},
        scan_case{
            std::string(block, 'x') + "\f" + std::string(5, 'y'), 0, {0, block + 1, block + 6}},
        // Around the one pass's steps of 128 and 32 bytes.
        scan_case{std::string(31, 'x') + "\f" + std::string(96, 'x') + "\f" + std::string(130, 'y'),
                  0,
                  {0, 32, 129, 259}},
        scan_case{
            std::string(127, 'x') + "\f" + std::string(32, 'x') + "\f", 0, {0, 128, 161, 161}},
        scan_case{std::string(100, 'x') + std::string("\0", 1) + "\f" + std::string(198, 'x'),
                  0,
                  {0, 100}},
        scan_case{
            std::string(160, 'x') + "\f" + std::string(29, 'x') + "\x1a\f" + std::string(100, 'x'),
            0,
            {0, 161, 190}},
        scan_case{std::string(998, '\f') + "x", 0, counting(998, 999)},
        scan_case{std::string(998, '\f'), 0, counting(998, 998)}));

// The 999th break, by form feeds or by the line count, is one too many.
struct capacity_case {
  std::string text;
  int page_length;
};

void PrintTo(const capacity_case& c, std::ostream* os) {
  *os << testing::shown(c.text) << " /L=" << c.page_length;
}

class page_scanner_capacity : public ::testing::TestWithParam<capacity_case> {};

TEST_P(page_scanner_capacity, is_exceeded_by_the_999th_break) {
  both_ways([&] {
    scanned r;
    scan(r, GetParam().text, GetParam().page_length);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.h.console_text, msg::over_capacity);
    EXPECT_EQ(r.s->input_file, 0) << "closed before the failure";
    // The close must also be the last operation in the host's log, so nothing is done with files
    // once the scan has given up.
    EXPECT_EQ(r.h.log.back().kind, op_kind::close);
  });
}

// The line count needs one page more of newlines than there are breaks to make, since the last
// full page has no text after it and so causes none.
INSTANTIATE_TEST_SUITE_P(cases, page_scanner_capacity,
                         ::testing::Values(capacity_case{std::string(max_pages, '\f'), 0},
                                           capacity_case{std::string(2 * (max_pages + 1), '\n'),
                                                         2}));

TEST(stop_bytes, the_first_form_feed_nul_or_sub_is_found_from_every_start) {
  if (!stop_bytes_in_one_pass()) GTEST_SKIP() << "the processor has no one pass";
  // Letters with a stop byte now and then, at every distance from the
  // steps the search takes.
  std::string bytes(1000, 'a');
  const char stops[] = {'\f', '\0', '\x1a'};
  // The gaps vary from 37 to 137 bytes: the first stops are a form feed at 37, a NUL at 111 and a
  // SUB at 158.
  for (size_t i = 37, k = 0; i < bytes.size(); i += 37 + (i % 101), ++k)
    bytes[i] = stops[k % 3];
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t from = 0; from < bytes.size(); ++from) {
    // The nearer end often falls before the next stop byte, and then the search must give back
    // that end. From 999 it is 999 itself, an empty range.
    for (const size_t to : {bytes.size(), from + (bytes.size() - from) / 2}) {
      // A plain byte by byte search gives the expected answer.
      size_t want = from;
      while (want < to && bytes[want] != '\f' && bytes[want] != '\0' && bytes[want] != '\x1a')
        ++want;
      ASSERT_EQ(next_stop_byte(data + from, data + to) - data, static_cast<long>(want))
          << "from " << from << " to " << to;
    }
  }
}

TEST(page_scanner, a_missing_input_is_not_found) {
  scanned r;
  // The name is set but no such file is put in the host, hence the scan without a text.
  std::strcpy(r.s->input_name, "MISSING.TXT");
  scan(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.h.console_text, std::string(msg::input_not_found) + "MISSING.TXT\n");
}

TEST(page_scanner, a_failed_read_cannot_be_read) {
  scanned probe;
  scan(probe, "text", 0);
  scanned r;
  // The probe's log tells which operation is the read. The number holds for the second run because
  // both scan the same text with the same settings.
  r.h.fail_at = testing::operation_number(probe.h.log, {{op_kind::read}});
  ASSERT_GT(r.h.fail_at, 0);
  scan(r, "text", 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.h.console_text, std::string(msg::input_unreadable) + "IN\n");
}

TEST(page_scanner, a_short_read_is_continued_not_taken_for_the_end) {
  // The text is longer than a block, and its only form feed lies past the first one. Taking the
  // short read for the end would lose that boundary, and counting a full block for it would shift
  // the offsets.
  const std::string text = std::string(block + 2000, 'x') + "\fy";
  scanned probe;
  scan(probe, text, 0);
  scanned r;
  r.h.short_at = testing::operation_number(probe.h.log, {{op_kind::read}});
  ASSERT_GT(r.h.short_at, 0);
  scan(r, text, 0);
  ASSERT_EQ(r.status, testing::returned);
  EXPECT_EQ(boundaries(*r.s), (std::vector<uint64_t>{0, block + 2001, block + 2002}));
}

TEST(page_scanner, the_console_is_read_when_the_name_is_empty) {
  // The input name is left as picked_up gives it, and the text comes from the host's standard
  // input.
  scanned r;
  r.h.stdin_bytes = "one\ftwo";
  scan(r);
  ASSERT_EQ(r.status, testing::returned) << r.h.console_text;
  EXPECT_EQ(boundaries(*r.s), (std::vector<uint64_t>{0, 4, 7}));
}

}  // namespace
}  // namespace quireset
