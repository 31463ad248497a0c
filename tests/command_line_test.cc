// The job from the arguments: names, options and the argument failures.
#include "entry/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/messages.h"
#include "run_fixture.h"

namespace quireset {
namespace {

struct parsed {
  std::vector<std::string> words;
  memory_host h;
  std::unique_ptr<run_state> s;
  int status = testing::returned;  // 1 when the parse ended the run
};

// Picks the words up as the run does and parses them: as words of the
// command line, or as lines typed at the entry screen.
void parse(parsed& p, const std::vector<std::string>& words, bool typed = false) {
  p.words = words;
  p.s = testing::picked_up(p.h, nullptr, p.words);
  if (typed) p.s->entered_count = static_cast<uint8_t>(words.size());
  run_state& s = *p.s;
  p.status = testing::status_of([&] { parse_arguments(s, s, s, s); });
}

struct options_case {
  std::vector<std::string> words;
  std::string input_name, output_name;
  int output_named, two_sided, page_length, collating, double_space, sheet_feeder;
  bool typed = false;  // lines typed at the entry screen
};

void PrintTo(const options_case& c, std::ostream* os) {
  *os << (c.typed ? "typed " : "") << testing::shown(c.words);
}

class command_line_options : public ::testing::TestWithParam<options_case> {};

TEST_P(command_line_options, sets_names_and_options) {
  const options_case& c = GetParam();
  parsed p;
  parse(p, c.words, c.typed);
  ASSERT_EQ(p.status, testing::returned) << p.h.console_text;
  const run_state& s = *p.s;
  EXPECT_EQ(s.input_name, c.input_name);
  EXPECT_EQ(s.output_name, c.output_name);
  EXPECT_EQ(s.output_named, c.output_named);
  EXPECT_EQ(s.two_sided, c.two_sided);
  EXPECT_EQ(s.page_length, c.page_length);
  EXPECT_EQ(s.collating, c.collating);
  EXPECT_EQ(s.forward_now, 0);  // the order's cursor: set up by the order, not the options
  EXPECT_EQ(s.double_space, c.double_space);
  EXPECT_EQ(s.sheet_feeder, c.sheet_feeder);
  // The pair's names are made by the two-sided output from output_name,
  // once it opens them: the command line leaves them alone.
  EXPECT_STREQ(s.name_a, "");
  EXPECT_STREQ(s.name_b, "");
  EXPECT_TRUE(p.h.console_text.empty());  // nothing is refused out loud
}

INSTANTIATE_TEST_SUITE_P(
    cases, command_line_options,
    ::testing::Values(
        // words, input, output, named, /B, /L, /C, /D, /F
        options_case{{"IN.TXT"}, "IN.TXT", "", 0, 0, 0, 0, 0, 0},
        options_case{{}, "", "", 0, 0, 0, 0, 0, 0},
        options_case{{"IN.TXT", "/B", "/L=66"}, "IN.TXT", "", 0, 1, 66, 0, 0, 0},
        options_case{{"IN.TXT", "OUT.TXT", "/C", "/N"}, "IN.TXT", "OUT.TXT", 1, 0, 0, 0, 0, 0},
        options_case{{"IN.TXT", "OUT.TXT", "/N", "/C"}, "IN.TXT", "OUT.TXT", 1, 0, 0, 1, 0, 0},
        options_case{{"IN.TXT", "OUT.TXT", "/CN"}, "IN.TXT", "OUT.TXT", 1, 0, 0, 1, 0, 0},
        options_case{{"IN.TXT", "OUT.TXT", "/CD"}, "IN.TXT", "OUT.TXT", 1, 0, 0, 1, 0, 0},
        options_case{{"IN.TXT", "OUT.TXT", "/DB"}, "IN.TXT", "OUT.TXT", 1, 0, 0, 0, 1, 0},
        options_case{{"i", "o", "/b", "/d", "/f", "/c"}, "i", "o", 1, 1, 0, 1, 1, 1},
        options_case{{"i", "o", "/L=99"}, "i", "o", 1, 0, 99, 0, 0, 0},
        options_case{{"i", "o", "/L66"}, "i", "o", 1, 0, 66, 0, 0, 0},
        options_case{{"i", "o", "/l:66"}, "i", "o", 1, 0, 66, 0, 0, 0},
        options_case{{"i", "o", "/L=066"}, "i", "o", 1, 0, 66, 0, 0, 0},
        options_case{{"i", "o", "/L=6x6"}, "i", "o", 1, 0, 6, 0, 0, 0},
        options_case{{"i", "o", "/L=0"}, "i", "o", 1, 0, 0, 0, 0, 0},
        options_case{{"i", "o", "/L="}, "i", "o", 1, 0, 0, 0, 0, 0},
        options_case{{"i", "o", "/L=50", "/L"}, "i", "o", 1, 0, 0, 0, 0, 0},
        // The digit search stops at position 21: a sign can only stand there.
        options_case{{"i", "o", "/Labcdefghijklmnopqrs+7"}, "i", "o", 1, 0, 7, 0, 0, 0},
        options_case{{"i", "o", "/Labcdefghijklmnopqrs-0"}, "i", "o", 1, 0, 0, 0, 0, 0},
        options_case{{"i", "o", "/Labcdefghijklmnopqrst7"}, "i", "o", 1, 0, 0, 0, 0, 0},
        // Later words that are not options, and unknown letters, do nothing.
        options_case{{"IN.TXT", "OUT.TXT", "B"}, "IN.TXT", "OUT.TXT", 1, 0, 0, 0, 0, 0},
        options_case{{"IN.TXT", "OUT.TXT", "/X", "", "/"}, "IN.TXT", "OUT.TXT", 1, 0, 0, 0, 0, 0},
        options_case{{"IN.TXT", "/"}, "IN.TXT", "", 0, 0, 0, 0, 0, 0},
        options_case{{"A?.TXT", "O?T"}, "A?.TXT", "O?T", 1, 0, 0, 0, 0, 0},
        // A typed output line keeps its blanks; a typed input line ends at
        // the first one, so a leading blank names the console.
        options_case{
            {"IN.TXT trailing", "my out.txt"}, "IN.TXT", "my out.txt", 1, 0, 0, 0, 0, 0, true},
        options_case{{" IN.TXT"}, "", "", 0, 0, 0, 0, 0, 0, true},
        options_case{{"IN\tX"}, "IN", "", 0, 0, 0, 0, 0, 0, true},
        options_case{{"IN.TXT "}, "IN.TXT", "", 0, 0, 0, 0, 0, 0, true},
        // A command-line word is a name as it stands: blanks, tabs and line
        // feeds are part of it.
        options_case{
            {"my report.txt", "my out.txt"}, "my report.txt", "my out.txt", 1, 0, 0, 0, 0, 0},
        options_case{{" IN.TXT"}, " IN.TXT", "", 0, 0, 0, 0, 0, 0},
        options_case{{"IN.TXT "}, "IN.TXT ", "", 0, 0, 0, 0, 0, 0},
        options_case{{"IN\tX"}, "IN\tX", "", 0, 0, 0, 0, 0, 0},
        options_case{{"in", "keep\nevil.prn"}, "in", "keep\nevil.prn", 1, 0, 0, 0, 0, 0},
        // An absolute path is an output filespec, not an option.
        options_case{{"in", "/home/me/out.txt", "/B"}, "in", "/home/me/out.txt", 1, 1, 0, 0, 0, 0},
        options_case{{"in", "/CN/"}, "in", "/CN/", 1, 0, 0, 0, 0, 0}));

TEST(command_line, a_typed_output_line_ends_at_a_line_feed) {
  parsed p;
  parse(p, {"in", "out\nrest"}, true);
  ASSERT_EQ(p.status, testing::returned);
  EXPECT_STREQ(p.s->output_name, "out");
}

TEST(command_line, the_blank_cut_of_a_typed_line_keeps_the_rest_behind_the_zero) {
  parsed p;
  parse(p, {"ab cd"}, true);
  ASSERT_EQ(p.status, testing::returned);
  EXPECT_EQ(std::string(p.s->input_name, 5), std::string("ab\0cd", 5));
}

struct failure_case {
  std::vector<std::string> words;
  std::string console;
  bool typed = false;  // lines typed at the entry screen
};

void PrintTo(const failure_case& c, std::ostream* os) {
  *os << (c.typed ? "typed " : "") << testing::shown(c.words);
}

class command_line_failures : public ::testing::TestWithParam<failure_case> {};

TEST_P(command_line_failures, end_the_run_with_their_message) {
  const failure_case& c = GetParam();
  parsed p;
  parse(p, c.words, c.typed);
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.h.console_text, c.console);
  EXPECT_TRUE(p.h.log.empty()) << "no file is touched before the arguments are settled";
}

const std::string too_long(255, 'x');
const std::string fits(254, 'x');

INSTANTIATE_TEST_SUITE_P(
    cases, command_line_failures,
    ::testing::Values(
        failure_case{{"IN*.TXT"}, std::string(msg::input_wildcard) + "IN*\n"},
        // A typed line's name line stops at its blank; a word's holds it.
        failure_case{{"IN.TXT *"}, std::string(msg::input_wildcard) + "IN.TXT\n", true},
        failure_case{{"IN.TXT *"}, std::string(msg::input_wildcard) + "IN.TXT *\n"},
        failure_case{{"my\tIN*.TXT x"}, std::string(msg::input_wildcard) + "my\tIN*\n"},
        failure_case{{"IN.TXT", "keep\nOUT*"}, msg::output_wildcard},
        failure_case{{"IN.TXT", "OUT*.TXT"}, msg::output_wildcard},
        failure_case{{"IN.TXT", "OUT.TXT", "/L=100"}, msg::page_length_invalid},
        failure_case{{"IN.TXT", "/L=100000000000000000000"}, msg::page_length_invalid},
        failure_case{{"IN.TXT", "OUT.TXT", "/Labcdefghijklmnopqrs-5"}, msg::page_length_invalid},
        // The failing argument stops the parse: later ones are not looked at.
        failure_case{{"IN.TXT", "/L=200", "/L=300"}, msg::page_length_invalid},
        failure_case{{too_long}, msg::filespec_too_long},
        failure_case{{"in", too_long}, msg::filespec_too_long}));

TEST(command_line, names_of_254_characters_fit) {
  parsed p;
  parse(p, {fits, fits});
  ASSERT_EQ(p.status, testing::returned) << p.h.console_text;
  EXPECT_EQ(p.s->input_name, fits);
  EXPECT_EQ(p.s->output_name, fits);
}

TEST(command_line, is_option_word) {
  EXPECT_TRUE(is_option_word("/B"));
  EXPECT_TRUE(is_option_word("/"));
  EXPECT_TRUE(is_option_word("/L=66"));
  EXPECT_FALSE(is_option_word("/tmp/out"));
  EXPECT_FALSE(is_option_word("out"));
  EXPECT_FALSE(is_option_word(""));
}

TEST(command_line, picks_up_at_most_the_words_a_job_holds) {
  struct pick_case {
    int count;           // words handed over, entry 0 included
    int kept;            // argument_count after
    int dropped;         // what pick_up_words returns
    std::string input;   // input_arg
    std::string second;  // second_arg
  };
  std::vector<std::string> words;
  for (int i = 0; i < max_arguments + 2; ++i)
    words.push_back("w" + std::to_string(i));
  std::vector<const char*> list;
  for (const std::string& w : words)
    list.push_back(w.c_str());
  list.push_back(nullptr);  // as the entry point's list ends
  for (const pick_case& c :
       {pick_case{0, 1, 0, "", ""}, pick_case{1, 1, 0, "", ""}, pick_case{2, 2, 0, "w1", ""},
        pick_case{3, 3, 0, "w1", "w2"}, pick_case{max_arguments, max_arguments, 0, "w1", "w2"},
        pick_case{max_arguments + 2, max_arguments, 2, "w1", "w2"}}) {
    SCOPED_TRACE(c.count);
    auto j = std::make_unique<job>();
    // What an earlier parse of the same state left.
    j->page_length = 66;
    j->output_named = 1;
    // Entry 0 stands for the whole list: with no words at all it is the end.
    const char* const* from = c.count == 0 ? &list[list.size() - 1] : list.data();
    EXPECT_EQ(pick_up_words(*j, c.count, from, "title"), c.dropped);
    EXPECT_EQ(j->argument_count, c.kept);
    EXPECT_STREQ(j->input_arg, c.input.c_str());
    EXPECT_STREQ(j->second_arg, c.second.c_str());
    // The last entry kept is the word itself, and nothing past it is set.
    EXPECT_EQ(j->argument_list[c.kept - 1], c.count == 0 ? nullptr : list[c.kept - 1]);
    if (c.kept < max_arguments) {
      EXPECT_EQ(j->argument_list[c.kept], nullptr);
    }
    EXPECT_STREQ(j->job_title, "title");
    EXPECT_EQ(j->page_length, 0);
    EXPECT_EQ(j->output_named, 0);
  }
}

}  // namespace
}  // namespace quireset
