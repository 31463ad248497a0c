// The fast paths against the plain ones: pages moved inside the host against
// pages read and written, the block scan against a byte-by-byte scan, on
// texts whose telling bytes sit on and around the edges of the buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "output/page_emission.h"
#include "pages/page_scanner.h"
#include "run/messages.h"
#include "run_fixture.h"

namespace quireset {
namespace {

using testing::EOT;
using testing::job;
using testing::run_job;

constexpr size_t block = page_buffer_size;
constexpr size_t piece = page_piece_size;

std::string lines_of(size_t bytes, const char* line_end) {
  std::string t;
  for (int i = 0; t.size() < bytes; ++i)
    t += "line " + std::to_string(i) + " of a page, as long as the lines of a letter" + line_end;
  return t;
}

struct named_text {
  const char* name;
  std::string bytes;
  bool copied = false;  // holds a page long enough to be copied
};

const std::vector<named_text>& edge_texts() {
  static const std::vector<named_text> texts = [] {
    const std::string long_page = lines_of(copy_threshold + block + 17, "\r\n");
    return std::vector<named_text>{
        {"short_pages", "P1\fP2\fP3"},
        {"pages_longer_than_the_buffer",
         long_page + "\f" + "short\r\n\f" + long_page.substr(0, block + 5), true},
        {"a_page_ending_at_the_block_edge", std::string(block - 1, 'x') + "\f" + "tail\f" + "end"},
        {"a_form_feed_just_past_the_block_edge", std::string(block, 'x') + "\f" + "tail"},
        {"a_page_filling_a_piece_exactly",
         std::string(piece - 1, 'p') + "\f" + std::string(piece, 'q') + "\f" + "r"},
        {"ends_in_nul", std::string("P1\fP2\fP3\0never\fread", 19)},
        {"ends_in_sub",
         "P1\fP2\fP3\x1a"
         "never\fread"},
        {"ends_in_ff", "P1\fP2\fP3\f"},
        {"nul_at_the_block_edge", std::string(block, 'x') + std::string(1, '\0') + "\fjunk"},
        {"lf_lines_across_blocks", lines_of(2 * block + 5, "\n") + "no line end"},
    };
  }();
  return texts;
}

const std::vector<std::vector<std::string>>& modes() {
  static const std::vector<std::vector<std::string>> m{
      {},           {"/C"},    {"/B"},          {"/B", "/C"},          {"/B", "/C", "/F"},   {"/D"},
      {"/B", "/D"}, {"/L=66"}, {"/B", "/L=66"}, {"/C", "/D", "/L=66"}, {"/B", "/C", "/L=66"}};
  return m;
}

struct outputs {
  int status;
  std::string console, single, a, b;
  long copies;
};

outputs run_on(memory_host& h, const std::vector<std::string>& words) {
  const auto r = run_job(h, words);
  long copies = 0;
  for (const op_record& op : h.log)
    copies += op.kind == op_kind::copy;
  return {r.status, r.console, h.get("OUT"), h.get("OUT.A"), h.get("OUT.B"), copies};
}

class fast_paths : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(fast_paths, give_the_bytes_of_the_plain_paths) {
  const named_text& text = edge_texts()[std::get<0>(GetParam())];
  const std::vector<std::string>& mode = modes()[std::get<1>(GetParam())];
  const bool two_sided = std::find(mode.begin(), mode.end(), "/B") != mode.end();
  const bool double_spaced = std::find(mode.begin(), mode.end(), "/D") != mode.end();
  const bool by_lines = std::find(mode.begin(), mode.end(), "/L=66") != mode.end();

  memory_host plain_host;  // every page read into the run's buffer and written
  plain_host.direct_reads = false;
  plain_host.put("IN", text.bytes);
  const outputs plain = run_on(plain_host, job("IN", mode));
  ASSERT_EQ(plain.status, 0) << plain.console;
  ASSERT_EQ(plain.copies, 0);

  memory_host fast_host;
  fast_host.copy_supported = true;
  fast_host.put("IN", text.bytes);
  const outputs fast = run_on(fast_host, job("IN", mode));
  EXPECT_EQ(fast.status, plain.status);
  EXPECT_EQ(fast.console, plain.console);
  EXPECT_EQ(fast.single, plain.single);
  EXPECT_EQ(fast.a, plain.a);
  EXPECT_EQ(fast.b, plain.b);
  // Otherwise the comparison would be of the plain path with itself.
  if (text.copied && !double_spaced && !by_lines) {
    EXPECT_GT(fast.copies, 0);
  }

  // Input from a pipe: the second pass reads what the first one kept.
  memory_host pipe_host;
  pipe_host.copy_supported = true;
  pipe_host.stdin_bytes = text.bytes;
  const outputs piped = run_on(pipe_host, job("CON:", mode));
  EXPECT_EQ(piped.status, 0) << piped.console;
  EXPECT_EQ(piped.single, plain.single);
  EXPECT_EQ(piped.a, plain.a);
  EXPECT_EQ(piped.b, plain.b);

  // A device as the output is never a copy's destination.
  if (!two_sided) {
    memory_host device_host;
    device_host.copy_supported = true;
    device_host.put("IN", text.bytes);
    const outputs printed = run_on(device_host, job("IN", mode, "PRN:"));
    EXPECT_EQ(printed.status, 0) << printed.console;
    EXPECT_EQ(device_host.printer_bytes, plain.single);
    EXPECT_EQ(printed.copies, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(texts_and_modes, fast_paths,
                         ::testing::Combine(::testing::Range<size_t>(0, edge_texts().size()),
                                            ::testing::Range<size_t>(0, modes().size())),
                         [](const auto& info) {
                           std::string name = edge_texts()[std::get<0>(info.param)].name;
                           name += "_mode";
                           for (const std::string& w : modes()[std::get<1>(info.param)]) {
                             for (char c : w)
                               if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// Failures and refusals of the copy, at the n-th copy of a run without
// faults; "short then" makes that copy move half its bytes and puts the fault
// on the copy that goes on with the rest.
enum class fault { fails, refused, short_then_fails, short_then_refused };

struct copy_fault_case {
  const char* name;
  std::string text;
  std::vector<std::string> options;
  int copy;
  fault kind;
  const char* message;     // nullptr: the run succeeds
  std::string file, kept;  // the file looked at and what it holds
};

void PrintTo(const copy_fault_case& c, std::ostream* os) {
  *os << c.name;
}

class copy_faults : public ::testing::TestWithParam<copy_fault_case> {};

TEST_P(copy_faults, end_as_a_write_failure_or_fall_back_to_read_and_write) {
  const copy_fault_case& c = GetParam();
  const testing::host_setup setup = [&](memory_host& h) {
    h.copy_supported = true;
    h.put("IN", c.text);
  };
  const long op =
      testing::operation_number(setup, job("IN", c.options), {{op_kind::copy, "", c.copy}});
  ASSERT_GT(op, 0) << "no copy number " << c.copy;
  memory_host h;
  setup(h);
  switch (c.kind) {
    case fault::fails:
      h.fail_at = op;
      break;
    case fault::refused:
      h.copy_refused_at = op;
      break;
    case fault::short_then_fails:
      h.short_at = op;
      h.fail_at = op + 1;
      break;
    case fault::short_then_refused:
      h.short_at = op;
      h.copy_refused_at = op + 1;
      break;
  }
  const auto r = run_job(h, job("IN", c.options));
  if (c.message == nullptr) {
    EXPECT_EQ(r.status, 0) << r.console;
  } else {
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.console.size(), std::strlen(c.message));
    EXPECT_EQ(r.console.substr(r.console.size() - std::strlen(c.message)), c.message);
  }
  EXPECT_EQ(h.get(c.file), c.kept);
}

const std::string big(copy_threshold + 200000, 'x');
const std::string eject = "\f\r\n";

INSTANTIATE_TEST_SUITE_P(
    cases, copy_faults,
    ::testing::Values(
        copy_fault_case{
            "the_first_copy_fails", big, {"/C"}, 1, fault::fails, msg::write_failed, "OUT", ""},
        // The page before, and its eject, went out ahead of the copy.
        copy_fault_case{"a_later_copy_fails",
                        "P1\f" + big + "\fP3",
                        {},
                        1,
                        fault::fails,
                        msg::write_failed,
                        "OUT",
                        "P3" + eject},
        copy_fault_case{"a_copy_fails_mid_page",
                        big,
                        {"/C"},
                        1,
                        fault::short_then_fails,
                        msg::write_failed,
                        "OUT",
                        big.substr(0, big.size() / 2)},
        copy_fault_case{"two_sided_the_copy_fails",
                        "P1\f" + big + "\fP3",
                        {"/B"},
                        1,
                        fault::fails,
                        msg::write_failed,
                        "OUT.A",
                        ""},
        copy_fault_case{
            "refused_at_once", big, {"/C"}, 1, fault::refused, nullptr, "OUT", big + EOT},
        copy_fault_case{"refused_after_part_of_a_page",
                        "A\f" + big,
                        {},
                        1,
                        fault::short_then_refused,
                        nullptr,
                        "OUT",
                        big + eject + "A\f" + EOT},
        // The rest of the page, its edited last byte included, is read.
        copy_fault_case{"refused_mid_page_two_sided",
                        "P1\f" + big + "\fP3",
                        {"/B"},
                        1,
                        fault::short_then_refused,
                        nullptr,
                        "OUT.A",
                        big + " " + EOT}));

TEST(copy_faults, a_flush_failing_while_a_page_is_read_in_is_a_write_failure) {
  // Longer than the output's buffer, shorter than a copy: the buffer fills
  // and is flushed while the page is read into it.
  const std::string page(host::write_buffer_size + 1000, 'y');
  memory_host h;
  h.put("IN", page);
  h.fail_at = testing::operation_number(testing::with_input(page), job("IN", {"/C"}),
                                        {{op_kind::write, "OUT"}});
  ASSERT_GT(h.fail_at, 0);
  const auto r = run_job(h, job("IN", {"/C"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console.substr(r.console.size() - std::strlen(msg::write_failed)), msg::write_failed);
  EXPECT_EQ(h.get("OUT"), "");
}

// Pages from copy_threshold bytes on are copied inside the host, one call
// for the page; shorter ones are not.
struct threshold_case {
  int64_t length;
  long copies;
};

void PrintTo(const threshold_case& c, std::ostream* os) {
  *os << c.length << " bytes";
}

class copy_threshold_edge : public ::testing::TestWithParam<threshold_case> {};

TEST_P(copy_threshold_edge, decides_whether_a_page_is_copied) {
  const std::string page(static_cast<size_t>(GetParam().length), 'x');
  memory_host h;
  h.copy_supported = true;
  h.put("IN", page);
  const outputs out = run_on(h, job("IN", {"/C"}));
  ASSERT_EQ(out.status, 0) << out.console;
  EXPECT_EQ(out.single, page + EOT);
  EXPECT_EQ(out.copies, GetParam().copies);
}

INSTANTIATE_TEST_SUITE_P(lengths, copy_threshold_edge,
                         ::testing::Values(threshold_case{copy_threshold - 1, 0},
                                           threshold_case{copy_threshold, 1}));

// The scan of whole blocks against the byte-by-byte rule: a page ends after
// a form feed, or before the first byte that follows its n-th line feed; NUL
// and SUB end the text.
std::vector<uint64_t> plain_scan(const std::string& text, int page_length, bool& over) {
  std::vector<uint64_t> table{0};
  uint64_t offset = 0;
  int lines = 0;
  over = false;
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == 0 || b == 26) break;
    ++offset;
    if (b == 12) {
      table.push_back(offset);
      lines = 0;
    } else if (page_length != 0 && lines >= page_length) {
      table.push_back(offset - 1);
      lines = 0;
    }
    if (b == 10) ++lines;
    if (table.size() >= static_cast<size_t>(page_table_size)) {
      over = true;
      return {};
    }
  }
  table.push_back(offset);
  return table;
}

// Random texts, seeded, with the bytes that matter forced onto the block
// edges; line feeds and form feeds come at rates per million bytes.
std::string edge_text(std::mt19937& rng, size_t length, char at_edges, unsigned lf_rate,
                      unsigned ff_rate) {
  static const char ordinary[] = "abc \r\xff";
  std::string t(length, 'a');
  for (char& c : t) {
    const unsigned r = rng() % 1000000;
    c = r < lf_rate ? '\n' : r < lf_rate + ff_rate ? '\f' : ordinary[r % 6];
  }
  for (size_t edge = block; edge < length + 2; edge += block) {
    for (size_t at : {edge - 2, edge - 1, edge, edge + 1}) {
      if (at < length) t[at] = at_edges;
    }
  }
  return t;
}

TEST(fast_scan, finds_the_boundaries_of_the_byte_by_byte_scan) {
  std::mt19937 rng(6);
  for (const int page_length : {0, 1, 2, 66, 99}) {
    for (const char at_edges : {'\n', '\f', 'a', '\r'}) {
      for (const size_t length : {block - 1, block, block + 1, 3 * block + 7}) {
        // Rates that keep the texts within 999 pages.
        const unsigned lf_rate = page_length == 0 || page_length > 20 ? 20000 : 200 * page_length;
        const unsigned ff_rate = page_length == 0 ? 200 : 50;
        const std::string text = edge_text(rng, length, at_edges, lf_rate, ff_rate);
        // The same text ended by a NUL just before the block edge, or by a
        // SUB on it.
        std::vector<std::string> variants{text};
        if (length > block) {
          variants.push_back(text.substr(0, block - 1) + std::string(1, '\0') + text.substr(block));
          variants.push_back(text.substr(0, block) + "\x1a" + text.substr(block));
        }
        for (const std::string& variant : variants) {
          bool over = false;
          const std::vector<uint64_t> expected = plain_scan(variant, page_length, over);
          memory_host h;
          h.put("IN", variant);
          auto s = testing::picked_up(h, nullptr);
          std::strcpy(s->input_name, "IN");
          s->page_length = static_cast<uint16_t>(page_length);
          run_state& st = *s;
          const int status = testing::status_of([&] { scan_pages(st, st, st, st, st, st); });
          SCOPED_TRACE("page length " + std::to_string(page_length) + ", " +
                       std::to_string(variant.size()) + " bytes, edges " +
                       testing::shown(std::string(1, at_edges)));
          ASSERT_FALSE(over) << "a text meant to fit has too many pages";
          ASSERT_EQ(status, testing::returned);
          EXPECT_EQ(std::vector<uint64_t>(s->page_table, s->page_table + s->slot_count + 1),
                    expected);
          EXPECT_EQ(s->page_count + 1u, expected.size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace quireset
