// The built binary on the real host, in a temporary folder of its own:
// standard output, exit status and every file's bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "output/page_emission.h"
#include "program_folder.h"
#include "run_fixture.h"

namespace {

namespace fs = std::filesystem;

using quireset::testing::EOT;
using quireset::testing::page_count_line;

// The buffers the fixtures cross, and the length from which a page is copied.
constexpr size_t page_buffer_size = quireset::page_buffer_size;
constexpr size_t page_piece_size = quireset::page_piece_size;
constexpr size_t write_buffer_size = quireset::host::write_buffer_size;
constexpr size_t copy_threshold = quireset::copy_threshold;

using outcome = quireset::testing::program_result;

class end_to_end : public quireset::testing::program_folder {};

// A run in a folder holding these files: what it prints, how it ends, and
// every file the folder holds after it, byte for byte.
struct folder_run_case {
  const char* label;
  std::map<std::string, std::string> before;
  std::vector<std::string> words;
  std::string input;  // standard input
  int status;
  std::string out;
  std::map<std::string, std::string> after;
};

void PrintTo(const folder_run_case& c, std::ostream* os) {
  *os << c.label;
}

class folder_runs : public end_to_end, public ::testing::WithParamInterface<folder_run_case> {};

TEST_P(folder_runs, leave_the_folder_as_they_must) {
  const folder_run_case& c = GetParam();
  for (const auto& [name, bytes] : c.before)
    put(name, bytes);
  const outcome r = run(c.words, c.input);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(files(), c.after);
}

const std::string typical = "P1\fP2\fP3";

INSTANTIATE_TEST_SUITE_P(
    cases, folder_runs,
    ::testing::Values(
        folder_run_case{
            "the_typical_two_sided_run",
            {{"IN.TXT", typical}},
            {"IN.TXT", "OUT.TXT", "/B"},
            "",
            0,
            page_count_line(3) +
                "\n ... do NOT remove blank sheet at end of [user file.a], \n"
                "     add blank sheet if none present  \n"
                "\n ... also remove any header sheets at front of [user file.a], if "
                "any  \n",
            {{"IN.TXT", typical}, {"OUT.A", "P2 " + EOT}, {"OUT.B", "P3\f\r\nP1 " + EOT}}},
        folder_run_case{
            "single_sided_reversal_to_temp0_keeps_carriage_returns",
            {{"in", "one\r\n\ftwo\r\n"}},
            {"in"},
            "",
            0,
            page_count_line(2),
            {{"in", "one\r\n\ftwo\r\n"}, {"temp0.fil", "two\r\n\f\r\none\r\n\f" + EOT}}},
        folder_run_case{"an_existing_longer_output_ends_at_its_end_of_text_byte",
                        {{"in", "new"}, {"out", std::string(20, 'o')}},
                        {"in", "out", "/C"},
                        "",
                        0,
                        page_count_line(1),
                        {{"in", "new"}, {"out", "new" + EOT}}},
        folder_run_case{"a_missing_input_is_reported_with_its_name",
                        {},
                        {"nothere.txt", "out"},
                        "",
                        1,
                        "\n\n - User input file not found - \nnothere.txt\n",
                        {}},
        folder_run_case{"output_to_the_console_follows_the_page_count",
                        {{"in", "A\fB"}},
                        {"in", "con:"},
                        "",
                        0,
                        page_count_line(2) + "B\f\r\nA\f" + EOT,
                        {{"in", "A\fB"}}},
        folder_run_case{"no_words_and_no_terminal_reads_standard_input",
                        {},
                        {},
                        "one\ftwo",
                        0,
                        page_count_line(2),
                        {{"temp0.fil", "two\f\r\none\f" + EOT}}},
        // A word of the command line is a name as it stands: blanks, tabs
        // and line feeds are part of it, and no file that nobody named is
        // read or written.
        folder_run_case{"an_input_word_with_a_blank_names_that_file",
                        {{"my report.txt", typical}},
                        {"my report.txt", "out", "/C"},
                        "",
                        0,
                        page_count_line(3),
                        {{"my report.txt", typical}, {"out", typical + EOT}}},
        folder_run_case{"a_leading_blank_is_part_of_the_input_name",
                        {{"in.txt", "text"}, {"report.prn", "old"}},
                        {" in.txt", "report.prn"},
                        "",
                        1,
                        "\n\n - User input file not found - \n in.txt\n",
                        {{"in.txt", "text"}, {"report.prn", "old"}}},
        folder_run_case{"a_line_feed_in_the_output_word_is_part_of_its_name",
                        {{"in", "A\fB"}, {"keep", "precious"}},
                        {"in", "keep\nevil.prn", "/C"},
                        "",
                        0,
                        page_count_line(2),
                        {{"in", "A\fB"}, {"keep", "precious"}, {"keep\nevil.prn", "A\fB" + EOT}}},
        folder_run_case{"the_two_sided_stem_holds_the_blank_of_the_word",
                        {{"in", "A\fB"}},
                        {"in", "my out.txt", "/B"},
                        "",
                        0,
                        page_count_line(2) +
                            "\n ... remove blank sheet at end of [user file.a], if any  \n"
                            "\n ... also remove any header sheets at front of [user file.a], if "
                            "any  \n",
                        {{"in", "A\fB"}, {"my out.A", "B" + EOT}, {"my out.B", "A " + EOT}}},
        folder_run_case{"a_wildcard_after_a_blank_is_refused_with_the_word_up_to_it",
                        {},
                        {"my *.txt"},
                        "",
                        1,
                        "\n - Wildcards are not allowed in input filename - \nmy *\n",
                        {}}),
    [](const ::testing::TestParamInfo<folder_run_case>& info) {
      return std::string(info.param.label);
    });

TEST_F(end_to_end, two_sided_names_stay_in_the_folder_asked_for) {
  put("in", "P1\fP2");
  fs::create_directory(dir_ / "docs.v2");
  ASSERT_EQ(run({"in", "./out.txt", "/B"}).status, 0);
  EXPECT_TRUE(exists("out.A"));
  EXPECT_TRUE(exists("out.B"));
  ASSERT_EQ(run({"in", "docs.v2/report", "/B"}).status, 0);
  EXPECT_EQ(get("docs.v2/report.A"), "P2" + EOT);
  EXPECT_EQ(get("docs.v2/report.B"), "P1 " + EOT);
  EXPECT_FALSE(exists("docs.A"));
}

TEST_F(end_to_end, an_absolute_output_path_is_a_filespec) {
  put("in", "A\fB");
  const std::string out = (dir_ / "abs.txt").string();
  ASSERT_EQ(run({"in", out}).status, 0);
  EXPECT_EQ(get("abs.txt"), "B\f\r\nA\f" + EOT);
  EXPECT_FALSE(exists("temp0.fil"));
}

// Lines that a terminal user would type as answers: with standard input and
// output both piped there is no text screen, so nothing is asked and the
// lines are the text of an empty-arguments run, which reads the console.
TEST_F(end_to_end, no_words_with_pipes_is_the_console_run_without_a_prompt) {
  const std::string answers = "IN\nOUT\n/B\n\fsecond\n";
  const outcome typed = run({}, answers);
  const std::string typed_file = get("temp0.fil");
  fs::remove(dir_ / "temp0.fil");
  const outcome worded = run({"CON:"}, answers);
  EXPECT_EQ(typed.status, 0);
  EXPECT_EQ(typed.out, page_count_line(2));
  EXPECT_EQ(typed.out, worded.out);
  EXPECT_EQ(typed_file, get("temp0.fil"));
  EXPECT_EQ(typed_file, "second\n\f\r\nIN\nOUT\n/B\n\f" + EOT);
  EXPECT_FALSE(exists("OUT.A"));
}

TEST_F(end_to_end, a_long_page_double_spaced_is_written_whole) {
  std::string text;
  while (text.size() < 2 * page_piece_size)
    text += "a line of a page that does not fit the buffer\n";
  put("in", text + "\flast");
  ASSERT_EQ(run({"in", "out", "/D"}).status, 0);
  std::string expected = "\r\nlast\f\r\n";
  std::istringstream lines(text);
  std::string spaced;
  for (std::string line; std::getline(lines, line);)
    spaced += "\r\n" + line + "\n";
  expected += "\r\n" + spaced + "\r\n\f";
  EXPECT_EQ(get("out"), expected + EOT);
}

// Pages moved from file to file inside the kernel, pages read from a pipe
// and pages written to a device must all be the same bytes.
TEST_F(end_to_end, file_pipe_and_device_give_the_same_bytes) {
  // Long enough to be copied, and longer than the run's buffer by more.
  std::string long_page;
  for (int i = 0; long_page.size() < copy_threshold + page_buffer_size; ++i)
    long_page += "line " + std::to_string(i) + " of a long page\r\n";
  const std::vector<std::string> texts{
      long_page + "\f" + "short\r\n\f" + long_page.substr(0, page_buffer_size + 5000),
      // Edges of the scan's blocks and of the outputs' buffers.
      std::string(page_buffer_size - 1, 'x') + "\f" + "edge\f" + std::string(page_buffer_size, 'y'),
      std::string(write_buffer_size - 1, 'x') + "\f" + "edge\f" +
          std::string(write_buffer_size, 'y'),
      std::string("P1\fP2\fP3\0junk\f", 13),
      "P1\fP2\fP3\x1a"
      "junk\f",
      "P1\fP2\fP3\f",
  };
  const std::vector<std::vector<std::string>> modes{{}, {"/C"}, {"/D"}, {"/L=66"}, {"/B"}};
  for (size_t t = 0; t < texts.size(); ++t) {
    for (const std::vector<std::string>& mode : modes) {
      const bool two_sided = mode == std::vector<std::string>{"/B"};
      SCOPED_TRACE("text " + std::to_string(t) + (mode.empty() ? "" : " " + mode[0]));
      put("in", texts[t]);
      // Each text's outputs start afresh: a run that wrote nothing is not
      // hidden by the files of the one before.
      for (const char* name :
           {"file_out", "file_out.A", "file_out.B", "pipe_out", "pipe_out.A", "pipe_out.B"})
        fs::remove(dir_ / name);
      std::vector<std::string> from_file{"in", "file_out"}, from_pipe{"CON:", "pipe_out"},
          to_device{"in", "CON:"};
      for (auto* words : {&from_file, &from_pipe, &to_device})
        words->insert(words->end(), mode.begin(), mode.end());
      const outcome file = run(from_file);
      ASSERT_EQ(file.status, 0) << file.out;
      const outcome piped = run(from_pipe, texts[t]);
      ASSERT_EQ(piped.status, 0) << piped.out;
      if (two_sided) {
        EXPECT_EQ(get("pipe_out.A"), get("file_out.A"));
        EXPECT_EQ(get("pipe_out.B"), get("file_out.B"));
        EXPECT_GT(get("file_out.B").size(), 1u);
        continue;
      }
      EXPECT_EQ(get("pipe_out"), get("file_out"));
      EXPECT_GT(get("file_out").size(), 1u);
      const outcome device = run(to_device);
      ASSERT_EQ(device.status, 0);
      EXPECT_TRUE(device.out == file.out + get("file_out")) << "the console output differs";
    }
  }
}

// A page long enough to be copied inside the kernel, into a file on another
// file system, where the kernel refuses the copy: the bytes go through the
// program instead, and are the same.
TEST_F(end_to_end, a_copy_the_kernel_refuses_falls_back_to_reading_and_writing) {
  struct stat here {
  }, there{};
  if (stat(dir_.c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  const std::string page(3 * copy_threshold, 'x');
  put("in", "P1\f" + page + "\f" + "P3");
  const std::string away = "/dev/shm/" + dir_.filename().string() + "-out";
  ASSERT_EQ(run({"in", "near", "/B"}).status, 0);
  const outcome r = run({"in", away, "/B"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* side : {".A", ".B"}) {
    std::ifstream in(away + side, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_TRUE(ss.str() == get(std::string("near") + side)) << side;
    fs::remove(away + side);
  }
  EXPECT_EQ(get("near.A"), page + " " + EOT);
}

}  // namespace
