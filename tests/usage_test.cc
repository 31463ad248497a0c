#include "entry/usage.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/device_names.h"

namespace {

using quireset::info_text;
using quireset::usage_text;
using quireset::version_text;

struct words_case {
  std::vector<const char*> words;  // after the program's own entry 0
  const char* expected;            // usage_text, version_text or nullptr
};

TEST(info_text, only_the_exact_word_alone_asks) {
  const words_case cases[] = {
      {{"--help"}, usage_text},
      {{"--version"}, version_text},
      {{}, nullptr},
      {{""}, nullptr},
      {{"--help", "out.txt"}, nullptr},
      {{"--version", "/B"}, nullptr},
      {{"in.txt", "--help"}, nullptr},
      {{"in.txt", "out.txt", "--version"}, nullptr},
      {{"--help", ""}, nullptr},
      {{"--HELP"}, nullptr},
      {{"-help"}, nullptr},
      {{"-h"}, nullptr},
      {{"--help "}, nullptr},
      {{" --help"}, nullptr},
      {{"--versions"}, nullptr},
      {{"--vers"}, nullptr},
      {{"/?"}, nullptr},
  };
  for (const words_case& c : cases) {
    std::vector<const char*> argv{"quireset"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    std::string shown;
    for (const char* w : c.words)
      shown += std::string("[") + w + "]";
    EXPECT_EQ(info_text(static_cast<int>(argv.size()), argv.data()), c.expected) << shown;
  }
}

TEST(usage_text, version_is_the_release) {
  EXPECT_STREQ(version_text, "quireset 1.0\n");
}

TEST(usage_text, names_every_switch_and_every_device) {
  const std::string usage = usage_text;
  for (const char* word : {"/B", "/L=nn", "/N", "/C", "/D", "/F", "/Q", "/Q=n", "temp0.fil",
                           ".A and .B", "man quireset", "standard error", "0  ", "1  ", "130"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
  // The reserved names as the run knows them: a name listed here that the
  // run does not take for a device would send the user's pages to a file.
  const char* const devices[] = {
      "con:",  "CON:",  "prn:", "PRN:", "lst:", "LST:", "lpt:",  "LPT:",
      "lpt1:", "LPT1:", "aux:", "AUX:", "com:", "COM:", "com1:", "COM1:",
      "rdr:",  "RDR:",  "pun:", "PUN:", "nul:", "NUL:", "null:", "NULL:"};
  for (const char* name : devices) {
    EXPECT_NE(quireset::device_named(name), quireset::device_kind::none) << name;
    EXPECT_NE(usage.find(std::string(" ") + name), std::string::npos) << name;
  }
}

TEST(usage_text, fits_an_80_column_terminal) {
  const std::string usage = usage_text;
  ASSERT_FALSE(usage.empty());
  EXPECT_EQ(usage.back(), '\n');
  size_t start = 0;
  while (start < usage.size()) {
    const size_t end = usage.find('\n', start);
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
    start = end + 1;
  }
}

std::string man_page() {
  std::ifstream in(QUIRESET_SOURCE_DIR "/docs/quireset.1", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The usage is short: what it leaves out is in the manual page, and each of
// its pointers there leads to a section (.SH) or subsection (.SS) that exists.
TEST(usage_text, each_topic_line_points_to_a_section_of_the_manual_page) {
  const std::string man = man_page();
  ASSERT_FALSE(man.empty());
  const std::string usage = usage_text;
  const std::string pointer = "man quireset, ";
  int topics = 0;
  for (size_t at = usage.find(pointer); at != std::string::npos; at = usage.find(pointer, at + 1)) {
    const size_t start = at + pointer.size();
    const std::string section = usage.substr(start, usage.find('\n', start) - start);
    const bool found = man.find("\n.SH " + section + "\n") != std::string::npos ||
                       man.find("\n.SS " + section + "\n") != std::string::npos;
    EXPECT_TRUE(found) << section;
    ++topics;
  }
  EXPECT_GT(topics, 0);
  // What the usage once said at length, now in the manual page alone.
  for (const char* moved :
       {"byte 26", "hidden files", "job\\-sheets=none", "\\-H resume", "cancel 42", "TMPDIR",
        "SIGTERM", "lp \\-o document\\-format=text/plain"}) {
    EXPECT_NE(man.find(moved), std::string::npos) << moved;
  }
}

// The built program, run in a fresh folder of its own.
class program_run : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quireset_usage_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  // Runs the program with the words (each quoted as is) and returns its
  // exit status; its standard output is left in out_, its standard error
  // in err_.
  int run(const std::vector<std::string>& words) {
    std::string command = "cd '" + folder_ + "' && '" QUIRESET_BINARY "'";
    for (const std::string& w : words)
      command += " '" + w + "'";
    const std::string error_file = folder_ + ".err";
    command += " </dev/null 2>'" + error_file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    out_.clear();
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
      out_.append(chunk, n);
    const int status = pclose(pipe);
    std::ifstream error_in(error_file, std::ios::binary);
    err_.assign(std::istreambuf_iterator<char>(error_in), {});
    std::remove(error_file.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string read_file(const std::string& name) {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder_;
  std::string out_;
  std::string err_;
};

TEST_F(program_run, help_and_version_print_and_succeed) {
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out_, version_text);
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_EQ(out_, usage_text);
  EXPECT_EQ(err_, "");
  // Nothing is written: no temp0.fil, no console spool.
  EXPECT_EQ(read_file("temp0.fil"), "");
}

TEST_F(program_run, help_after_the_input_is_an_output_file) {
  write_file("in.txt", "P1\fP2");
  EXPECT_EQ(run({"in.txt", "--help"}), 0);
  EXPECT_EQ(out_, "\n ... number of pages to process = 2\n");
  EXPECT_EQ(err_, "quireset: --help is taken as the output file: options begin with /\n");
  EXPECT_EQ(read_file("--help"), std::string("P2\f\r\nP1\f\x1a"));
}

TEST_F(program_run, help_with_more_words_is_an_input_file) {
  EXPECT_EQ(run({"--help", "out.txt"}), 1);
  EXPECT_EQ(out_, "\n\n - User input file not found - \n--help\n");
  write_file("--version", "only page");
  EXPECT_EQ(run({"--version", "/C"}), 0);
  EXPECT_EQ(out_, "\n ... number of pages to process = 1\n");
  EXPECT_EQ(read_file("temp0.fil"), "only page\x1a");
}

}  // namespace
