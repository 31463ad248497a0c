// Where a PDF run finds its document and where it may put one, through the
// built binary: a header behind what mail and web servers leave ahead of
// it, outputs that are terminals or one stream for a pair, the null device
// for a pair, names too long for their field; and outputs replaced whole,
// so that a stopped run, a full disk or an input changed under the run
// leaves the older outputs as they were.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "pdf_maker.h"
#include "program_folder.h"

namespace quireset::testing {
namespace {

const std::vector<std::string> three_pages{"page 1", "page 2", "page 3"};

std::string page_count_line(int n) {
  return "\n ... number of pages to process = " + std::to_string(n) + "\n";
}

class pdf_outputs : public program_folder {
 protected:
  // Every file of the folder but the input.
  std::vector<std::string> made_besides(const std::string& input) const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files()) {
      if (name != input) names.push_back(name);
    }
    return names;
  }
};

struct lead_case {
  const char* label;
  std::string ahead;  // the bytes before the document
};

void PrintTo(const lead_case& c, std::ostream* os) {
  *os << c.label;
}

class pdf_behind_a_lead : public pdf_outputs, public ::testing::WithParamInterface<lead_case> {};

TEST_P(pdf_behind_a_lead, is_read_as_a_pdf) {
  put("in.pdf", GetParam().ahead + make_pdf({.pages = 3}));
  const program_result r = run({"in.pdf", "out.pdf", "/C"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, page_count_line(3));
  EXPECT_EQ(pdf_page_texts(path("out.pdf")), three_pages);
  EXPECT_EQ(get("out.pdf").compare(0, 5, "%PDF-"), 0);
  EXPECT_NE(r.err.find("quireset: in.pdf has " + std::to_string(GetParam().ahead.size()) +
                       " bytes ahead of its PDF header"),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    leads, pdf_behind_a_lead,
    ::testing::Values(lead_case{"a_line_feed", "\n"}, lead_case{"blank_lines", "\r\n  \r\n\t\n"},
                      lead_case{"a_byte_order_mark", "\xef\xbb\xbf"},
                      lead_case{"a_mail_header_line", "Content-Type: application/pdf\r\n"},
                      // A text would end at the NUL: the line is passed over whole.
                      lead_case{"a_line_with_a_nul", std::string("\x00\x01junk\x7f", 7) + "\n"},
                      lead_case{"a_mark_and_a_line", "\xef\xbb\xbf<html>\n\n"},
                      lead_case{"up_to_the_last_place", std::string(1019, '\n')}),
    [](const ::testing::TestParamInfo<lead_case>& info) { return std::string(info.param.label); });

struct text_case {
  const char* label;
  std::string text;
};

void PrintTo(const text_case& c, std::ostream* os) {
  *os << c.label;
}

class texts_that_mention_a_pdf : public pdf_outputs,
                                 public ::testing::WithParamInterface<text_case> {};

// Whatever "%PDF-" they hold, they are texts: their pages as the text route
// writes them, with no word about a PDF.
TEST_P(texts_that_mention_a_pdf, stay_texts) {
  const std::string& text = GetParam().text;
  put("in.txt", text);
  const program_result r = run({"in.txt", "out.txt", "/C"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, page_count_line(1));
  EXPECT_EQ(get("out.txt"), text + "\x1a");
  EXPECT_EQ(r.err.find("PDF"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    texts, texts_that_mention_a_pdf,
    ::testing::Values(text_case{"inside_its_first_line",
                                "The header is %PDF-1.7, then a line end\n"},
                      text_case{"after_two_lines", "Subject: a PDF\nFrom: someone\n%PDF-1.4\n"},
                      text_case{"past_the_first_kilobyte", std::string(1020, '\n') + "%PDF-1.4\n"},
                      // The header stands where a PDF's would, and the library finds no
                      // document behind it.
                      text_case{"with_no_document_behind_it",
                                "Notes on files\n%PDF-1.4 begins every PDF; then come objects\n"}),
    [](const ::testing::TestParamInfo<text_case>& info) { return std::string(info.param.label); });

TEST_F(pdf_outputs, a_header_behind_a_line_read_from_standard_input_too) {
  const program_result r = run({"CON:", "out.pdf", "/C"}, "\r\n" + make_pdf({.pages = 3}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, page_count_line(3));
  EXPECT_EQ(get("out.pdf").compare(0, 5, "%PDF-"), 0);
  EXPECT_EQ(pdf_page_texts(path("out.pdf")), three_pages);
}

// A pseudo-terminal's far side: what the program writes to the name is
// read here.
class terminal_end {
 public:
  terminal_end() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      name_ = ::ptsname(master_);
    }
  }
  ~terminal_end() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& name() const { return name_; }
  // What has reached the terminal so far.
  std::string shown() const {
    std::string bytes;
    pollfd p{master_, POLLIN, 0};
    char buffer[4096];
    while (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN) != 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  std::string name_;
};

TEST_F(pdf_outputs, a_terminal_named_as_the_output_is_refused_as_the_console_on_one_is) {
  const terminal_end terminal;
  ASSERT_FALSE(terminal.name().empty());
  put("in.pdf", make_pdf({.pages = 2}));
  const program_result r = run({"in.pdf", terminal.name()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("quireset: in.pdf is a PDF: its bytes are not shown on a terminal, and " +
                       terminal.name() + " is one"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(terminal.shown(), "");
  // A text still goes there, as to any device.
  put("in.txt", "to the screen");
  const program_result text = run({"in.txt", terminal.name()});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(terminal.shown().find("to the screen"), std::string::npos);
}

TEST_F(pdf_outputs, the_null_device_takes_both_sides_and_makes_no_file) {
  for (const int pages : {1, 2, 5}) {
    put("in.pdf", make_pdf({.pages = pages}));
    for (const char* output : {"NUL:", "nul:", "NULL:"}) {
      for (const char* type : {"/N", "/C"}) {
        SCOPED_TRACE(std::string(output) + " " + type + " " + std::to_string(pages));
        const program_result to_files = run({"in.pdf", "out.pdf", "/B", type});
        ASSERT_EQ(to_files.status, 0) << to_files.err;
        std::filesystem::remove(path("out.A.pdf"));
        std::filesystem::remove(path("out.B.pdf"));
        const program_result r = run({"in.pdf", output, "/B", type});
        EXPECT_EQ(r.status, 0) << r.err;
        // The count, the warning and the notes of the same run to files.
        EXPECT_EQ(r.out, to_files.out);
        EXPECT_EQ(made_besides("in.pdf"), std::vector<std::string>{});
      }
    }
  }
}

TEST_F(pdf_outputs, a_pair_to_one_stream_is_refused_with_nothing_made) {
  put("in.pdf", make_pdf({.pages = 3}));
  for (const char* output : {"CON:", "con:", "AUX:", "COM1:"}) {
    SCOPED_TRACE(output);
    const program_result r = run({"in.pdf", output, "/B"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(std::string("quireset: ") + output +
                         " /B: in.pdf is a PDF, whose two sides are two documents, and one "
                         "stream cannot hold both"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(made_besides("in.pdf"), std::vector<std::string>{});
  }
  // A text keeps the names its pair has always had.
  put("in.txt", "one\ftwo");
  const program_result text = run({"in.txt", "CON:", "/B"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(exists("CON:.A"));
  EXPECT_TRUE(exists("CON:.B"));
}

struct long_name_case {
  const char* label;
  std::string input;  // made in the folder when it is a name of it
  std::vector<std::string> words;
  size_t length;  // the length standard error gives
};

void PrintTo(const long_name_case& c, std::ostream* os) {
  *os << c.label;
}

class names_too_long : public pdf_outputs, public ::testing::WithParamInterface<long_name_case> {};

TEST_P(names_too_long, say_how_long_and_the_limit) {
  const long_name_case& c = GetParam();
  put("in.pdf", make_pdf({.pages = 3}));
  put("in.txt", "one\ftwo\fthree");
  const program_result r = run(c.words);
  EXPECT_EQ(r.status, 1);
  const std::string message = "\n - Filespec is too long - \n";
  ASSERT_GE(r.out.size(), message.size());
  EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
  const std::string said =
      " is " + std::to_string(c.length) + " bytes long, and a name may have up to 254\n";
  EXPECT_NE(r.err.find("quireset: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  const std::vector<std::string> left = made_besides("in.pdf");
  EXPECT_EQ(left, std::vector<std::string>{"in.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    names, names_too_long,
    ::testing::Values(
        long_name_case{"input", "", {std::string(300, 'i'), "out"}, 300},
        long_name_case{"output", "", {"in.txt", std::string(255, 'o')}, 255},
        // 249 bytes to the full stop: the field holds "....pdf", the pair's
        // names with .A.pdf would take 255.
        long_name_case{"pdf_pair", "", {"in.pdf", std::string(249, 'p') + ".pdf", "/B"}, 255},
        long_name_case{"text_pair", "", {"in.txt", std::string(253, 't'), "/B"}, 255}),
    [](const ::testing::TestParamInfo<long_name_case>& info) {
      return std::string(info.param.label);
    });

// ---- Outputs replaced whole ----

const std::string older = "an older output, which a failed run must leave as it is";

// The temporary files of outputs replaced whole in a folder: their names
// begin with a full stop and hold ".quireset-".
std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.' && name.find(".quireset-") != std::string::npos) names.push_back(name);
  }
  return names;
}

class held_pdf_runs : public held_runs {};

class stopped_runs : public held_pdf_runs, public ::testing::WithParamInterface<int> {};

// Held at the notes, once both sides are open beside their names: a signal
// that ends the run removes both temporary files, and the older pair stays.
TEST_P(stopped_runs, leave_the_older_pair_and_no_temporary_file) {
  put("in.pdf", make_pdf({.pages = 4}));
  put("out.A.pdf", older + " A");
  put("out.B.pdf", older + " B");
  start_held({"in.pdf", "out.pdf", "/B"}, page_count_line(4).size());
  ASSERT_TRUE(held()) << "the notes never blocked";
  EXPECT_EQ(temporaries_in(dir_).size(), 2u) << "both sides are written beside their names";
  end_with(GetParam());
  const program_result r = finish();
  EXPECT_EQ(r.status, 128 + GetParam());
  EXPECT_EQ(get("out.A.pdf"), older + " A");
  EXPECT_EQ(get("out.B.pdf"), older + " B");
  EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(signals, stopped_runs, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGPIPE),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

struct change_case {
  const char* label;
  void (*change)(const std::string& input);
};

void PrintTo(const change_case& c, std::ostream* os) {
  *os << c.label;
}

class inputs_changed_during_the_run : public held_pdf_runs,
                                      public ::testing::WithParamInterface<change_case> {};

// The input changes while the run is held at the notes, its pages not yet
// written: the run fails, and the older pair stays.
TEST_P(inputs_changed_during_the_run, fail_it_and_keep_the_older_outputs) {
  put("in.pdf", make_pdf({.pages = 4}));
  put("out.A.pdf", older + " A");
  put("out.B.pdf", older + " B");
  start_held({"in.pdf", "out.pdf", "/B"}, page_count_line(4).size());
  ASSERT_TRUE(held()) << "the notes never blocked";
  GetParam().change(path("in.pdf"));
  const program_result r = finish();
  EXPECT_EQ(r.status, 1);
  const std::string failure = "\n\n - User input file cannot be read - \nin.pdf\n";
  ASSERT_GE(r.out.size(), failure.size());
  EXPECT_EQ(r.out.substr(r.out.size() - failure.size()), failure);
  EXPECT_NE(r.err.find("quireset: in.pdf changed during the run"), std::string::npos) << r.err;
  EXPECT_EQ(get("out.A.pdf"), older + " A");
  EXPECT_EQ(get("out.B.pdf"), older + " B");
  EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{});
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    changes, inputs_changed_during_the_run,
    ::testing::Values(change_case{"cut_short",
                                  [](const std::string& input) {
                                    const std::string bytes = read_file(input);
                                    write_file(input, bytes.substr(0, bytes.size() / 3));
                                  }},
                      // The same length, the same offsets, its modification time set back:
                      // only the change time tells.
                      change_case{"rewritten_with_its_time_set_back",
                                  [](const std::string& input) {
                                    struct stat before {};
                                    ASSERT_EQ(::stat(input.c_str(), &before), 0);
                                    std::string bytes = read_file(input);
                                    for (size_t at = 0;
                                         (at = bytes.find("(page ", at)) != std::string::npos;)
                                      bytes.replace(at, 6, "(PAGE ");
                                    write_file(input, bytes);
                                    const timespec times[2] = {before.st_atim, before.st_mtim};
                                    ASSERT_EQ(::utimensat(AT_FDCWD, input.c_str(), times, 0), 0);
                                  }},
                      change_case{"renamed_over",
                                  [](const std::string& input) {
                                    write_file(input + ".new", make_pdf({.pages = 4}));
                                    ASSERT_EQ(::rename((input + ".new").c_str(), input.c_str()), 0);
                                  }}),
    [](const ::testing::TestParamInfo<change_case>& info) {
      return std::string(info.param.label);
    });

// The binary with its files limited to `limit` bytes (RLIMIT_FSIZE), as a
// full disk stops a file: with SIGXFSZ ignored the write fails, else the
// signal ends the process.
program_result run_limited(const std::filesystem::path& dir, const std::vector<std::string>& words,
                           rlim_t limit, bool ignore) {
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) return {-1, "pipe", ""};
  std::string err_name = dir.string() + ".err-XXXXXX";
  const int error_fd = ::mkstemp(err_name.data());
  ::unlink(err_name.c_str());
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(error_fd, STDERR_FILENO);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    const rlimit small{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::signal(SIGXFSZ, ignore ? SIG_IGN : SIG_DFL);
    exec_program(dir, words);
  }
  ::close(out_pipe[1]);
  std::string out;
  read_to_end(out_pipe[0], out);
  ::close(out_pipe[0]);
  const int status = status_of_child(child);
  std::string err;
  ::lseek(error_fd, 0, SEEK_SET);
  read_to_end(error_fd, err);
  ::close(error_fd);
  return {status, out, err};
}

TEST_F(pdf_outputs, a_full_disk_leaves_the_older_output_and_no_temporary_file) {
  put("in.pdf", make_pdf({.pages = 40}));
  for (const bool ignored : {true, false}) {
    for (const bool two_sided : {false, true}) {
      SCOPED_TRACE(std::string(ignored ? "SIGXFSZ ignored" : "SIGXFSZ") +
                   (two_sided ? ", two-sided" : ""));
      const std::vector<std::string> outputs =
          two_sided ? std::vector<std::string>{"out.A.pdf", "out.B.pdf"}
                    : std::vector<std::string>{"out.pdf"};
      for (const std::string& o : outputs)
        put(o, older);
      std::vector<std::string> words{"in.pdf", "out.pdf"};
      if (two_sided) words.push_back("/B");
      const program_result r = run_limited(dir_, words, 2048, ignored);
      if (ignored) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(" - Error writing to user output file - "), std::string::npos)
            << r.out;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.status, 128 + SIGXFSZ);
      }
      for (const std::string& o : outputs)
        EXPECT_EQ(get(o), older) << o;
      EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{});
    }
  }
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(pdf_outputs, a_replaced_file_keeps_its_mode_and_a_new_one_gets_the_umask) {
  put("in.pdf", make_pdf({.pages = 3}));
  put("out.pdf", older);
  ASSERT_EQ(::chmod(path("out.pdf").c_str(), 0604), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path("out.pdf").c_str(), &before), 0);
  const mode_t mask = ::umask(027);
  const program_result replaced = run({"in.pdf", "out.pdf"});
  const program_result made = run({"in.pdf", "new.pdf"});
  ::umask(mask);
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(pdf_page_texts(path("out.pdf")),
            (std::vector<std::string>{"page 3", "page 2", "page 1"}));
  EXPECT_EQ(mode_of(path("out.pdf")), 0604u);
  struct stat after {};
  ASSERT_EQ(::stat(path("out.pdf").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a new file, not written in place";
  EXPECT_EQ(mode_of(path("new.pdf")), 0640u);
  EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{});
}

TEST_F(pdf_outputs, links_are_written_in_place_and_stay_links) {
  put("in.pdf", make_pdf({.pages = 3}));
  put("real.pdf", older);
  std::filesystem::create_symlink("real.pdf", path("by_symlink.pdf"));
  put("first.pdf", older);
  std::filesystem::create_hard_link(path("first.pdf"), path("second.pdf"));
  for (const char* name : {"by_symlink.pdf", "second.pdf"}) {
    SCOPED_TRACE(name);
    const program_result r = run({"in.pdf", name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pdf_page_texts(path(name)), (std::vector<std::string>{"page 3", "page 2", "page 1"}));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(path("by_symlink.pdf")));
  EXPECT_EQ(get("real.pdf"), get("by_symlink.pdf"));
  EXPECT_EQ(std::filesystem::hard_link_count(path("first.pdf")), 2u);
  EXPECT_EQ(get("first.pdf"), get("second.pdf"));
}

TEST_F(pdf_outputs, an_output_another_run_holds_is_left_as_it_is) {
  put("in.pdf", make_pdf({.pages = 3}));
  for (const char* name : {"out.pdf", "out.A.pdf", "out.B.pdf"})
    put(name, older);
  struct {
    std::vector<std::string> words;
    const char* locked;
    std::string message;
  } const cases[] = {
      {{"in.pdf", "out.pdf"}, "out.pdf", "\n\n - User output file not created -\nout.pdf\n"},
      {{"in.pdf", "out", "/B"}, "out.B.pdf", "> - User output file.b not created -\nout.B.pdf\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locked);
    const int lock_fd = ::open(path(c.locked).c_str(), O_RDONLY);
    ASSERT_GE(lock_fd, 0);
    ASSERT_EQ(::flock(lock_fd, LOCK_EX), 0);
    const program_result r = run(c.words);
    ::close(lock_fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, page_count_line(3) + c.message);
    EXPECT_EQ(r.err, "quireset: another run is writing it\n");
    for (const char* name : {"out.pdf", "out.A.pdf", "out.B.pdf"})
      EXPECT_EQ(get(name), older) << name;
    EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{});
  }
}

TEST_F(pdf_outputs, a_side_b_that_cannot_be_made_leaves_no_new_side_a) {
  put("in.pdf", make_pdf({.pages = 3}));
  std::filesystem::create_directory(path("out.B.pdf"));
  const program_result r = run({"in.pdf", "out.pdf", "/B"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, page_count_line(3) + "> - User output file.b not created -\nout.B.pdf\n");
  EXPECT_FALSE(exists("out.A.pdf"));
  EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{});
}

// A run held at its notes holds the locks of the pair it replaces until it
// has renamed both: a second run into the pair is refused meanwhile. Names
// that were free when the first run began are not taken from a second run
// that made them meanwhile.
TEST_F(held_pdf_runs, a_second_run_into_the_pair_of_the_first_is_refused) {
  put("a.pdf", make_pdf({.pages = 4}));
  put("b.pdf", make_pdf({.pages = 2}));
  for (const bool free : {false, true}) {
    SCOPED_TRACE(free ? "new names" : "older pair");
    std::filesystem::remove(path("same.A.pdf"));
    std::filesystem::remove(path("same.B.pdf"));
    if (!free) {
      put("same.A.pdf", older + " A");
      put("same.B.pdf", older + " B");
    }
    start_held({"a.pdf", "same", "/B"}, page_count_line(4).size());
    ASSERT_TRUE(held()) << "the notes never blocked";
    const program_result second = run({"b.pdf", "same", "/B"});
    const program_result first = finish();
    if (!free) {
      EXPECT_EQ(second.status, 1);
      EXPECT_EQ(second.out,
                page_count_line(2) + "> - User output file.a not created -\nsame.A.pdf\n");
      EXPECT_EQ(second.err, "quireset: another run is writing it\n");
      EXPECT_EQ(first.status, 0) << first.err;
      EXPECT_EQ(pdf_page_texts(path("same.B.pdf")).size(), 2u) << "the first run's pages";
    } else {
      // Nothing to lock: the second run goes through, and the first leaves
      // what it made.
      EXPECT_EQ(second.status, 0) << second.err;
      EXPECT_EQ(first.status, 1);
      EXPECT_NE(first.err.find("quireset: same.A.pdf was made by another program during the run"),
                std::string::npos)
          << first.err;
      EXPECT_EQ(pdf_page_texts(path("same.B.pdf")).size(), 1u) << "the second run's pages";
      EXPECT_EQ(pdf_page_texts(path("same.A.pdf")).size(), 1u) << "the second run's pages";
    }
    EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{});
  }
}

// A PDF run of more than a second, standard error a terminal: the progress
// line shows the document being read, then the pages written of all the
// outputs take. The input is a FIFO fed in two parts a second and more
// apart, and the run is held at the notes a while before its pages are
// written.
TEST_F(held_pdf_runs, a_long_run_shows_the_progress_line_while_reading_and_writing) {
  const terminal_end terminal;
  ASSERT_FALSE(terminal.name().empty());
  const int errors = ::open(terminal.name().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(errors, 0);
  const int pages = 1500;
  const std::string pdf = make_pdf({.pages = pages});
  ASSERT_GT(pdf.size(), 2u * 128 * 1024) << "more than the scan's first block";
  ASSERT_EQ(::mkfifo(path("in.fifo").c_str(), 0600), 0);
  start_held({"in.fifo", "out.pdf", "/B"}, page_count_line(pages).size(), errors);
  ::close(errors);
  {
    const int fifo = ::open(path("in.fifo").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    const size_t first = 128 * 1024 + 1;
    ASSERT_EQ(::write(fifo, pdf.data(), first), static_cast<ssize_t>(first));
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    const ssize_t rest = static_cast<ssize_t>(pdf.size() - first);
    ASSERT_EQ(::write(fifo, pdf.data() + first, pdf.size() - first), rest);
    ::close(fifo);
  }
  ASSERT_TRUE(held()) << "the notes never blocked";
  const std::string while_read = terminal.shown();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const program_result r = finish();
  ASSERT_EQ(r.status, 0);
  const std::string shown = while_read + terminal.shown();
  EXPECT_NE(while_read.find("quireset: reading the document: "), std::string::npos) << shown;
  // Every page of the pair: both sides together.
  const std::string total = " of " + std::to_string(pages) + ", ";
  EXPECT_NE(shown.find("quireset: writing pages: "), std::string::npos) << shown;
  EXPECT_NE(shown.find(total), std::string::npos) << shown;
  // Gone at the end: the last thing on the terminal clears the line.
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;
  EXPECT_EQ(pdf_page_texts(path("out.B.pdf")).size(), static_cast<size_t>(pages / 2));
}

}  // namespace
}  // namespace quireset::testing
