// The room set aside for a text's output files before their pages are
// written: as large as each file comes out (the least it takes when double
// spaced), none for small outputs or devices, the same bytes with it as
// without it, and let go when the run fails.
#include "output/output_room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/messages.h"
#include "run_fixture.h"

namespace quireset {
namespace {

using testing::run_job;

// Five pages of lines, each page over half the threshold: every output of
// every mode takes more than room_threshold bytes.
std::string large_text() {
  const std::string line = std::string(99, 'x') + "\n";
  std::string page;
  while (page.size() < room_threshold / 2 + 1000)
    page += line;
  std::string text;
  for (int p = 1; p <= 5; ++p) {
    if (p > 1) text += '\f';
    text += "page " + std::to_string(p) + "\n" + page;
  }
  return text;
}

struct room_case {
  const char* label;
  std::vector<std::string> words;  // the input is IN
  std::vector<std::string> outputs;
  bool exact;  // the room is the file's size; else at most that (double spaced)
};

void PrintTo(const room_case& c, std::ostream* os) {
  *os << c.label;
}

// The size the room was asked for, from the operation that asked; 0 when
// none was.
uint64_t room_asked(const memory_host& h, const std::string& name) {
  for (const op_record& op : h.log) {
    if (op.kind == op_kind::reserve && op.target == name) return op.size;
  }
  return 0;
}

class output_room : public ::testing::TestWithParam<room_case> {};

TEST_P(output_room, is_what_each_file_takes_and_changes_no_byte) {
  const room_case& c = GetParam();
  const std::string text = large_text();
  memory_host plain;
  plain.reserves_room = false;
  plain.put("IN", text);
  ASSERT_EQ(run_job(plain, c.words).status, 0) << plain.console_text;

  memory_host h;
  h.put("IN", text);
  ASSERT_EQ(run_job(h, c.words).status, 0) << h.console_text;
  EXPECT_EQ(h.console_text, plain.console_text);
  for (const std::string& name : c.outputs) {
    SCOPED_TRACE(name);
    const std::string bytes = h.get(name);
    EXPECT_EQ(bytes, plain.get(name));
    const uint64_t asked = room_asked(h, name);
    if (c.exact) {
      EXPECT_EQ(asked, bytes.size());
    } else {
      EXPECT_GE(asked, text.size() / 3);
      EXPECT_LT(asked, bytes.size());
    }
    EXPECT_EQ(h.reserved(name), 0u);
  }
}

const std::vector<std::string> pair = {"OUT.A", "OUT.B"};

INSTANTIATE_TEST_SUITE_P(
    modes, output_room,
    ::testing::Values(room_case{"reversed", {"IN", "OUT"}, {"OUT"}, true},
                      room_case{"in_order", {"IN", "OUT", "/C"}, {"OUT"}, true},
                      room_case{"page_length", {"IN", "OUT", "/L=99"}, {"OUT"}, true},
                      room_case{"two_sided", {"IN", "OUT", "/B"}, pair, true},
                      // Odd, collating without a feeder: side A begins with a blank sheet.
                      room_case{"two_sided_collating", {"IN", "OUT", "/B", "/C"}, pair, true},
                      room_case{"two_sided_feeder", {"IN", "OUT", "/B", "/F"}, pair, true},
                      room_case{
                          "two_sided_page_length", {"IN", "OUT", "/B", "/C", "/L=99"}, pair, true},
                      room_case{"double_spaced", {"IN", "OUT", "/D"}, {"OUT"}, false},
                      room_case{"double_spaced_two_sided", {"IN", "OUT", "/B", "/D"}, pair, false}),
    [](const ::testing::TestParamInfo<room_case>& info) { return std::string(info.param.label); });

TEST(output_room, is_not_asked_for_small_outputs_or_devices) {
  {
    memory_host h;
    h.put("IN", "P1\fP2\fP3");
    ASSERT_EQ(run_job(h, {"IN", "OUT"}).status, 0);
    EXPECT_EQ(room_asked(h, "OUT"), 0u);
  }
  for (const char* device : {"PRN:", "CON:"}) {
    memory_host h;
    h.put("IN", large_text());
    ASSERT_EQ(run_job(h, {"IN", device}).status, 0) << device;
    for (const op_record& op : h.log)
      EXPECT_NE(op.kind, op_kind::reserve) << device;
  }
}

TEST(output_room, refused_by_the_host_changes_nothing) {
  memory_host good;
  good.put("IN", large_text());
  ASSERT_EQ(run_job(good, {"IN", "OUT", "/B"}).status, 0);
  for (const std::string& name : pair) {
    long at = 0;
    for (size_t k = 0; k < good.log.size(); ++k) {
      if (good.log[k].kind == op_kind::reserve && good.log[k].target == name) {
        at = static_cast<long>(k + 1);
      }
    }
    ASSERT_GT(at, 0) << name;
    memory_host h;
    h.put("IN", large_text());
    h.fail_at = at;
    const auto r = run_job(h, {"IN", "OUT", "/B"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.console, good.console_text) << name;
    EXPECT_EQ(h.error_text, good.error_text) << name;
    EXPECT_EQ(h.reserved(name), 0u) << name;
    for (const std::string& out : pair)
      EXPECT_EQ(h.get(out), good.get(out)) << name << " failing, " << out;
  }
}

TEST(output_room, is_let_go_when_the_text_shrinks_under_the_run) {
  // Cut right after the room is set aside: the first page read back is not
  // all there, and the run fails with the second pass's read failure.
  for (const bool two_sided : {false, true}) {
    SCOPED_TRACE(two_sided ? "two-sided" : "single");
    memory_host h;
    const std::string text = large_text();
    h.put("IN", text);
    bool reserved = false;
    h.before_operation = [&](long) {
      if (!reserved && !h.log.empty() && h.log.back().kind == op_kind::reserve) {
        reserved = true;
        h.replace("IN", text.substr(0, 1000));
      }
    };
    const std::vector<std::string> words = two_sided ? std::vector<std::string>{"IN", "OUT", "/B"}
                                                     : std::vector<std::string>{"IN", "OUT"};
    const auto r = run_job(h, words);
    ASSERT_TRUE(reserved);
    EXPECT_EQ(r.status, 1);
    const std::string message = two_sided ? msg::read_failed_two_sided : msg::read_failed_single;
    EXPECT_TRUE(r.console.size() >= message.size() &&
                r.console.compare(r.console.size() - message.size(), message.size(), message) == 0)
        << r.console;
    for (const std::string& name : two_sided ? pair : std::vector<std::string>{"OUT"}) {
      EXPECT_EQ(h.reserved(name), 0u) << name;
    }
  }
}

}  // namespace
}  // namespace quireset
