// The run of a PDF on the in-memory host, with the PDF module linked in:
// standard output on a terminal, stream inputs, and every operation of the
// run failing in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pdf/pdf_library.h"
#include "pdf_maker.h"
#include "pdf_pages.h"
#include "run/messages.h"
#include "run_fixture.h"
#include "video/screen_model.h"

namespace quireset::testing {
namespace {

class pdf_run : public ::testing::Test {
 protected:
  void SetUp() override { use_linked_pdf_module(&quireset_pdf_interface); }
};

bool is_whole_pdf(const std::string& bytes) {
  return bytes.compare(0, 5, "%PDF-") == 0 && bytes.size() > 6 &&
         bytes.compare(bytes.size() - 6, 6, "%%EOF\n") == 0;
}

TEST_F(pdf_run, the_entry_screen_takes_a_pdf_as_the_command_line_does) {
  memory_host typed;
  typed.put("in.pdf", make_pdf({.pages = 5}));
  typed.stdin_bytes = "in.pdf\r\nout.pdf\r\n/B\r\n/C\r\n\r\n";
  screen_model screen(3, 0);
  const run_result by_screen = run_typed(typed, &screen);
  memory_host worded;
  worded.put("in.pdf", make_pdf({.pages = 5}));
  const run_result by_words = run_job(worded, {"in.pdf", "out.pdf", "/B", "/C"});
  ASSERT_EQ(by_words.status, 0) << worded.error_text;
  EXPECT_EQ(by_screen.status, 0) << typed.error_text;
  EXPECT_NE(by_screen.console.find(by_words.console), std::string::npos) << by_screen.console;
  // Five pages on a collating printer: a blank sheet and pages 2 and 4 on
  // side A, the odd pages on side B.
  EXPECT_EQ(module_page_count(typed.get("out.A.pdf")), 3);
  EXPECT_EQ(module_page_count(typed.get("out.B.pdf")), 3);
  EXPECT_EQ(module_page_count(worded.get("out.A.pdf")), 3);
}

TEST_F(pdf_run, standard_output_on_a_terminal_takes_no_pdf) {
  for (const char* output : {"CON:", "con:"}) {
    memory_host h;
    h.output_terminal = true;
    h.put("in.pdf", make_pdf({.pages = 2}));
    const run_result r = run_job(h, {"in.pdf", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, "");
    EXPECT_NE(h.error_text.find("in.pdf is a PDF: its bytes are not shown on a terminal"),
              std::string::npos)
        << h.error_text;
  }
}

TEST_F(pdf_run, a_stream_is_read_whole_and_then_put_in_order) {
  memory_host h;
  h.put_stream("fifo", make_pdf({.pages = 3}));
  const run_result r = run_job(h, {"fifo", "out.pdf", "/C"});
  ASSERT_EQ(r.status, 0) << h.error_text;
  EXPECT_EQ(r.console, page_count_line(3));
  EXPECT_TRUE(is_whole_pdf(h.get("out.pdf")));
}

// A module built for another interface is not called at all: its
// functions here would crash the run.
TEST_F(pdf_run, a_module_of_another_interface_is_refused_before_any_call) {
  for (const bool older : {true, false}) {
    quireset_pdf_api other{};
    other.version = older ? quireset_pdf_interface.version - 1 : quireset_pdf_interface.version;
    other.size = older ? quireset_pdf_interface.size : quireset_pdf_interface.size - 8;
    use_linked_pdf_module(&other);
    memory_host h;
    h.put("in.pdf", make_pdf({.pages = 2}));
    h.put("out.pdf", "an older output");
    const run_result r = run_job(h, {"in.pdf", "out.pdf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(h.error_text.find("the PDF module cannot be loaded: the module is of interface "
                                "version"),
              std::string::npos)
        << h.error_text;
    EXPECT_EQ(h.get("out.pdf"), "an older output");
  }
}

// Each raw operation of a good run made to fail: the run ends with status 1
// or, where the failure harms nothing, 0 with whole outputs. The outputs are
// replaced whole: a failed run leaves every older output as it was (a pair
// both or neither), and no temporary file behind.
TEST_F(pdf_run, any_operation_failing_ends_the_run_cleanly) {
  for (const bool two_sided : {false, true}) {
    std::vector<std::string> words{"in.pdf", "out.pdf"};
    if (two_sided) words.push_back("/B");
    const std::vector<std::string> outputs =
        two_sided ? std::vector<std::string>{"out.A.pdf", "out.B.pdf"}
                  : std::vector<std::string>{"out.pdf"};
    std::vector<std::string> all{"in.pdf"};
    all.insert(all.end(), outputs.begin(), outputs.end());
    std::sort(all.begin(), all.end());
    auto fresh = [&](memory_host& h) {
      h.put("in.pdf", make_pdf({.pages = 5}));
      for (const std::string& o : outputs)
        h.put(o, "an older output");
    };
    memory_host clean;
    fresh(clean);
    ASSERT_EQ(run_job(clean, words).status, 0) << clean.error_text;
    EXPECT_EQ(clean.names(), all);
    const long operations = clean.op_count;
    ASSERT_GT(operations, 5);
    long put_in_place = 0;
    for (const op_record& op : clean.log)
      put_in_place += op.kind == op_kind::put_in_place;
    EXPECT_EQ(put_in_place, static_cast<long>(outputs.size()));
    for (long at = 1; at <= operations; ++at) {
      SCOPED_TRACE((two_sided ? "two-sided, operation " : "operation ") + std::to_string(at));
      memory_host h;
      fresh(h);
      h.fail_at = at;
      const int status = run_job(h, words).status;
      ASSERT_TRUE(status == 0 || status == 1) << status;
      for (const std::string& o : outputs) {
        if (status == 0) {
          EXPECT_TRUE(is_whole_pdf(h.get(o))) << o;
        } else {
          EXPECT_EQ(h.get(o), "an older output") << o;
        }
      }
      EXPECT_EQ(h.names(), all);
    }
  }
}

// Where a rename would break what the name is, the output is written in
// place: a name with other hard links, a special file, a folder that takes
// no new file. The link's other name sees the new bytes.
TEST_F(pdf_run, outputs_that_cannot_be_replaced_are_written_in_place) {
  struct in_place_case {
    const char* label;
    std::function<void(memory_host&)> setup;
  } const cases[] = {
      {"linked", [](memory_host& h) { h.link("out.pdf", "other.pdf"); }},
      {"special", [](memory_host& h) { h.make_special("out.pdf"); }},
      {"folder_read_only", [](memory_host& h) { h.folder_read_only = true; }},
  };
  for (const in_place_case& c : cases) {
    SCOPED_TRACE(c.label);
    memory_host h;
    h.put("in.pdf", make_pdf({.pages = 3}));
    h.put("out.pdf", "an older output");
    c.setup(h);
    ASSERT_EQ(run_job(h, {"in.pdf", "out.pdf"}).status, 0) << h.error_text;
    EXPECT_TRUE(is_whole_pdf(h.get("out.pdf")));
    for (const op_record& op : h.log)
      EXPECT_NE(op.kind, op_kind::put_in_place);
    if (std::string(c.label) == "linked") {
      EXPECT_EQ(h.get("other.pdf"), h.get("out.pdf"));
    }
  }
}

// Two jobs on the printer for a PDF with more pages than a text's page
// index holds: the sheets counted for the turn, the blank sheet and the
// notes come from the plan of its 1,201 pages, as for a text of as many.
TEST_F(pdf_run, more_pages_than_a_text_holds_print_on_two_sides) {
  struct two_jobs : print_system {
    std::vector<std::string> bytes;
    int sheets_a = -1;
    int sheets_b = -1;
    std::string advice;
    void set_job_title(const char*) override {}
    bool two_sided() const override { return true; }
    int start_job(print_job_kind) override {
      bytes.emplace_back();
      return static_cast<int>(bytes.size()) - 1;
    }
    int64_t write_job(int j, const uint8_t* b, size_t n) override {
      bytes[static_cast<size_t>(j)].append(reinterpret_cast<const char*>(b), n);
      return static_cast<int64_t>(n);
    }
    bool end_job(int) override { return true; }
    void cancel_jobs() override {}
    void count_sheets(int a, int b) override {
      sheets_a = a;
      sheets_b = b;
    }
    turn_result turn_pile(const char* text) override {
      advice = text;
      return turn_result::done;
    }
    const char* failure_detail() override { return nullptr; }
  } printer;
  memory_host h;
  h.put("in.pdf", make_pdf({.pages = 1201}));
  const run_result r = run_job(h, {"in.pdf", "PRN:", "/B", "/C"}, nullptr, &printer);
  ASSERT_EQ(r.status, 0) << h.error_text;
  EXPECT_EQ(r.console, page_count_line(1201) + msg::note_remove_blank + msg::note_remove_headers);
  // Side A: the blank sheet a collating printer begins with, then the 600
  // even pages; side B the 601 odd ones.
  EXPECT_EQ(printer.sheets_a, 601);
  EXPECT_EQ(printer.sheets_b, 601);
  ASSERT_EQ(printer.bytes.size(), 2u);
  EXPECT_EQ(module_page_count(printer.bytes[0]), 601);
  EXPECT_EQ(module_page_count(printer.bytes[1]), 601);
  EXPECT_NE(printer.advice.find("with the blank sheet it printed first"), std::string::npos)
      << printer.advice;
}

}  // namespace
}  // namespace quireset::testing
