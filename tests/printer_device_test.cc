// What the run tells the host about a print job, and how it reports what
// the host's print system said, on the in-memory host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/messages.h"
#include "run_fixture.h"

namespace quireset::testing {
namespace {

// An in-memory host whose print system has something to say about the
// latest failure, and which notes the job title each device open saw.
class talking_host : public memory_host {
 public:
  const char* detail = nullptr;
  std::vector<std::string> titles_at_open;

 protected:
  int sys_open_device(device_kind kind, bool for_writing) override {
    const char* title = job_title();
    titles_at_open.push_back(title == nullptr ? "(none)" : title);
    return memory_host::sys_open_device(kind, for_writing);
  }
  const char* sys_failure_detail() override { return detail; }
};

TEST(printer_device, job_title_is_the_input_filespec_when_the_printer_opens) {
  talking_host h;
  h.put("notes.txt", "P1\fP2");
  const run_result r = run_job(h, {"notes.txt", "PRN:"});
  ASSERT_EQ(r.status, 0) << r.console;
  ASSERT_EQ(h.titles_at_open.size(), 1u);
  EXPECT_EQ(h.titles_at_open[0], "notes.txt");
  EXPECT_EQ(h.printer_bytes.back(), SUB);
}

struct detail_case {
  const char* name;
  std::vector<std::string> words;
  op_kind failing;
  const char* detail;
  std::string expected_tail;
};

TEST(printer_device, the_print_systems_words_follow_the_failure_on_a_line_of_their_own) {
  const std::vector<detail_case> cases = {
      {"open refused, with words",
       {"notes.txt", "PRN:"},
       op_kind::open_device,
       "No default destination.",
       std::string(msg::output_not_created) + "PRN:\nNo default destination.\n"},
      {"open refused, silent",
       {"notes.txt", "LPT1:"},
       op_kind::open_device,
       nullptr,
       std::string(msg::output_not_created) + "LPT1:\n"},
      {"open refused, empty words",
       {"notes.txt", "lst:"},
       op_kind::open_device,
       "",
       std::string(msg::output_not_created) + "lst:\n"},
      {"stream refused",
       {"notes.txt", "PRN:"},
       op_kind::write,
       "Request Entity Too Large",
       std::string(msg::write_failed) + "Request Entity Too Large\n"},
      {"job refused at the end",
       {"notes.txt", "PRN:", "/C"},
       op_kind::close,
       "The printer is not accepting jobs.",
       std::string(msg::write_failed) + "The printer is not accepting jobs.\n"},
  };
  for (const detail_case& c : cases) {
    SCOPED_TRACE(c.name);
    talking_host h;
    h.put("notes.txt", "P1\fP2\fP3");
    h.detail = c.detail;
    h.fail_at =
        operation_number(with_input("P1\fP2\fP3", "notes.txt"), c.words, {{c.failing, "printer:"}});
    ASSERT_GT(h.fail_at, 0);
    const run_result r = run_job(h, c.words);
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.console.size(), c.expected_tail.size()) << r.console;
    EXPECT_EQ(r.console.substr(r.console.size() - c.expected_tail.size()), c.expected_tail);
  }
}

}  // namespace
}  // namespace quireset::testing
