// Which file an output really is, with the built binary: an older, longer
// output loses its tail after a good run; the files behind standard input
// and standard output count in the same-file guard; an output that is
// standard output by another name follows the messages; the two-sided pair
// must be two files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "program_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string EOT(1, '\x1a');
const std::string three = "P1\fP2\fP3";

std::string page_count_line(int n) {
  return "\n ... number of pages to process = " + std::to_string(n) + "\n";
}

const std::string output_is_input = "\n\n - User output file is the user input file -\n";
const std::string output_b_not_created = "> - User output file.b not created -\n";

using quireset::testing::redirect;

const redirect pipe_end{};
redirect read_from(const std::string& name) {
  return {name, O_RDONLY};
}
redirect read_write(const std::string& name) {
  return {name, O_RDWR};
}
redirect truncate_to(const std::string& name) {
  return {name, O_WRONLY | O_CREAT | O_TRUNC};
}
redirect append_to(const std::string& name) {
  return {name, O_WRONLY | O_CREAT | O_APPEND};
}

using outcome = quireset::testing::program_result;

class output_identity : public quireset::testing::program_folder {};

// A text long enough that its pages would go out through the console in
// several writes while the second pass still reads it.
std::string long_text() {
  std::string text;
  for (int page = 1; page <= 40; ++page) {
    text += "page " + std::to_string(page) + "\r\n";
    for (int line = 0; line < 20; ++line)
      text += "line " + std::to_string(line) + " of the text on this page\r\n";
    if (page < 40) text += "\f";
  }
  return text;
}

// After a good run an existing output ends at its byte 26; a failed run
// leaves what was there.
struct tail_case {
  const char* label;
  std::vector<std::string> words;
  std::map<std::string, std::string> before;  // besides "in", which holds three
  std::map<std::string, std::string> after;
  int status;
  void (*make)(const fs::path& dir) = nullptr;
};

void PrintTo(const tail_case& c, std::ostream* os) {
  *os << c.label;
}

class stale_tail : public output_identity, public ::testing::WithParamInterface<tail_case> {};

TEST_P(stale_tail, is_cut_after_a_good_run_only) {
  const tail_case& c = GetParam();
  put("in", three);
  for (const auto& [name, bytes] : c.before)
    put(name, bytes);
  if (c.make != nullptr) c.make(dir_);
  const outcome r = run(c.words);
  EXPECT_EQ(r.status, c.status) << r.out;
  for (const auto& [name, bytes] : c.after)
    EXPECT_EQ(get(name), bytes) << name;
}

const std::string old(100, 'o');

INSTANTIATE_TEST_SUITE_P(
    cases, stale_tail,
    ::testing::Values(
        tail_case{
            "single_collating", {"in", "out", "/C"}, {{"out", old}}, {{"out", three + EOT}}, 0},
        tail_case{"single_reversed",
                  {"in", "out"},
                  {{"out", old}},
                  {{"out", "P3\f\r\nP2\fP1\f" + EOT}},
                  0},
        tail_case{"double_spaced",
                  {"in", "out", "/C", "/D"},
                  {{"out", old + old}},
                  {{"out", "\r\nP1\f\r\nP2\f\r\nP3" + EOT}},
                  0},
        tail_case{"temp_file", {"in", "/C"}, {{"temp0.fil", old}}, {{"temp0.fil", three + EOT}}, 0},
        tail_case{"two_sided",
                  {"in", "o", "/B"},
                  {{"o.A", old}, {"o.B", old}},
                  {{"o.A", "P2 " + EOT}, {"o.B", "P3\f\r\nP1 " + EOT}},
                  0},
        tail_case{"two_sided_one_old",
                  {"in", "o", "/B", "/C"},
                  {{"o.B", old}},
                  {{"o.A", "\f\r\nP2 " + EOT}, {"o.B", "P1\fP3" + EOT}},
                  0},
        // The .B file cannot be made (a folder has its name): the .A file
        // was opened and is left as it was.
        tail_case{"failed_run_keeps_the_a_file",
                  {"in", "o", "/B"},
                  {{"o.A", old}},
                  {{"o.A", old}},
                  1,
                  [](const fs::path& d) { fs::create_directory(d / "o.B"); }},
        // A device reached by its path has no length to cut: the run
        // succeeds.
        tail_case{"device_by_path", {"in", "/dev/null"}, {}, {}, 0}),
    [](const ::testing::TestParamInfo<tail_case>& info) { return std::string(info.param.label); });

TEST_F(output_identity, a_fifo_as_the_output_is_written_and_left_as_it_is) {
  put("in", three);
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  // A reader waits at the other end, so that the program's open does not.
  const int reader = ::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const outcome r = run({"in", "out.fifo", "/C"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, page_count_line(3));
  char buffer[256];
  const ssize_t n = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), three + EOT);
}

// Standard input and output are files too: where the console is the input
// or the output, the file behind it must not be the other side.
struct stream_case {
  const char* label;
  std::vector<std::string> words;
  std::string text_file;  // holds the long text; the other files are made by the run
  redirect in;
  redirect out;
  std::string name_line;
  void (*make)(const fs::path& dir) = nullptr;  // more names for the text file
};

void PrintTo(const stream_case& c, std::ostream* os) {
  *os << c.label;
}

class standard_stream_is_the_other_side : public output_identity,
                                          public ::testing::WithParamInterface<stream_case> {};

TEST_P(standard_stream_is_the_other_side, is_refused_before_a_page_is_written) {
  const stream_case& c = GetParam();
  const std::string text = long_text();
  put(c.text_file, text);
  if (c.make != nullptr) c.make(dir_);
  const outcome r = run_redirected(c.words, c.in, c.out);
  EXPECT_EQ(r.status, 1);
  const std::string refusal = output_is_input + c.name_line + "\n";
  if (c.out.file.empty()) {
    EXPECT_EQ(r.out, page_count_line(40) + refusal);
  } else {
    // Standard output is the text itself (in every row that names a file
    // for it): not a byte goes there, the refusal is on standard error.
    EXPECT_EQ(r.err, refusal);
  }
  EXPECT_EQ(get(c.text_file), text);
  for (const std::string made : {"out.txt", "o.A", "o.B"}) {
    if (made != c.text_file) {
      EXPECT_FALSE(fs::exists(dir_ / made)) << made;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, standard_stream_is_the_other_side,
    ::testing::Values(
        // quireset big.txt CON: 1<>big.txt
        stream_case{"console_output_is_the_input",
                    {"big.txt", "CON:"},
                    "big.txt",
                    pipe_end,
                    read_write("big.txt"),
                    "CON:"},
        // quireset CON: victim.txt < victim.txt
        stream_case{"console_input_is_the_output",
                    {"CON:", "victim.txt"},
                    "victim.txt",
                    read_from("victim.txt"),
                    pipe_end,
                    "victim.txt"},
        // quireset < temp0.fil, with no words and no terminal
        stream_case{"console_input_is_the_temp_file",
                    {},
                    "temp0.fil",
                    read_from("temp0.fil"),
                    pipe_end,
                    "temp0.fil"},
        // quireset CON: o /B < o.A
        stream_case{"console_input_is_a_two_sided_file",
                    {"CON:", "o", "/B"},
                    "o.A",
                    read_from("o.A"),
                    pipe_end,
                    "o.A"},
        // quireset CON: CON: < f 1<>f
        stream_case{
            "console_both_ways", {"CON:", "CON:"}, "f", read_from("f"), read_write("f"), "CON:"},
        // quireset big.txt out.txt 1<>big.txt: the messages alone would
        // land on the text while the second pass reads it
        stream_case{"standard_output_is_the_input",
                    {"big.txt", "out.txt"},
                    "big.txt",
                    pipe_end,
                    read_write("big.txt"),
                    "CON:"},
        // quireset big.txt >> hard.txt, a hard link to it
        stream_case{"standard_output_a_hard_link_to_the_input",
                    {"big.txt"},
                    "big.txt",
                    pipe_end,
                    append_to("hard.txt"),
                    "CON:",
                    [](const fs::path& d) { fs::create_hard_link(d / "big.txt", d / "hard.txt"); }},
        // quireset big.txt o /B 1<>big.txt
        stream_case{"standard_output_is_the_input_of_two_sided",
                    {"big.txt", "o", "/B"},
                    "big.txt",
                    pipe_end,
                    read_write("big.txt"),
                    "CON:"},
        // quireset big.txt /dev/stdout 1<>big.txt
        stream_case{"standard_output_by_name_is_the_input",
                    {"big.txt", "/dev/stdout"},
                    "big.txt",
                    pipe_end,
                    read_write("big.txt"),
                    "/dev/stdout"},
        // quireset CON: out.txt < f 1<>f
        stream_case{"console_input_is_standard_output",
                    {"CON:", "out.txt"},
                    "f",
                    read_from("f"),
                    read_write("f"),
                    "CON:"}),
    [](const ::testing::TestParamInfo<stream_case>& info) {
      return std::string(info.param.label);
    });

// An output name that leads to the file of standard output is written
// through standard output itself, after the messages, as CON: is.
struct stdout_name_case {
  const char* label;
  std::string output;
  redirect out;
};

void PrintTo(const stdout_name_case& c, std::ostream* os) {
  *os << c.label;
}

class output_named_as_standard_output : public output_identity,
                                        public ::testing::WithParamInterface<stdout_name_case> {};

TEST_P(output_named_as_standard_output, follows_the_messages) {
  const stdout_name_case& c = GetParam();
  put("in", "A\fB");
  fs::create_symlink("out.txt", path("link.txt"));
  const outcome r = run_redirected({"in", c.output}, pipe_end, c.out);
  EXPECT_EQ(r.status, 0);
  const std::string want = page_count_line(2) + "B\f\r\nA\f" + EOT;
  EXPECT_EQ(c.out.file.empty() ? r.out : get(c.out.file), want);
}

INSTANTIATE_TEST_SUITE_P(
    cases, output_named_as_standard_output,
    ::testing::Values(stdout_name_case{"dev_stdout", "/dev/stdout", truncate_to("out.txt")},
                      stdout_name_case{"dev_fd_1", "/dev/fd/1", truncate_to("out.txt")},
                      stdout_name_case{"proc_self_fd_1", "/proc/self/fd/1", truncate_to("out.txt")},
                      stdout_name_case{"its_own_name", "out.txt", truncate_to("out.txt")},
                      stdout_name_case{"a_link_to_it", "link.txt", truncate_to("out.txt")},
                      stdout_name_case{"dev_stdout_a_pipe", "/dev/stdout", pipe_end}),
    [](const ::testing::TestParamInfo<stdout_name_case>& info) {
      return std::string(info.param.label);
    });

// Both sides in one file would lose the pages of one of them: the .B file
// is refused before a byte reaches either, the leading blank sheet included.
struct pair_case {
  const char* label;
  void (*make)(const fs::path& dir);
  std::vector<std::string> switches;
  std::string text = "P1\fP2\fP3\fP4";
};

void PrintTo(const pair_case& c, std::ostream* os) {
  *os << c.label;
}

class one_file_for_both_sides : public output_identity,
                                public ::testing::WithParamInterface<pair_case> {};

TEST_P(one_file_for_both_sides, is_refused) {
  const pair_case& c = GetParam();
  put("in.txt", c.text);
  put("o.A", "old");
  c.make(dir_);
  std::vector<std::string> words{"in.txt", "o"};
  words.insert(words.end(), c.switches.begin(), c.switches.end());
  const outcome r = run(words);
  EXPECT_EQ(r.status, 1);
  int pages = 1;
  for (const char ch : c.text)
    pages += ch == '\f';
  EXPECT_EQ(r.out,
            page_count_line(pages) + output_b_not_created + "o.B\nis the same file as o.A\n");
  EXPECT_EQ(get("o.A"), "old");
}

INSTANTIATE_TEST_SUITE_P(
    cases, one_file_for_both_sides,
    ::testing::Values(pair_case{"symbolic_link",
                                [](const fs::path& d) { fs::create_symlink("o.A", d / "o.B"); },
                                {"/B"}},
                      pair_case{
                          "hard_link",
                          [](const fs::path& d) { fs::create_hard_link(d / "o.A", d / "o.B"); },
                          {"/B"}},
                      // Odd, collating: the blank sheet would be the first bytes of o.A.
                      pair_case{"blank_sheet_due",
                                [](const fs::path& d) { fs::create_symlink(d / "o.A", d / "o.B"); },
                                {"/B", "/C"},
                                three}),
    [](const ::testing::TestParamInfo<pair_case>& info) { return std::string(info.param.label); });

// Standard error that is the input or an output takes nothing in the whole
// run, not even the hints due before the names were known; anywhere else it
// gets them.
struct error_file_case {
  const char* label;
  std::vector<std::string> words;
  redirect in;
  redirect err;
  int status;
  std::map<std::string, std::string> after;  // the folder, "in" holding three before
};

void PrintTo(const error_file_case& c, std::ostream* os) {
  *os << c.label;
}

class error_file : public output_identity, public ::testing::WithParamInterface<error_file_case> {};

TEST_P(error_file, is_written_only_where_it_harms_no_file) {
  const error_file_case& c = GetParam();
  put("in", three);
  const outcome r = run_redirected(c.words, c.in, pipe_end, "", true, c.err);
  EXPECT_EQ(r.status, c.status) << r.out;
  EXPECT_EQ(files(), c.after);
}

const std::string x_hint =
    "quireset: /X is not an option: passed over (options: /B /N /C /F /D /L=n /Q)\n";
const std::string three_reversed = "P3\f\r\nP2\fP1\f" + EOT;

INSTANTIATE_TEST_SUITE_P(
    cases, error_file,
    ::testing::Values(
        error_file_case{"appended_to_the_input",
                        {"in", "out", "/X"},
                        pipe_end,
                        append_to("in"),
                        0,
                        {{"in", three}, {"out", three_reversed}}},
        error_file_case{"side_a_of_the_pair",
                        {"in", "rep", "/B", "/X"},
                        pipe_end,
                        truncate_to("rep.A"),
                        0,
                        {{"in", three}, {"rep.A", "P2 " + EOT}, {"rep.B", "P3\f\r\nP1 " + EOT}}},
        // The hint about the hidden pair comes after the pages: on its
        // page it would stand.
        error_file_case{"side_a_of_the_hidden_pair",
                        {"in", "/B"},
                        pipe_end,
                        truncate_to(".A"),
                        0,
                        {{"in", three}, {".A", "P2 " + EOT}, {".B", "P3\f\r\nP1 " + EOT}}},
        error_file_case{"the_temporary_file",
                        {"in", "/X"},
                        pipe_end,
                        truncate_to("temp0.fil"),
                        0,
                        {{"in", three}, {"temp0.fil", three_reversed}}},
        error_file_case{"the_file_behind_the_console_input",
                        {"CON:", "out", "/X"},
                        read_from("in"),
                        append_to("in"),
                        0,
                        {{"in", three}, {"out", three_reversed}}},
        // A run that fails before anything is opened decides it too.
        error_file_case{"the_input_of_a_run_that_fails",
                        {"in", "out", "/X", "/L=100"},
                        pipe_end,
                        append_to("in"),
                        1,
                        {{"in", three}}},
        error_file_case{"another_file",
                        {"in", "out", "/X"},
                        pipe_end,
                        append_to("err.log"),
                        0,
                        {{"in", three}, {"out", three_reversed}, {"err.log", x_hint}}}),
    [](const ::testing::TestParamInfo<error_file_case>& info) {
      return std::string(info.param.label);
    });

}  // namespace
