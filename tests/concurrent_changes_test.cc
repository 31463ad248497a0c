// Other programs at the run's files while it goes on: the text replaced or
// rewritten between the two passes, and another run writing the same output.
// In-process on the in-memory host, and with the built binary held at a
// point of its run (standard output full, an output FIFO nobody reads yet).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "program_folder.h"
#include "run/messages.h"
#include "run_fixture.h"

namespace quireset {
namespace {

using testing::EOT;
using testing::exec_program;
using testing::held_runs;
using testing::page_count_line;
using testing::read_to_end;
using testing::status_of_child;

const std::string changed_line = "quireset: the text changed during the run\n";
const std::string taken_line = "quireset: another run is writing it\n";

// ---- In-process: the text changes at a chosen point of the run ----

struct change_case {
  const char* label;
  std::vector<std::string> words;
  std::vector<testing::op_step> at;  // the text changes before this operation
  bool replaced;                     // a new file under the name, else rewritten in place
  std::string new_text;
  const char* message;
};

void PrintTo(const change_case& c, std::ostream* os) {
  *os << c.label;
}

class text_changes : public ::testing::TestWithParam<change_case> {};

const std::string text = "P1 one\fP2 two\fP3 three";
// The same length, so that nothing but the check can tell.
const std::string same_length = "Q1 one\fQ2 two\fQ3 three";

TEST_P(text_changes, fail_the_second_pass) {
  const change_case& c = GetParam();
  const testing::host_setup setup = testing::with_input(text);
  const long at = testing::operation_number(setup, c.words, c.at);
  ASSERT_GT(at, 0);
  memory_host h;
  setup(h);
  h.before_operation = [&](long op) {
    if (op != at) return;
    if (c.replaced) {
      h.put("IN", c.new_text);
    } else {
      h.replace("IN", c.new_text);
    }
  };
  const testing::run_result r = testing::run_job(h, c.words);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, page_count_line(3) + c.message);
  EXPECT_EQ(h.error_text, changed_line);
  // No output is finished with an end-of-text byte.
  for (const std::string& name : h.names()) {
    if (name != "IN") {
      EXPECT_EQ(h.get(name).find('\x1a'), std::string::npos) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, text_changes,
    ::testing::Values(change_case{"replaced_between_the_passes",
                                  {"IN", "OUT", "/C"},
                                  {testing::second_pass},
                                  true,
                                  same_length,
                                  msg::read_failed_single},
                      change_case{"rewritten_between_the_passes",
                                  {"IN", "OUT", "/C"},
                                  {testing::second_pass},
                                  false,
                                  same_length,
                                  msg::read_failed_single},
                      change_case{"rewritten_longer_between_the_passes_two_sided",
                                  {"IN", "OUT", "/B"},
                                  {testing::second_pass},
                                  false,
                                  text + "\fP4",
                                  msg::read_failed_two_sided},
                      // Caught as the second pass ends, before any output is finished.
                      change_case{"rewritten_while_the_pages_are_written",
                                  {"IN", "OUT", "/C"},
                                  {testing::second_pass, {op_kind::version}, {op_kind::read}},
                                  false,
                                  same_length,
                                  msg::read_failed_single}),
    [](const ::testing::TestParamInfo<change_case>& info) {
      return std::string(info.param.label);
    });

TEST(text_changes, a_text_left_alone_passes_both_checks) {
  memory_host h;
  h.put("IN", text);
  EXPECT_EQ(testing::run_job(h, {"IN", "OUT", "/C"}).status, 0);
  long versions = 0;
  for (const op_record& op : h.log)
    versions += op.kind == op_kind::version;
  EXPECT_EQ(versions, 3)
      << "noted as the first pass opens it, checked as the second opens and ends";
  EXPECT_TRUE(h.error_text.empty());
}

// ---- In-process: an output that another run holds ----

struct taken_case {
  const char* label;
  std::vector<std::string> words;
  std::string taken;  // the output another run holds
  std::string console;
};

void PrintTo(const taken_case& c, std::ostream* os) {
  *os << c.label;
}

class taken_outputs : public ::testing::TestWithParam<taken_case> {};

TEST_P(taken_outputs, are_refused_before_a_byte_is_written) {
  const taken_case& c = GetParam();
  memory_host h;
  h.put("IN", text);
  for (const char* name : {"OUT", "OUT.A", "OUT.B", "temp0.fil"})
    h.put(name, "theirs");
  h.lock_elsewhere(c.taken);
  const testing::run_result r = testing::run_job(h, c.words);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, page_count_line(3) + c.console);
  EXPECT_EQ(h.error_text, taken_line);
  for (const char* name : {"OUT", "OUT.A", "OUT.B", "temp0.fil"})
    EXPECT_EQ(h.get(name), "theirs") << name;
}

INSTANTIATE_TEST_SUITE_P(
    cases, taken_outputs,
    ::testing::Values(taken_case{"named_output",
                                 {"IN", "OUT", "/C"},
                                 "OUT",
                                 std::string(msg::output_not_created) + "OUT\n"},
                      taken_case{"temp_file", {"IN"}, "temp0.fil", msg::temp_not_opened},
                      taken_case{"side_a",
                                 {"IN", "OUT", "/B"},
                                 "OUT.A",
                                 std::string(msg::output_a_not_created) + "OUT.A\n"},
                      // The pair is locked as a pair: side A, free, takes no byte either,
                      // not even the leading blank sheet.
                      taken_case{"side_b",
                                 {"IN", "OUT", "/B", "/C"},
                                 "OUT.B",
                                 std::string(msg::output_b_not_created) + "OUT.B\n"}),
    [](const ::testing::TestParamInfo<taken_case>& info) { return std::string(info.param.label); });

// ---- The built binary, held at a point of its run ----

struct held_change_case {
  const char* label;
  bool replaced;  // renamed over, as editors save; else rewritten in place
  // Rewritten with a text of the same length, its modification time then
  // set back to what it was: only the change time tells.
  bool time_set_back = false;
};

void PrintTo(const held_change_case& c, std::ostream* os) {
  *os << c.label;
}

class text_changed_between_passes : public held_runs,
                                    public ::testing::WithParamInterface<held_change_case> {};

TEST_P(text_changed_between_passes, fails_with_the_second_pass_read_failure) {
  put("in.txt", "one\ftwo\fthree");
  put("out.prn", "old");
  struct stat before {};
  ASSERT_EQ(::stat(path("in.txt").c_str(), &before), 0);
  start_held({"in.txt", "out.prn", "/C"});
  ASSERT_TRUE(waits_in("pipe_write")) << "the page count never blocked";
  if (GetParam().replaced) {
    put("new.txt", "ONE\fTWO\fTHREE");
    ASSERT_EQ(::rename(path("new.txt").c_str(), path("in.txt").c_str()), 0);
  } else if (GetParam().time_set_back) {
    put("in.txt", "ONE\fTWO\fTHREE");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("in.txt").c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path("in.txt").c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  } else {
    put("in.txt", "a longer text\fthat the pages\fdo not fit");
  }
  const testing::program_result r = finish();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, page_count_line(3) + msg::read_failed_single);
  EXPECT_EQ(r.err, changed_line);
  EXPECT_EQ(get("out.prn"), "old");
}

INSTANTIATE_TEST_SUITE_P(ways, text_changed_between_passes,
                         ::testing::Values(held_change_case{"renamed_over", true},
                                           held_change_case{"rewritten_in_place", false},
                                           held_change_case{"rewritten_with_its_time_set_back",
                                                            false, true}),
                         [](const ::testing::TestParamInfo<held_change_case>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(held_runs, a_text_rewritten_during_the_second_pass_fails_it_at_its_end) {
  // The output is a FIFO: the second pass has opened the text and checked
  // it, and waits for a reader before writing the pages.
  put("in.txt", "one\ftwo");
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  const int error_fd = error_file();
  ASSERT_GE(error_fd, 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(error_fd, STDERR_FILENO);
    exec_program(dir_, {"in.txt", "out.fifo", "/C"});
  }
  child_ = child;
  // The notice that it waits for a reader comes after a second.
  std::string err;
  for (int i = 0; i < 500 && err.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    char buffer[256];
    const ssize_t n = ::pread(error_fd, buffer, sizeof buffer, 0);
    if (n > 0) err.assign(buffer, static_cast<size_t>(n));
  }
  ASSERT_NE(err.find("read from the FIFO"), std::string::npos) << err;
  put("in.txt", "ONE\fTWO, rewritten");
  const int reader = ::open(path("out.fifo").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  std::string pages;
  read_to_end(reader, pages);
  ::close(reader);
  EXPECT_EQ(status_of_child(child), 1);
  child_ = -1;
  EXPECT_EQ(pages.find('\x1a'), std::string::npos) << "the output was finished";
  EXPECT_NE(read_error_file(error_fd).find(changed_line), std::string::npos);
}

// Another program holding the lock of an output, as a second run of ours
// would while it writes.
struct held_lock_case {
  const char* label;
  std::vector<std::string> words;
  std::string locked;
  std::string message;  // after the page count
};

void PrintTo(const held_lock_case& c, std::ostream* os) {
  *os << c.label;
}

class locked_outputs : public testing::program_folder,
                       public ::testing::WithParamInterface<held_lock_case> {};

TEST_P(locked_outputs, are_left_as_they_are) {
  const held_lock_case& c = GetParam();
  put("in.txt", "one\ftwo\fthree");
  for (const char* name : {"same.prn", "out.A", "out.B"})
    put(name, "theirs");
  const int lock_fd = ::open(path(c.locked).c_str(), O_RDWR);
  ASSERT_GE(lock_fd, 0);
  ASSERT_EQ(::flock(lock_fd, LOCK_EX), 0);
  const testing::program_result r = run(c.words);
  ::close(lock_fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, page_count_line(3) + c.message);
  EXPECT_EQ(r.err, taken_line);
  for (const char* name : {"same.prn", "out.A", "out.B"})
    EXPECT_EQ(get(name), "theirs") << name;
}

INSTANTIATE_TEST_SUITE_P(
    cases, locked_outputs,
    ::testing::Values(held_lock_case{"single_sided",
                                     {"in.txt", "same.prn"},
                                     "same.prn",
                                     std::string(msg::output_not_created) + "same.prn\n"},
                      held_lock_case{"side_b_of_the_pair",
                                     {"in.txt", "out", "/B", "/C"},
                                     "out.B",
                                     std::string(msg::output_b_not_created) + "out.B\n"}),
    [](const ::testing::TestParamInfo<held_lock_case>& info) {
      return std::string(info.param.label);
    });

TEST_F(held_runs, a_second_run_into_the_pair_of_the_first_is_refused) {
  // The first run holds its pair while it stops at the operator notes.
  put("a.txt", "A1\fA2\fA3");
  put("b.txt", "B1\fB2\fB3");
  start_held({"a.txt", "same", "/B"}, page_count_line(3).size());
  ASSERT_TRUE(waits_in("pipe_write"));
  const testing::program_result second = run({"b.txt", "same", "/B"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, page_count_line(3) + msg::output_a_not_created + "same.A\n");
  EXPECT_EQ(second.err, taken_line);
  const testing::program_result first = finish();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(get("same.A"), "A2 " + EOT);
  EXPECT_EQ(get("same.B"), "A3\f\r\nA1 " + EOT);
}

}  // namespace
}  // namespace quireset
