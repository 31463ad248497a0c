// Hints on standard error, through the built binary: each word the job
// passes over and each surprising outcome gets its line there, while
// standard output, the exit status and every file stay what a run of the
// same job without the hint gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "program_folder.h"

namespace {

namespace fs = std::filesystem;
using quireset::testing::program_result;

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

  // Runs the words on a folder that setup has made, once with standard
  // error kept and once with it thrown away: the second run must end with
  // the same status, the same standard output and the same files as the
  // first, which is returned with the files it left.
  program_result twin_runs(const std::vector<std::string>& words,
                           const std::function<void()>& setup,
                           std::map<std::string, std::string>& left,
                           const std::string& input = "") {
    clear();
    setup();
    const program_result kept = run(words, input);
    left = files();
    clear();
    setup();
    const program_result discarded = run_discarding_errors(words, input);
    EXPECT_EQ(discarded.status, kept.status);
    EXPECT_EQ(discarded.out, kept.out);
    EXPECT_EQ(discarded.err, "");
    EXPECT_EQ(files(), left);
    return kept;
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
       "quireset: -B is not an option: options begin with /: /B for two-sided printing\n"},
      {"lines.txt out.txt -L=3",
       "lines.txt out.txt",
       {},
       "quireset: -L=3 is not an option: options begin with /: /L=3 for a page length\n"},
      {"in.txt out.txt -x",
       "in.txt out.txt",
       {},
       "quireset: -x is not an option: options begin with /, and quireset --help alone shows "
       "them\n"},
      {"in.txt out.txt /X",
       "in.txt out.txt",
       {},
       "quireset: /X is not an option: passed over (options: /B /N /C /F /D /L=n /Q)\n"},
      {"in.txt /",
       "in.txt",
       {},
       "quireset: / is not an option: passed over (options: /B /N /C /F /D /L=n /Q)\n"},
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
       "quireset: -B is taken as the output file: options begin with /: /B for two-sided "
       "printing\n"},
      {"in.txt -out",
       "in.txt out",
       {{"-out", "out"}},
       "quireset: -out is taken as the output file: options begin with /\n"},
      {"lines.txt out.txt /L=-3",
       "lines.txt out.txt /L=3",
       {},
       "quireset: /L=-3 counts as /L=3: what is not a digit before the number is passed over\n"},
      {"lines.txt out.txt /L=abcdefghijklmnopq5",
       "lines.txt out.txt /L=5",
       {},
       "quireset: /L=abcdefghijklmnopq5 counts as /L=5: what is not a digit before the number is "
       "passed over\n"},
      {"lines.txt out.txt /L=+4x",
       "lines.txt out.txt /L=4",
       {},
       "quireset: /L=+4x counts as /L=4: what is not a digit before the number is passed over, "
       "and the number ends at its first non-digit\n"},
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
      {"lines.txt out.txt /L66 /l:7", "lines.txt out.txt /L66 /l:7", {}, ""},
  };
  const std::string folder = fs::canonical(dir_).string();
  for (const hint_case& c : cases) {
    SCOPED_TRACE(c.words);
    clear();
    put_texts();
    fs::create_directory(dir_ / "x");
    const auto twin = run(words_of(c.twin));
    std::map<std::string, std::string> twin_files = files();
    std::map<std::string, std::string> left;
    const auto hinted = twin_runs(
        words_of(c.words),
        [&] {
          put_texts();
          fs::create_directory(dir_ / "x");
        },
        left);
    std::map<std::string, std::string> hinted_files;
    for (const auto& [name, bytes] : left) {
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

// A text that does not go through whole: ended early by a byte 0 or 26,
// looking like UTF-16, or of more pages than the program takes. Each gets
// its lines on standard error and nothing else changes.
struct text_case {
  const char* label;
  std::string text;  // of in.txt, or of standard input for CON:
  const char* words;
  int status;
  const char* out;  // the whole of standard output
  const char* err;  // the whole of standard error
};

std::string repeated(const std::string& piece, int n) {
  std::string all;
  for (int i = 0; i < n; ++i)
    all += piece;
  return all;
}

const std::string page_count_1 = "\n ... number of pages to process = 1\n";
const std::string page_count_2 = "\n ... number of pages to process = 2\n";
const char over_capacity[] = "\n - File exceeds capacity of this program - \n";

TEST_F(hints, a_text_that_does_not_go_through_whole) {
  // A byte 0 in a full first block: the bytes after it are counted by
  // reading on to the end of the file.
  const std::string past_a_block = "ab" + std::string(1, '\0') + std::string(128 * 1024, 'y');
  const text_case cases[] = {
      {"utf16_with_mark", std::string("\xff\xfeh\0i\0\n\0", 8), "in.txt out.txt", 0,
       page_count_1.c_str(),
       "quireset: in.txt: a byte 0 (NUL) at offset 3 ends the text: the 5 bytes from there to the "
       "end are not printed\n"
       "quireset: in.txt looks like UTF-16 text: convert it to UTF-8 first: iconv -f UTF-16 -t "
       "UTF-8 in.txt > in.txt.utf8\n"},
      {"utf16_little_endian", std::string("a\0b\0c\0", 6), "in.txt out.txt", 0,
       page_count_1.c_str(),
       "quireset: in.txt: a byte 0 (NUL) at offset 1 ends the text: the 5 bytes from there to the "
       "end are not printed\n"
       "quireset: in.txt looks like UTF-16 text: convert it to UTF-8 first: iconv -f UTF-16LE -t "
       "UTF-8 in.txt > in.txt.utf8\n"},
      {"utf16_big_endian", std::string("\0a\0b", 4), "in.txt out.txt", 0, page_count_1.c_str(),
       "quireset: in.txt: a byte 0 (NUL) at offset 0 ends the text: the 4 bytes from there to the "
       "end are not printed\n"
       "quireset: in.txt looks like UTF-16 text: convert it to UTF-8 first: iconv -f UTF-16BE -t "
       "UTF-8 in.txt > in.txt.utf8\n"},
      {"nul_in_the_first_page", std::string("P1\0P1\fP2\fP3", 10), "in.txt out.txt", 0,
       page_count_1.c_str(),
       "quireset: in.txt: a byte 0 (NUL) at offset 2 ends the text: the 8 bytes from there to the "
       "end are not printed\n"},
      {"nul_in_a_full_block", past_a_block, "in.txt out.txt", 0, page_count_1.c_str(),
       "quireset: in.txt: a byte 0 (NUL) at offset 2 ends the text: the 131073 bytes from there "
       "to the end are not printed\n"},
      {"ctrl_z_before_more_text", "P1\fP2\x1aP3", "in.txt out.txt", 0, page_count_2.c_str(),
       "quireset: in.txt: a byte 26 (Ctrl-Z) at offset 5 ends the text: the 3 bytes from there to "
       "the end are not printed\n"},
      {"nul_on_standard_input", std::string("P1\fP2\0P3", 8), "CON: out.txt", 0,
       page_count_2.c_str(),
       "quireset: standard input: a byte 0 (NUL) at offset 5 ends the text: the 3 bytes from "
       "there to the end are not printed\n"},
      // A device that never ends is not read on: what follows is not counted.
      {"zeros_from_a_device", "", "/dev/zero out.txt", 0, page_count_1.c_str(),
       "quireset: /dev/zero: a byte 0 (NUL) at offset 0 ends the text: what follows it is not "
       "printed\n"},
      // The old end-of-file mark, alone or padding a record: nothing cut.
      {"ctrl_z_at_the_end", "P1\fP2\x1a", "in.txt out.txt", 0, page_count_2.c_str(), ""},
      {"ctrl_z_padding", "P1\fP2\x1a\x1a\x1a\x1a", "in.txt out.txt", 0, page_count_2.c_str(), ""},
      // Over the limit: how many pages, and where to split.
      {"a_final_form_feed_over_the_limit", repeated("\f", 999), "in.txt out.txt", 1, over_capacity,
       "quireset: in.txt has 999 pages and a form feed at its very end, which opens a page 1000, "
       "an empty one: the limit is 999 pages\n"
       "quireset: without that last form feed it fits: head -c 998 in.txt > fits.txt\n"},
      {"pages_over_the_limit", repeated("p\f", 1500), "in.txt out.txt", 1, over_capacity,
       "quireset: in.txt has 1501 pages, the last of them the empty page after its final form "
       "feed: the limit is 999 pages\n"
       "quireset: split it after page 998, which ends at byte 1996: head -c 1996 in.txt > "
       "part1.txt; tail -c +1997 in.txt > part2.txt\n"},
      {"lines_over_the_limit_twice", repeated("l\n", 2500), "in.txt out.txt /L=1", 1, over_capacity,
       "quireset: in.txt has 2500 pages: the limit is 999 pages\n"
       "quireset: split it after page 998, which ends at byte 1996: head -c 1996 in.txt > "
       "part1.txt; tail -c +1997 in.txt > part2.txt\n"
       "quireset: part2.txt then has 1502 pages: split it again the same way\n"
       "quireset: or give a longer page length than /L=1: longer pages, fewer of them\n"},
      {"pages_over_the_limit_on_standard_input", repeated("p\f", 1200) + "end", "CON: out.txt", 1,
       over_capacity,
       "quireset: standard input has 1201 pages: the limit is 999 pages\n"
       "quireset: split it after page 998, which ends at byte 1996\n"},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool from_input = std::string(c.words).rfind("CON:", 0) == 0;
    std::map<std::string, std::string> left;
    const auto r = twin_runs(
        words_of(c.words), [&] { put("in.txt", from_input ? "unused" : c.text); }, left,
        from_input ? c.text : "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A run that fails gives its message on standard output as ever; after it,
// on standard error, the system's reason naming the file, and what the
// failure's words leave out.
struct failure_case {
  const char* label;
  const char* words;
  std::function<void()> setup;
  const char* out;  // the whole of standard output, "@" for the folder
  const char* err;  // the whole of standard error
};

TEST_F(hints, a_failed_run_says_why) {
  const auto nothing = [] {};
  const auto folder = [this](const char* name) {
    return [this, name] { fs::create_directory(dir_ / name); };
  };
  const failure_case cases[] = {
      {"missing_input", "missing.txt out.txt", nothing,
       "\n\n - User input file not found - \nmissing.txt\n",
       "quireset: missing.txt: No such file or directory\n"},
      {"a_folder_as_input", "d out.txt", folder("d"),
       "\n\n - User input file cannot be read - \nd\n", "quireset: d: Is a directory\n"},
      {"a_folder_as_output", "in.txt d", folder("d"),
       "\n ... number of pages to process = 3\n\n\n - User output file not created -\nd\n",
       "quireset: d: Is a directory\n"},
      {"output_in_a_missing_folder", "in.txt no/out.txt", nothing,
       "\n ... number of pages to process = 3\n\n\n - User output file not created -\nno/out.txt\n",
       "quireset: no/out.txt: No such file or directory\n"},
      {"a_folder_as_side_a", "in.txt x /B", folder("x.A"),
       "\n ... number of pages to process = 3\n> - User output file.a not created -\nx.A\n",
       "quireset: x.A: Is a directory\n"},
      {"a_full_device", "in.txt /dev/full", nothing,
       "\n ... number of pages to process = 3\n\n\n - Error writing to user output file - \n",
       "quireset: /dev/full: No space left on device\n"},
      // Where the failure's own lines say why, no reason is added.
      {"both_sides_one_file", "in.txt x /B",
       [this] {
         put("x.B", "");
         fs::create_symlink("x.B", dir_ / "x.A");
       },
       "\n ... number of pages to process = 3\n> - User output file.b not created -\nx.B\nis the "
       "same file as x.A\n",
       ""},
      // Words that failed for what they are.
      {"an_option_for_the_input", "-h", nothing, "\n\n - User input file not found - \n-h\n",
       "quireset: -h: No such file or directory\n"
       "quireset: -h is taken as the input file: options begin with / and follow the input; "
       "quireset --help shows the usage\n"},
      {"a_page_length_out_of_range", "in.txt out.txt /L=120", nothing,
       "\n\n - Page length is invalid value - \n",
       "quireset: /L=120: the page length is 0 to 99 lines (0: pages end at form feeds only)\n"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::map<std::string, std::string> left;
    const auto r = twin_runs(
        words_of(c.words),
        [&] {
          put("in.txt", "P1\fP2\fP3");
          c.setup();
        },
        left);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A file that this process may not open with the flags: one of the
// folder's own with the permissions taken away, or, for root, whom those do
// not stop, one of the kernel's that refuses even root; empty when there is
// none.
std::string refusing_file(const std::string& own, int flags,
                          const std::vector<std::string>& kernel_files) {
  std::vector<std::string> candidates{own};
  candidates.insert(candidates.end(), kernel_files.begin(), kernel_files.end());
  for (const std::string& name : candidates) {
    const int fd = ::open(name.c_str(), flags);
    if (fd >= 0) {
      ::close(fd);
    } else if (errno == EACCES) {
      return name;
    }
  }
  return "";
}

// Permission denied on either side, where this machine has a file that
// refuses: the message as ever, and the reason on standard error.
TEST_F(hints, a_refused_file_names_the_reason) {
  const auto setup = [this] {
    put("in.txt", "P1");
    put("ro.txt", "old");
    fs::permissions(path("ro.txt"), fs::perms::owner_read);
    put("wo.txt", "P1");
    fs::permissions(path("wo.txt"), fs::perms::owner_write);
  };
  setup();
  std::vector<std::string> write_only_kernel_files;
  std::error_code no_sysfs;
  for (const auto& bus : fs::directory_iterator("/sys/bus", no_sysfs))
    write_only_kernel_files.push_back((bus.path() / "uevent").string());
  struct refused_case {
    const char* label;
    std::string file;
    std::vector<std::string> words;
    std::string out;
  };
  const std::string output = refusing_file(path("ro.txt"), O_WRONLY, {"/sys/kernel/notes"});
  const std::string input = refusing_file(path("wo.txt"), O_RDONLY, write_only_kernel_files);
  const refused_case cases[] = {
      {"output",
       output,
       {"in.txt", output},
       page_count_1 + "\n\n - User output file not created -\n" + output + "\n"},
      {"input", input, {input, "out.txt"}, "\n\n - User input file not found - \n" + input + "\n"},
  };
  std::string missing;
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.file.empty()) {
      missing += std::string(" ") + c.label;
      continue;
    }
    std::map<std::string, std::string> left;
    const auto r = twin_runs(c.words, setup, left);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "quireset: " + c.file + ": Permission denied\n");
    EXPECT_EQ(left.at("ro.txt"), "old");
  }
  if (!missing.empty()) GTEST_SKIP() << "no file here refuses to be opened for:" << missing;
}

}  // namespace
