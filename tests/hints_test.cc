// Hints on standard error, through the built binary: each word the job
// passes over and each surprising outcome gets its line there, while
// standard output, the exit status and every file stay what a run of the
// same job without the hint gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string EOT(1, '\x1a');

class hints : public quireset::testing::program_folder {
 protected:
  // The texts every case starts from.
  void put_texts() {
    put("in.txt", "P1\fP2\fP3");
    put("one.txt", "one");
    std::string lines;
    for (int i = 1; i <= 10; ++i)
      lines += "line " + std::to_string(i) + "\n";
    put("lines.txt", lines);
    fs::create_directory(dir_ / "out.d");
  }

  // Every regular file under the folder, by its path from the folder.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_regular_file()) {
        const std::string name = fs::relative(entry.path(), dir_).string();
        all[name] = get(name);
      }
    }
    return all;
  }

  void clear() {
    for (const auto& entry : fs::directory_iterator(dir_))
      fs::remove_all(entry.path());
  }
};

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!line.empty()) words.push_back(word);
  return words;
}

struct hint_case {
  const char* words;  // blank-separated; the folder is named "@"
  const char* twin;   // the same job, put so that no hint is due
  // Files the twin writes under another name: case name, twin name.
  std::map<std::string, std::string> renamed;
  const char* hint;  // the whole of standard error, "@" for the folder
};

std::string with_folder(const std::string& text, const std::string& folder) {
  std::string out;
  for (char c : text) {
    if (c == '@')
      out += folder;
    else
      out += c;
  }
  return out;
}

TEST_F(hints, each_hint_changes_nothing_but_standard_error) {
  const hint_case cases[] = {
      // Words the job passes over.
      {"in.txt out.txt -B",
       "in.txt out.txt",
       {},
       "quireset: -B is not an option: options begin with /\n"},
      {"in.txt out.txt /X",
       "in.txt out.txt",
       {},
       "quireset: /X is not an option: passed over (options: /B /N /C /F /D /L=n)\n"},
      {"in.txt /",
       "in.txt",
       {},
       "quireset: / is not an option: passed over (options: /B /N /C /F /D /L=n)\n"},
      {"in.txt out.txt /CD",
       "in.txt out.txt /C",
       {},
       "quireset: /CD counts as /C: only the letter after / is read\n"},
      {"in.txt out.txt /bin/x",
       "in.txt out.txt /b",
       {},
       "quireset: /bin/x counts as /b: only the letter after / is read\n"},
      {"lines.txt out.txt /L=abc",
       "lines.txt out.txt",
       {},
       "quireset: /L=abc: no page length: pages end at form feeds only\n"},
      {"lines.txt out.txt /L",
       "lines.txt out.txt",
       {},
       "quireset: /L: no page length: pages end at form feeds only\n"},
      {"lines.txt out.txt /L=3x4",
       "lines.txt out.txt /L=3",
       {},
       "quireset: /L=3x4 counts as /L=3: the number ends at its first non-digit\n"},
      {"in.txt out.txt /B notes.txt",
       "in.txt out.txt /B",
       {},
       "quireset: notes.txt is passed over: only the first two words name files, and options "
       "begin with /\n"},
      {"in.txt -B",
       "in.txt B.txt",
       {{"-B", "B.txt"}},
       "quireset: -B is taken as the output file: options begin with /\n"},
      // Where the pages went.
      {"in.txt /B",
       "in.txt x /B",
       {{".A", "x.A"}, {".B", "x.B"}},
       "quireset: the pages went to hidden files (names that begin with a full stop): @/.A and "
       "@/.B\n"},
      {"in.txt out.d/ /B",
       "in.txt x /B",
       {{"out.d/.A", "x.A"}, {"out.d/.B", "x.B"}},
       "quireset: the pages went to hidden files (names that begin with a full stop): "
       "@/out.d/.A and @/out.d/.B\n"},
      {"in.txt out.d/report.txt /B",
       "in.txt report.txt /B",
       {{"out.d/report.A", "report.A"}, {"out.d/report.B", "report.B"}},
       "quireset: the pages went to out.d/report.A and out.d/report.B\n"},
      {"in.txt report.v2.txt /B",
       "in.txt report.txt /B",
       {},
       "quireset: the pages went to report.A and report.B\n"},
      // No hint where the words say what happens.
      {"in.txt out.txt /B /L=66 /c /d /F /n", "in.txt out.txt /B /L=66 /c /d /F /n", {}, ""},
      {"in.txt x/report /B", "in.txt x/report /B", {}, ""},
      {"in.txt x/../x/out.txt /B", "in.txt x/../x/out.txt /B", {}, ""},
      {"in.txt ./out /B /C", "in.txt ./out /B /C", {}, ""},
      {"lines.txt out.txt /L=0 /L=05", "lines.txt out.txt /L=0 /L=05", {}, ""},
  };
  const std::string folder = fs::canonical(dir_).string();
  for (const hint_case& c : cases) {
    SCOPED_TRACE(c.words);
    clear();
    put_texts();
    fs::create_directory(dir_ / "x");
    const auto twin = run(words_of(c.twin));
    std::map<std::string, std::string> twin_files = files();
    clear();
    put_texts();
    fs::create_directory(dir_ / "x");
    const auto hinted = run(words_of(c.words));
    std::map<std::string, std::string> hinted_files;
    for (const auto& [name, bytes] : files()) {
      const auto to = c.renamed.find(name);
      hinted_files[to == c.renamed.end() ? name : to->second] = bytes;
    }
    EXPECT_EQ(hinted.err, with_folder(c.hint, folder));
    EXPECT_EQ(twin.err, "");
    EXPECT_EQ(hinted.status, 0);
    EXPECT_EQ(hinted.status, twin.status);
    EXPECT_EQ(hinted.out, twin.out);
    EXPECT_EQ(hinted_files, twin_files);
  }
}

TEST_F(hints, words_past_the_31st) {
  put_texts();
  std::vector<std::string> words{"in.txt", "out.txt"};
  for (int i = 0; i < 29; ++i)
    words.push_back("/C");
  const auto all_taken = run(words);
  const std::string taken = get("out.txt");
  words.push_back("/N");
  words.push_back("/N");
  const auto two_more = run(words);
  EXPECT_EQ(all_taken.err, "");
  EXPECT_EQ(two_more.err, "quireset: 2 words after the first 31 passed over: no more are taken\n");
  EXPECT_EQ(two_more.out, all_taken.out);
  EXPECT_EQ(get("out.txt"), taken);  // still collated: the /N words were not taken
  EXPECT_EQ(taken, "P1\fP2\fP3" + EOT);
}

// A single page cannot go on two sides: the warning on standard output as
// ever, and on standard error which file holds the page.
TEST_F(hints, the_file_that_holds_a_single_page) {
  put_texts();
  put("ends.txt", "only\f");
  struct single_case {
    const char* words;
    const char* hint;
    const char* file_a;
    const char* file_b;
  };
  const single_case cases[] = {
      {"one.txt one /B", "quireset: the one page of text is in one.B: print one.B alone\n", "",
       "one\f\r\n"},
      {"ends.txt ends /B", "quireset: the one page of text is in ends.B: print ends.B alone\n", "",
       "only "},
      {"one.txt collated /B /C",
       "quireset: the one page of text is in collated.B: print collated.B alone\n", "\f\r\n",
       "one"},
  };
  for (const single_case& c : cases) {
    SCOPED_TRACE(c.words);
    const auto r = run(words_of(c.words));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.hint);
    const std::string stem = words_of(c.words)[1];
    EXPECT_EQ(get(stem + ".A"), c.file_a + EOT);
    EXPECT_EQ(get(stem + ".B"), c.file_b + EOT);
    EXPECT_NE(r.out.find("\n\n - warning ...cannot back side print a single page -\n"),
              std::string::npos);
  }
}

}  // namespace
