// Standard output and inputs that are streams, with the built binary: every
// console byte delivered or the run failed, inputs that can be read only once
// kept for the second pass, messages shown as the run reaches them, and
// failures shown where they happen. In-process, on the memory host, the same
// over a stream input and a failed copy inside the host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/memory_host.h"
#include "output/page_emission.h"
#include "program_folder.h"
#include "run/messages.h"
#include "run_fixture.h"

namespace quireset {
namespace {

namespace fs = std::filesystem;
using testing::page_count_line;

const std::string notes_odd_non_collating =
    std::string(msg::note_keep_blank) + msg::note_add_blank + msg::note_remove_headers;
const std::string notes_remove_blank =
    std::string(msg::note_remove_blank) + msg::note_remove_headers;

// Pages of about 2 KB, 650 KB in all: many times what a pipe holds.
std::string big_text() {
  std::string text;
  for (int p = 0; p < 360; ++p) {
    if (p > 0) text += '\f';
    for (int line = 0; line < 40; ++line)
      text += "page " + std::to_string(p) + " line " + std::to_string(line) +
              " of the big text, with words\r\n";
  }
  return text;
}

// How the program is started, beyond its words.
struct launch_setup {
  std::vector<std::string> words{};
  int out_fd = -1;              // standard output: this descriptor, else a pipe to the test
  bool ignore_sigpipe = false;  // as a parent that ignores SIGPIPE leaves it
  std::string tmpdir{};         // TMPDIR, when set
  int pass_fd = -1;             // a descriptor handed on as number 63, for /dev/fd/63
  std::vector<int> closed{};    // standard descriptors the program starts without
};

struct launched {
  pid_t pid;
  int out;  // the read end of standard output, or -1
};

struct ended {
  int status;       // exit status, or 128 + the signal that ended it
  std::string out;  // standard output, when the test had it
  std::string err;  // standard error
};

class console_streams : public testing::program_folder {
 protected:
  void SetUp() override {
    program_folder::SetUp();
    // Writers of the tests' own pipes and FIFOs see EPIPE, not a signal,
    // when the program stops reading early.
    ::signal(SIGPIPE, SIG_IGN);
  }

  launched launch(const launch_setup& setup) const {
    int out_pipe[2] = {-1, -1};
    if (setup.out_fd < 0 && ::pipe2(out_pipe, O_CLOEXEC) != 0) return {-1, -1};
    const std::string err_path = path("stderr.log");
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGPIPE, setup.ignore_sigpipe ? SIG_IGN : SIG_DFL);
      ::alarm(10);  // a run that hangs ends by SIGALRM
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = ::open("/dev/null", O_RDONLY);
      if (err < 0 || in < 0) ::_exit(126);
      ::dup2(in, STDIN_FILENO);
      ::dup2(setup.out_fd >= 0 ? setup.out_fd : out_pipe[1], STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      if (setup.pass_fd >= 0) ::dup2(setup.pass_fd, 63);
      if (!setup.tmpdir.empty()) ::setenv("TMPDIR", setup.tmpdir.c_str(), 1);
      for (const int fd : setup.closed)
        ::close(fd);
      testing::exec_program(dir_, setup.words);
    }
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    return {child, out_pipe[0]};
  }

  // Reads standard output to its end, unless stop says when to stop
  // reading (and the read end is then closed), and waits for the program.
  ended finish(launched l, const std::function<bool(const std::string&)>& stop = nullptr) const {
    ended e{-1, "", ""};
    if (l.out >= 0) {
      char buffer[4096];
      for (ssize_t n; (n = ::read(l.out, buffer, sizeof buffer)) > 0;) {
        e.out.append(buffer, static_cast<size_t>(n));
        if (stop && stop(e.out)) break;
      }
      ::close(l.out);
    }
    e.status = testing::status_of_child(l.pid);
    e.err = get("stderr.log");
    return e;
  }

  ended run_with(const launch_setup& setup) const { return finish(launch(setup)); }
};

// ---- Standard output that fails, or takes its bytes slowly ----

struct failing_output_case {
  const char* label;
  std::vector<std::string> words;
  bool closed_pipe;  // else /dev/full
  std::string err;   // standard error, all of it
  std::vector<std::string> not_created{};
};

void PrintTo(const failing_output_case& c, std::ostream* os) {
  *os << c.label;
}

class failing_output : public console_streams,
                       public ::testing::WithParamInterface<failing_output_case> {};

TEST_P(failing_output, fails_the_run_and_says_so_on_standard_error) {
  const failing_output_case& c = GetParam();
  put("big.txt", big_text());
  ended e{};
  if (c.closed_pipe) {
    // A reader that takes 100 bytes and goes, as `| head -c 100` does.
    launch_setup setup{c.words};
    setup.ignore_sigpipe = true;
    e = finish(launch(setup), [](const std::string& out) { return out.size() >= 100; });
  } else {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    launch_setup setup{c.words, full};
    e = run_with(setup);
    ::close(full);
  }
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, c.err);
  for (const std::string& name : c.not_created)
    EXPECT_FALSE(exists(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    cases, failing_output,
    ::testing::Values(
        // The page count is the first byte for standard output: nothing after it is done.
        failing_output_case{"pages_to_a_full_console",
                            {"big.txt", "CON:"},
                            false,
                            page_count_line(360) +
                                "quireset: cannot write to standard output: No space left on "
                                "device\n"},
        // A message that cannot be shown ends the run where it stands.
        failing_output_case{"messages_to_a_full_console",
                            {"big.txt", "out", "/B"},
                            false,
                            page_count_line(360) +
                                "quireset: cannot write to standard output: No space left on "
                                "device\n",
                            {"out.A", "out.B"}},
        // --help has nowhere else to go: standard error says so.
        failing_output_case{"help_to_a_full_console",
                            {"--help"},
                            false,
                            "quireset: cannot write to standard output: No space left on "
                            "device\n"},
        failing_output_case{"pages_to_a_pipe_that_was_closed",
                            {"big.txt", "CON:", "/C"},
                            true,
                            std::string(msg::write_failed) +
                                "quireset: cannot write to standard output: Broken pipe\n"}),
    [](const ::testing::TestParamInfo<failing_output_case>& info) {
      return std::string(info.param.label);
    });

// ---- Standard descriptors the program starts without ----

struct closed_case {
  const char* label;
  std::vector<std::string> words;
  std::vector<int> closed;
  int status;
  std::string out;                           // standard output, when it is open
  std::string err;                           // standard error, when it is open
  std::map<std::string, std::string> files;  // the folder after the run, besides in.txt
};

void PrintTo(const closed_case& c, std::ostream* os) {
  *os << c.label;
}

class closed_descriptor : public console_streams,
                          public ::testing::WithParamInterface<closed_case> {};

TEST_P(closed_descriptor, is_taken_by_no_file_of_the_run) {
  const closed_case& c = GetParam();
  put("in.txt", "one\ftwo");
  launch_setup setup{c.words};
  setup.closed = c.closed;
  const ended e = run_with(setup);
  EXPECT_EQ(e.status, c.status);
  EXPECT_EQ(e.out, c.out);
  EXPECT_EQ(e.err, c.err);
  std::map<std::string, std::string> after;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (name != "in.txt" && name != "stderr.log") after[name] = get(name);
  }
  EXPECT_EQ(after, c.files);
}

const std::string closed_stdout =
    "quireset: cannot write to standard output: Bad file descriptor\n";

INSTANTIATE_TEST_SUITE_P(cases, closed_descriptor,
                         ::testing::Values(
                             // A closed standard output is a failed one: the run stops at its
                             // first message, before any output is opened.
                             closed_case{"standard_output_closed",
                                         {"in.txt", "out.prn"},
                                         {STDOUT_FILENO},
                                         1,
                                         "",
                                         page_count_line(2) + closed_stdout,
                                         {}},
                             closed_case{"standard_output_closed_for_help",
                                         {"--help"},
                                         {STDOUT_FILENO},
                                         1,
                                         "",
                                         closed_stdout,
                                         {}},
                             // A closed standard input reads as empty.
                             closed_case{"standard_input_closed_with_no_words",
                                         {},
                                         {STDIN_FILENO},
                                         0,
                                         page_count_line(1),
                                         "",
                                         {{"temp0.fil", "\x1a"}}},
                             closed_case{"standard_input_closed_as_the_console",
                                         {"CON:", "out.prn"},
                                         {STDIN_FILENO},
                                         0,
                                         page_count_line(1),
                                         "",
                                         {{"out.prn", "\x1a"}}},
                             // With no standard error the hints go nowhere, and nowhere else.
                             closed_case{"standard_error_closed",
                                         {"in.txt", "out.prn", "/X"},
                                         {STDERR_FILENO},
                                         0,
                                         page_count_line(2),
                                         "",
                                         {{"out.prn", "two\f\r\none\f\x1a"}}},
                             closed_case{"all_three_closed",
                                         {"in.txt", "out.prn", "/X"},
                                         {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO},
                                         1,
                                         "",
                                         "",
                                         {}}),
                         [](const ::testing::TestParamInfo<closed_case>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(console_streams, a_non_blocking_pipe_gets_every_byte) {
  put("big.txt", big_text());
  const ended plain = run_with({{"big.txt", "CON:"}});
  ASSERT_EQ(plain.status, 0);
  ASSERT_GT(plain.out.size(), size_t{4} << 16);  // several times what a pipe holds

  // A parent that made its end of the pipe non-blocking, and reads late.
  int out_pipe[2];
  ASSERT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(out_pipe[1], F_SETFL, ::fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK), 0);
  launched l = launch({{"big.txt", "CON:"}, out_pipe[1]});
  ::close(out_pipe[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  l.out = out_pipe[0];
  const ended e = finish(l);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out.size(), plain.out.size());
  EXPECT_TRUE(e.out == plain.out);
  EXPECT_EQ(e.err, "");
}

// ---- Inputs that can be read only once ----

const std::string stream_text = "P1 one\r\n\fP2 two\r\n\fP3 three\r\n\fP4";

enum class stream_kind { named_fifo, pipe_by_fd };

struct stream_case {
  const char* label;
  stream_kind kind;
  std::vector<std::string> switches;
  std::vector<std::string> outputs;
};

void PrintTo(const stream_case& c, std::ostream* os) {
  *os << c.label;
}

class stream_input : public console_streams, public ::testing::WithParamInterface<stream_case> {
 protected:
  // Runs the words with the input given as the case says, fed by a writer
  // beside the run.
  ended run_from_stream(stream_kind kind, const std::vector<std::string>& rest,
                        const std::string& tmpdir = "") {
    launch_setup setup;
    std::thread writer;
    int pipe_fds[2] = {-1, -1};
    if (kind == stream_kind::named_fifo) {
      EXPECT_EQ(::mkfifo(path("in.fifo").c_str(), 0600), 0);
      setup.words = {"in.fifo"};
      // The open waits for the program to open its end; a program that
      // closes early leaves the writer with EPIPE.
      writer = std::thread([this] {
        const int fd = ::open(path("in.fifo").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        [[maybe_unused]] const ssize_t n = ::write(fd, stream_text.data(), stream_text.size());
        ::close(fd);
      });
    } else {
      EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
      setup.words = {"/dev/fd/63"};
      setup.pass_fd = pipe_fds[0];
    }
    setup.words.insert(setup.words.end(), rest.begin(), rest.end());
    setup.tmpdir = tmpdir;
    launched l = launch(setup);
    if (kind == stream_kind::pipe_by_fd) {
      ::close(pipe_fds[0]);
      [[maybe_unused]] const ssize_t n =
          ::write(pipe_fds[1], stream_text.data(), stream_text.size());
      ::close(pipe_fds[1]);
    }
    const ended e = finish(l);
    if (writer.joinable()) {
      // A writer still waiting for a reader that never came is let go.
      if (e.status != 0) {
        const int fd = ::open(path("in.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
      writer.join();
    }
    return e;
  }
};

TEST_P(stream_input, is_read_once_and_gives_what_the_file_gives) {
  const stream_case& c = GetParam();
  put("in.txt", stream_text);
  std::vector<std::string> words{"in.txt", "want"};
  words.insert(words.end(), c.switches.begin(), c.switches.end());
  const ended want = run_with({words});
  ASSERT_EQ(want.status, 0);

  words.erase(words.begin());
  words[0] = "got";
  const ended got = run_from_stream(c.kind, words);
  EXPECT_EQ(got.status, 0) << got.out;
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, "");
  for (const std::string& ending : c.outputs)
    EXPECT_EQ(get("got" + ending), get("want" + ending)) << ending;
}

TEST_P(stream_input, without_a_spool_folder_says_where_and_why) {
  const stream_case& c = GetParam();
  std::vector<std::string> words{"got"};
  words.insert(words.end(), c.switches.begin(), c.switches.end());
  const std::string missing = path("no-such-folder");
  const ended e = run_from_stream(c.kind, words, missing);
  const std::string name = c.kind == stream_kind::named_fifo ? "in.fifo" : "/dev/fd/63";
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, msg::input_not_found + name + "\n");
  EXPECT_EQ(e.err, "quireset: cannot keep a copy of the input in " + missing +
                       ": No such file or directory\n");
  for (const std::string& ending : c.outputs)
    EXPECT_FALSE(exists("got" + ending)) << ending;
}

INSTANTIATE_TEST_SUITE_P(
    cases, stream_input,
    ::testing::Values(
        stream_case{"named_fifo", stream_kind::named_fifo, {}, {""}},
        stream_case{
            "named_fifo_two_sided_collating", stream_kind::named_fifo, {"/B", "/C"}, {".A", ".B"}},
        stream_case{"process_substitution", stream_kind::pipe_by_fd, {"/C"}, {""}},
        stream_case{
            "process_substitution_two_sided", stream_kind::pipe_by_fd, {"/B"}, {".A", ".B"}}),
    [](const ::testing::TestParamInfo<stream_case>& info) {
      return std::string(info.param.label);
    });

TEST_F(console_streams, console_input_without_a_spool_folder_says_where_and_why) {
  const std::string missing = path("no-such-folder");
  launch_setup setup{{"CON:", "out.txt"}};
  setup.tmpdir = missing;
  const ended e = run_with(setup);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, std::string(msg::input_not_found) + "CON:\n");
  EXPECT_EQ(e.err, "quireset: cannot keep a copy of the input in " + missing +
                       ": No such file or directory\n");
}

// ---- FIFOs whose open waits for the other end ----

struct fifo_wait_case {
  const char* label;
  bool fifo_is_input;  // else the output
  int other_end_after_ms;
  std::string err;  // standard error, all of it
};

void PrintTo(const fifo_wait_case& c, std::ostream* os) {
  *os << c.label;
}

class fifo_open : public console_streams, public ::testing::WithParamInterface<fifo_wait_case> {};

TEST_P(fifo_open, says_once_what_it_waits_for) {
  const fifo_wait_case& c = GetParam();
  put("in.txt", stream_text);
  const ended want = run_with({{"in.txt", "want.txt"}});
  ASSERT_EQ(want.status, 0);

  ASSERT_EQ(::mkfifo(path("p.fifo").c_str(), 0600), 0);
  std::string read_back;
  // The program at the other end: a writer of the text, or a reader of the
  // pages, that opens its end late or at once.
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(c.other_end_after_ms));
    const int fd =
        ::open(path("p.fifo").c_str(), (c.fifo_is_input ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return;
    if (c.fifo_is_input) {
      [[maybe_unused]] const ssize_t n = ::write(fd, stream_text.data(), stream_text.size());
    } else {
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        read_back.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
  });
  const std::vector<std::string> words = c.fifo_is_input
                                             ? std::vector<std::string>{"p.fifo", "got.txt"}
                                             : std::vector<std::string>{"in.txt", "p.fifo"};
  const ended e = run_with({words});
  if (e.status != 0) {
    // The other end still waiting for a program that never opened is let go.
    const int fd = ::open(path("p.fifo").c_str(),
                          (c.fifo_is_input ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  other.join();
  EXPECT_EQ(e.status, 0) << e.out;
  EXPECT_EQ(e.out, want.out);
  EXPECT_EQ(e.err, c.err);
  EXPECT_EQ(c.fifo_is_input ? get("got.txt") : read_back, get("want.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    cases, fifo_open,
    ::testing::Values(
        fifo_wait_case{"input_written_late", true, 1500,
                       "quireset: waiting for a program to write to the FIFO p.fifo\n"},
        fifo_wait_case{"input_writer_there", true, 0, ""},
        fifo_wait_case{"output_read_late", false, 1500,
                       "quireset: waiting for a program to read from the FIFO p.fifo\n"},
        fifo_wait_case{"output_reader_there", false, 0, ""}),
    [](const ::testing::TestParamInfo<fifo_wait_case>& info) {
      return std::string(info.param.label);
    });

// ---- Messages as the run reaches them ----

struct in_time_case {
  const char* label;
  std::vector<std::string> words;
  std::vector<std::string> fifos;  // the outputs: FIFOs that nobody reads
  std::string shown;               // standard output while the run waits on them
};

void PrintTo(const in_time_case& c, std::ostream* os) {
  *os << c.label;
}

class messages_in_time : public console_streams,
                         public ::testing::WithParamInterface<in_time_case> {};

TEST_P(messages_in_time, are_shown_while_the_pages_are_still_going_out) {
  const in_time_case& c = GetParam();
  put("big.txt", big_text());
  std::vector<int> readers;
  for (const std::string& name : c.fifos) {
    ASSERT_EQ(::mkfifo(path(name).c_str(), 0600), 0);
    // Open, so that the program's open goes on, and never read: the run
    // stops when the FIFO is full, a long way before its end.
    readers.push_back(::open(path(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(readers.back(), 0);
  }
  launched l = launch({c.words});
  std::string shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (shown.size() < c.shown.size() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{l.out, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(l.out, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(shown, c.shown);
  // The run is still waiting on its outputs: it is ended here, and what it
  // showed stays shown.
  ASSERT_EQ(::kill(l.pid, SIGTERM), 0);
  const ended e = finish(l);
  EXPECT_EQ(e.status, 128 + SIGTERM);
  for (const int fd : readers)
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(cases, messages_in_time,
                         ::testing::Values(in_time_case{"page_count",
                                                        {"big.txt", "out.fifo"},
                                                        {"out.fifo"},
                                                        page_count_line(360)},
                                           in_time_case{"page_count_and_notes",
                                                        {"big.txt", "o", "/B"},
                                                        {"o.A", "o.B"},
                                                        page_count_line(360) + notes_remove_blank}),
                         [](const ::testing::TestParamInfo<in_time_case>& info) {
                           return std::string(info.param.label);
                         });

// ---- Failures where they happen ----

struct failing_side_case {
  const char* label;
  std::vector<std::string> words;
  std::string text;
  std::string full;                           // the file that is /dev/full
  std::string out;                            // standard output
  std::map<std::string, std::string> others;  // the other file's bytes
};

void PrintTo(const failing_side_case& c, std::ostream* os) {
  *os << c.label;
}

class failing_side : public console_streams,
                     public ::testing::WithParamInterface<failing_side_case> {};

TEST_P(failing_side, stops_the_run_before_the_other_file_gets_more) {
  const failing_side_case& c = GetParam();
  put("in.txt", c.text);
  fs::create_symlink("/dev/full", path(c.full));
  const ended e = run_with({c.words});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, c.out);
  for (const auto& [name, bytes] : c.others)
    EXPECT_EQ(get(name), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(
    cases, failing_side,
    ::testing::Values(
        // The leading blank sheet cannot be written: that is told before the notes.
        failing_side_case{"blank_sheet",
                          {"in.txt", "o", "/B", "/C"},
                          "P1\fP2\fP3",
                          "o.A",
                          page_count_line(3) + msg::write_failed,
                          {{"o.B", ""}}},
        // Slot 0 is page 3 for the .B file; it fails when slot 1 goes to the
        // .A file, which then holds nothing.
        failing_side_case{"first_page_of_b",
                          {"in.txt", "o", "/B"},
                          "P1\fP2\fP3\fP4",
                          "o.B",
                          page_count_line(4) + notes_remove_blank + msg::write_failed,
                          {{"o.A", ""}}}),
    [](const ::testing::TestParamInfo<failing_side_case>& info) {
      return std::string(info.param.label);
    });

// ---- In-process ----

// A stream input gives what the same bytes in a file give, and is opened once.
class stream_on_memory_host : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(stream_on_memory_host, gives_what_a_file_gives) {
  const std::string text = stream_text + "\f" + std::string(page_buffer_size + 10, 'x');
  memory_host file_host;
  file_host.put("IN", text);
  const testing::run_result want = testing::run_job(file_host, GetParam());
  ASSERT_EQ(want.status, 0);

  memory_host stream_host;
  stream_host.put_stream("IN", text);
  const testing::run_result got = testing::run_job(stream_host, GetParam());
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.console, want.console);
  EXPECT_EQ(stream_host.names(), file_host.names());
  for (const std::string& name : file_host.names())
    EXPECT_EQ(stream_host.get(name), file_host.get(name)) << name;
  int opens = 0;
  for (const op_record& op : stream_host.log)
    opens += op.kind == op_kind::open_read;
  EXPECT_EQ(opens, 1);
}

INSTANTIATE_TEST_SUITE_P(words, stream_on_memory_host,
                         ::testing::Values(std::vector<std::string>{"IN", "OUT"},
                                           std::vector<std::string>{"IN", "OUT", "/B", "/D"},
                                           std::vector<std::string>{"IN", "OUT", "/C", "/L=2"}));

// A copy inside the host that fails, where reading and writing then work,
// loses nothing: the rest of the page goes through read and write.
TEST(copy_inside_the_host, that_fails_once_falls_back_for_its_page) {
  const std::string text = std::string(copy_threshold + 10, 'a') + "\f" +
                           std::string(copy_threshold + 20, 'b') + "\f" + "c";
  memory_host probe;
  probe.put("IN", text);
  probe.copy_supported = true;
  ASSERT_EQ(testing::run_job(probe, {"IN", "OUT", "/B"}).status, 0);
  long copies = 0;
  for (size_t i = 0; i < probe.log.size(); ++i) {
    if (probe.log[i].kind != op_kind::copy) continue;
    ++copies;
    SCOPED_TRACE("copy " + std::to_string(i + 1));
    memory_host h;
    h.put("IN", text);
    h.copy_supported = true;
    h.copy_fault_passes = true;
    h.fail_at = static_cast<long>(i + 1);
    const testing::run_result r = testing::run_job(h, {"IN", "OUT", "/B"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, probe.console_text);
    EXPECT_EQ(h.get("OUT.A"), probe.get("OUT.A"));
    EXPECT_EQ(h.get("OUT.B"), probe.get("OUT.B"));
  }
  EXPECT_GE(copies, 2);
}

}  // namespace
}  // namespace quireset
