// The built binary started with no words in a real terminal: a tmux pane
// of its own, driven with send-keys and read back with capture-pane.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tmux_pane.h"

namespace {

namespace fs = std::filesystem;

const std::string EOT(1, '\x1a');
std::string rule(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "\u2550";  // ═
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  while (!lines.empty() && lines.back().empty())  // the pane's unused rows
    lines.pop_back();
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines)
    s += l + "\n";
  return s;
}

using quireset::testing::quoted;

class terminal_session : public quireset::testing::tmux_pane {
 protected:
  void SetUp() override {
    tmux_pane::SetUp();
    // Records its own process number, so a test can signal the program;
    // a fault it is killed with leaves no core file behind, and in a
    // sanitizer build it meets the program's own handlers, not the
    // sanitizer's report.
    put("run", std::string("#!/bin/sh\nulimit -c 0\necho $$ > pid\n") +
                   "export ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0\nexec " +
                   QUIRESET_BINARY + "\n");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
  }

  // The pane's shell with two lines of text on it before the program
  // starts.
  void start(int columns, int rows) {
    ASSERT_NO_FATAL_FAILURE(start_shell(columns, rows));
    type("echo first marker; echo second marker");
    ASSERT_TRUE(wait_for([&] { return lines_of(screen()).size() >= 4; })) << screen();
    before_ = lines_of(screen());
    ASSERT_EQ(before_[3], "$");
  }

  // The program started in an 80 by 25 pane, the input filespec answered
  // with IN.TXT: at the output prompt.
  void at_the_output_prompt() {
    ASSERT_NO_FATAL_FAILURE(start(80, 25));
    type("./run");
    ASSERT_TRUE(prompt_on_last_row("  > Input filespecs  ?:")) << screen();
    type("IN.TXT");
    ASSERT_TRUE(prompt_on_last_row("  > Output filespecs ?:")) << screen();
  }

  // The program's prompt on the last row of a 25-row pane.
  bool prompt_on_last_row(const char* prompt) {
    return wait_for([&] {
      const auto lines = lines_of(screen());
      return lines.size() == 25 && lines[24] == prompt;
    });
  }

  // The pane once the program has ended and the shell took "echo status=$?".
  std::vector<std::string> after_exit(int status) {
    // Typed earlier, the line would be echoed into the program's output.
    EXPECT_TRUE(wait_for([&] {
      const auto lines = lines_of(screen());
      return lines.size() > before_.size() && lines.back() == "$";
    })) << screen();
    type("echo status=$?");
    const std::string want = "status=" + std::to_string(status);
    EXPECT_TRUE(wait_for([&] {
      for (const std::string& l : lines_of(screen()))
        if (l == want) return true;
      return false;
    })) << screen();
    return lines_of(screen());
  }

  pid_t program_pid() {
    pid_t pid = 0;
    wait_for([&] {
      pid = static_cast<pid_t>(std::atoi(get("pid").c_str()));
      return pid > 0;
    });
    return pid;
  }

  std::vector<std::string> before_;
};

TEST_F(terminal_session, typed_answers_run_the_job_and_the_screen_comes_back) {
  put("IN.TXT", "P1\fP2\fP3");
  ASSERT_NO_FATAL_FAILURE(start(80, 25));
  type("./run");
  ASSERT_TRUE(prompt_on_last_row("  > Input filespecs  ?:")) << screen();
  EXPECT_EQ(pane("#{alternate_on}"), "1");

  const auto lines = lines_of(screen());
  const std::vector<std::string> panel_rows = {
      "",
      "",
      "",
      "   \u2554" + rule(64) + "\u2557",
      "   \u2551     Q U I R E S E T         `The computerized paper collator'  \u2551",
      "   \u2551" + rule(64) + "\u2551",
      "   \u2551                                                                \u2551",
      "   \u2551 > input  filespec - user  input  file to  be  shuffled         \u2551",
      "   \u2551 > output filespec - name of file to save shuffled output       \u2551",
      "   \u2551                                                                \u2551",
      "   \u2551 > Options ?:                                                   \u2551",
      "   \u2551    /B     - two sided printing,default single sided printing   \u2551",
      "   \u2551    /L=nn  - page  length  ( 1 - 99 ), default  =  0 lines      \u2551",
      "   \u2551    /N     - output text for a non collating type printer       \u2551",
      "   \u2551    /C     - output text for a collating type printer           \u2551",
      "   \u2551    /D     - double space output,  default  =  single  space    \u2551",
      "   \u2551    /F     - sheet feeder in use,  default  =  not in use       \u2551",
      "   \u2551                                                                \u2551",
      "   \u2551   - Depress <return> to exit -                                 \u2551",
      "   \u2551                                                                \u2551",
      "   \u2551" + rule(64) + "\u2551",
  };
  ASSERT_EQ(lines.size(), 25u);
  for (size_t r = 0; r < panel_rows.size(); ++r)
    EXPECT_EQ(lines[r], panel_rows[r]) << "screen row " << r;
  // The notice row: our own words, the version on columns 60 to 63.
  const std::string notice_end = "V1.0    \u2551";
  ASSERT_GE(lines[21].size(), notice_end.size());
  EXPECT_EQ(lines[21].substr(lines[21].size() - notice_end.size()), notice_end);
  EXPECT_EQ(lines[21].find("V1.0"), 3 + std::string("\u2551").size() + 56);
  EXPECT_EQ(lines[22], "   \u255A" + rule(64) + "\u255D");
  EXPECT_EQ(lines[23], "");
  // Light grey on blue from column 2, the panel's blank, to its right edge.
  const auto coloured = lines_of(screen_with_attributes());
  ASSERT_GE(coloured.size(), 5u);
  EXPECT_NE(coloured[4].find("  \x1b[37m\x1b[44m \u2551     Q U I R E S E T"), std::string::npos)
      << coloured[4];

  type("IN.TXT");
  ASSERT_TRUE(shows("  > Output filespecs ?:"));
  type("OUT");
  ASSERT_TRUE(shows("  > Enter an option <ret> ?:"));
  type("/B");
  ASSERT_TRUE(shows("  > Enter an option <ret> ?:", 2));
  type("");
  const auto after = after_exit(0);

  EXPECT_EQ(get("OUT.A"), "P2 " + EOT);
  EXPECT_EQ(get("OUT.B"), "P3\f\r\nP1 " + EOT);
  EXPECT_EQ(pane("#{alternate_on} #{cursor_flag}"), "0 1");
  // What was on the pane is back, and the run's messages follow it.
  std::vector<std::string> want(before_.begin(), before_.begin() + 3);
  for (const char* l : {"$ ./run", "", " ... number of pages to process = 3", "",
                        " ... do NOT remove blank sheet at end of [user file.a],",
                        "     add blank sheet if none present", "",
                        " ... also remove any header sheets at front of [user file.a], if any",
                        "$ echo status=$?", "status=0", "$"})
    want.push_back(l);
  EXPECT_EQ(joined(after), joined(want));
}

TEST_F(terminal_session, no_input_filespec_is_reported_on_the_users_screen) {
  ASSERT_NO_FATAL_FAILURE(start(80, 25));
  type("./run");
  ASSERT_TRUE(prompt_on_last_row("  > Input filespecs  ?:")) << screen();
  type("");
  const auto after = after_exit(1);
  EXPECT_EQ(pane("#{alternate_on} #{cursor_flag}"), "0 1");
  std::vector<std::string> want(before_.begin(), before_.begin() + 3);
  for (const char* l :
       {"$ ./run", "", " - No input filespec entered -", "$ echo status=$?", "status=1", "$"})
    want.push_back(l);
  EXPECT_EQ(joined(after), joined(want));
  EXPECT_FALSE(fs::exists(dir_ / "temp0.fil"));
}

struct stop_case {
  const char* name;
  int signal_number;  // 0: Ctrl-C typed in the pane
  int status;         // what the shell reports: 128 + the signal
};

void PrintTo(const stop_case& c, std::ostream* os) {
  *os << c.name;
}

class stopped_at_a_prompt : public terminal_session,
                            public ::testing::WithParamInterface<stop_case> {};

TEST_P(stopped_at_a_prompt, gives_the_terminal_back) {
  put("IN.TXT", "P1\fP2");
  ASSERT_NO_FATAL_FAILURE(at_the_output_prompt());
  if (GetParam().signal_number == 0) {
    tmux("send-keys -t q C-c");
  } else {
    const pid_t pid = program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, GetParam().signal_number), 0);
  }
  const auto after = after_exit(GetParam().status);
  EXPECT_EQ(pane("#{alternate_on} #{cursor_flag}"), "0 1");
  ASSERT_GE(after.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3),
            std::vector<std::string>(before_.begin(), before_.begin() + 3));
  EXPECT_EQ(after[3], "$ ./run");
  EXPECT_EQ(screen().find("\u2554"), std::string::npos);
  // The shell's own text is drawn with no attribute left over.
  const std::string status_line = "status=" + std::to_string(GetParam().status);
  bool plain = false;
  for (const std::string& l : lines_of(screen_with_attributes()))
    plain = plain || l == status_line;
  EXPECT_TRUE(plain) << screen_with_attributes();
  EXPECT_FALSE(fs::exists(dir_ / "temp0.fil"));
}

INSTANTIATE_TEST_SUITE_P(signals, stopped_at_a_prompt,
                         ::testing::Values(stop_case{"ctrl_c", 0, 128 + SIGINT},
                                           stop_case{"sigterm", SIGTERM, 128 + SIGTERM},
                                           stop_case{"sighup", SIGHUP, 128 + SIGHUP},
                                           stop_case{"sigsegv", SIGSEGV, 128 + SIGSEGV},
                                           stop_case{"sigabrt", SIGABRT, 128 + SIGABRT},
                                           stop_case{"sigbus", SIGBUS, 128 + SIGBUS},
                                           stop_case{"sigfpe", SIGFPE, 128 + SIGFPE}),
                         [](const ::testing::TestParamInfo<stop_case>& info) {
                           return std::string(info.param.name);
                         });

// Ctrl-Z while the panel is up: the shell gets its own screen back, in its
// own colours, and fg brings the panel, the prompts and the answers so far
// back as they were; the run goes on with the answers typed after.
TEST_F(terminal_session, ctrl_z_gives_the_shell_its_screen_and_fg_brings_the_panel_back) {
  put("IN.TXT", "P1\fP2\fP3");
  ASSERT_EQ(run({"IN.TXT", "REF", "/B"}).status, 0);
  ASSERT_NO_FATAL_FAILURE(at_the_output_prompt());
  const std::string panel = screen();
  const std::string panel_coloured = screen_with_attributes();
  // Half an answer: Ctrl-Z makes the terminal driver drop it.
  tmux("send-keys -t q -l OU");
  ASSERT_TRUE(prompt_on_last_row("  > Output filespecs ?: OU")) << screen();

  tmux("send-keys -t q C-z");
  ASSERT_TRUE(shows("Stopped")) << screen();
  EXPECT_EQ(pane("#{alternate_on} #{cursor_flag}"), "0 1");
  const auto stopped = lines_of(screen());
  ASSERT_GE(stopped.size(), 6u) << screen();
  EXPECT_EQ(std::vector<std::string>(stopped.begin(), stopped.begin() + 3),
            std::vector<std::string>(before_.begin(), before_.begin() + 3));
  EXPECT_EQ(stopped[3], "$ ./run");
  EXPECT_NE(stopped[4].find("Stopped"), std::string::npos) << stopped[4];
  EXPECT_EQ(stopped[5], "$");
  EXPECT_EQ(screen().find("\u2551"), std::string::npos) << screen();
  // Not one cell of the shell's screen in anything but the default colours.
  EXPECT_EQ(screen_with_attributes().find('\x1b'), std::string::npos) << screen_with_attributes();

  type("fg");
  ASSERT_TRUE(wait_for([&] { return screen() == panel; })) << screen();
  EXPECT_EQ(pane("#{alternate_on}"), "1");
  EXPECT_EQ(screen_with_attributes(), panel_coloured);
  // Ctrl-Z and fg again at the options, after more answers.
  type("OUT");
  ASSERT_TRUE(prompt_on_last_row("  > Enter an option <ret> ?:")) << screen();
  type("/B");
  ASSERT_TRUE(shows("  > Enter an option <ret> ?:", 2));
  const std::string options = screen();
  tmux("send-keys -t q C-z");
  ASSERT_TRUE(shows("Stopped", 2)) << screen();
  EXPECT_EQ(pane("#{alternate_on}"), "0");
  type("fg");
  ASSERT_TRUE(wait_for([&] { return screen() == options; })) << screen();
  type("");
  const auto after = after_exit(0);
  EXPECT_EQ(pane("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_EQ(get("OUT.A"), get("REF.A"));
  EXPECT_EQ(get("OUT.B"), get("REF.B"));
  EXPECT_EQ(screen().find("\u2551"), std::string::npos) << screen();
  bool counted = false;
  for (const std::string& l : after)
    counted = counted || l == " ... number of pages to process = 3";
  EXPECT_TRUE(counted) << screen();
}

// A stop that cannot be caught leaves the panel up for the shell to write
// on; the continue paints it over with what the program had shown.
TEST_F(terminal_session, a_continue_after_sigstop_paints_the_panel_again) {
  put("IN.TXT", "P1\fP2");
  ASSERT_NO_FATAL_FAILURE(at_the_output_prompt());
  const std::string panel = screen();
  const pid_t pid = program_pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(shows("Stopped")) << screen();
  type("fg");
  ASSERT_TRUE(wait_for([&] { return screen() == panel; })) << screen();
  type("OUT");
  ASSERT_TRUE(prompt_on_last_row("  > Enter an option <ret> ?:")) << screen();
  type("");
  after_exit(0);
  EXPECT_EQ(pane("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_TRUE(exists("OUT"));
}

// The pane's terminal with control echo off, as `stty -echoctl` leaves it:
// an escape sequence typed at a prompt reaches the screen only as the
// echo's ^[, and however the run ends the shell finds the setting it had.
struct typed_escape_case {
  const char* name;
  const char* keys;  // tmux keys after the typed sequences
  // The prompts then on the last row, each answered as it comes.
  std::vector<std::pair<std::string, std::string>> answers;
  int status;
};

void PrintTo(const typed_escape_case& c, std::ostream* os) {
  *os << c.name;
}

class typed_escape : public terminal_session,
                     public ::testing::WithParamInterface<typed_escape_case> {
 protected:
  // The control echo setting of the pane's terminal, as stty -a names it.
  std::string control_echo() {
    type("stty -a | tr ' ' '\\n' | grep -x -- '-\\{0,1\\}echoctl'");
    std::string seen;
    wait_for([&] {
      for (const std::string& l : lines_of(screen()))
        if (l == "echoctl" || l == "-echoctl") seen = l;
      return !seen.empty();
    });
    return seen;
  }

  // Typed at the input prompt, Return not yet: a clear of the screen and a
  // new window title.
  void type_escapes() {
    tmux("send-keys -t q Escape");
    tmux("send-keys -t q -l '[2J'");
    tmux("send-keys -t q Escape");
    tmux("send-keys -t q -l ']2;HACKED'");
    tmux("send-keys -t q C-g");
  }
};

TEST_P(typed_escape, is_echoed_visibly_and_the_setting_comes_back) {
  put("IN.TXT", "P1\fP2");
  ASSERT_NO_FATAL_FAILURE(start(80, 25));
  const std::string title = pane("#{pane_title}");
  type("stty -echoctl; ./run");
  ASSERT_TRUE(prompt_on_last_row("  > Input filespecs  ?:")) << screen();
  const std::string panel = screen();
  type_escapes();
  ASSERT_TRUE(prompt_on_last_row("  > Input filespecs  ?: ^[[2J^[]2;HACKED^G")) << screen();
  EXPECT_EQ(pane("#{pane_title}"), title);
  // Every row above the prompt is still the panel.
  const auto shown = lines_of(screen());
  const auto drawn = lines_of(panel);
  ASSERT_EQ(shown.size(), 25u);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 24),
            std::vector<std::string>(drawn.begin(), drawn.begin() + 24));

  tmux(std::string("send-keys -t q ") + GetParam().keys);
  for (const auto& [prompt, answer] : GetParam().answers) {
    ASSERT_TRUE(prompt_on_last_row(prompt.c_str())) << screen();
    type(answer);
  }
  const auto after = after_exit(GetParam().status);
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3),
            std::vector<std::string>(before_.begin(), before_.begin() + 3));
  EXPECT_EQ(pane("#{pane_title}"), title);
  EXPECT_EQ(control_echo(), "-echoctl");
}

INSTANTIATE_TEST_SUITE_P(endings, typed_escape,
                         ::testing::Values(
                             // The typed line killed, then ordinary answers.
                             typed_escape_case{"normal_end",
                                               "C-u",
                                               {{"  > Input filespecs  ?:", "IN.TXT"},
                                                {"  > Output filespecs ?:", "OUT"},
                                                {"  > Enter an option <ret> ?:", ""}},
                                               0},
                             // The escapes are the input filespec: no such file.
                             typed_escape_case{"failure",
                                               "Enter",
                                               {{"  > Output filespecs ?:", "OUT"},
                                                {"  > Enter an option <ret> ?:", ""}},
                                               1},
                             typed_escape_case{"ctrl_c", "C-c", {}, 128 + SIGINT}),
                         [](const ::testing::TestParamInfo<typed_escape_case>& info) {
                           return std::string(info.param.name);
                         });

// Ctrl-Z at a prompt gives the shell its own setting; fg takes the
// visible echo again.
TEST_F(typed_escape, ctrl_z_gives_the_setting_back_and_fg_takes_it_again) {
  put("IN.TXT", "P1\fP2");
  ASSERT_NO_FATAL_FAILURE(start(80, 25));
  type("stty -echoctl; ./run");
  ASSERT_TRUE(prompt_on_last_row("  > Input filespecs  ?:")) << screen();
  tmux("send-keys -t q C-z");
  ASSERT_TRUE(shows("Stopped")) << screen();
  EXPECT_EQ(control_echo(), "-echoctl");
  type("fg");
  ASSERT_TRUE(prompt_on_last_row("  > Input filespecs  ?:")) << screen();
  type_escapes();
  ASSERT_TRUE(prompt_on_last_row("  > Input filespecs  ?: ^[[2J^[]2;HACKED^G")) << screen();
  tmux("send-keys -t q C-c");
  after_exit(128 + SIGINT);
  EXPECT_EQ(control_echo(), "-echoctl");
}

// Standard input from a file, standard output on the terminal: the panel
// is drawn all the same and the answers are the file's lines.
TEST_F(terminal_session, answers_from_a_file_make_the_same_job_as_the_command_line) {
  put("IN.TXT", "P1\nline\fP2\fP3\n");
  put("answers", "IN.TXT\nOUT\n/C\n/D\nE\n");
  ASSERT_EQ(std::system(("cd " + quoted(dir_.string()) + " && " + QUIRESET_BINARY +
                         " IN.TXT REF /C /D >/dev/null")
                            .c_str()),
            0);
  ASSERT_NO_FATAL_FAILURE(start(80, 25));
  type("./run < answers");
  const auto after = after_exit(0);
  EXPECT_EQ(pane("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_EQ(get("OUT"), get("REF"));
  std::vector<std::string> want(before_.begin(), before_.begin() + 3);
  for (const char* l : {"$ ./run < answers", "", " ... number of pages to process = 3",
                        "$ echo status=$?", "status=0", "$"})
    want.push_back(l);
  EXPECT_EQ(joined(after), joined(want));
}

// Standard input at its end from the start: the panel is up, the input
// prompt meets the end and the run ends. A pane narrower than 80 columns
// is no 80-column text screen: nothing is asked and the run reads its
// text from standard input, as with no terminal at all.
struct width_case {
  const char* name;
  int columns;
  int status;
  const char* message;
};

void PrintTo(const width_case& c, std::ostream* os) {
  *os << c.name;
}

class at_end_of_input : public terminal_session,
                        public ::testing::WithParamInterface<width_case> {};

TEST_P(at_end_of_input, the_width_decides_whether_anything_is_asked) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam().columns, 25));
  type("./run < /dev/null");
  const auto after = after_exit(GetParam().status);
  EXPECT_EQ(pane("#{alternate_on} #{cursor_flag}"), "0 1");
  std::vector<std::string> want(before_.begin(), before_.begin() + 3);
  for (const char* l : {"$ ./run < /dev/null", "", GetParam().message, "$ echo status=$?"})
    want.push_back(l);
  want.push_back("status=" + std::to_string(GetParam().status));
  want.push_back("$");
  EXPECT_EQ(joined(after), joined(want));
}

INSTANTIATE_TEST_SUITE_P(
    widths, at_end_of_input,
    ::testing::Values(width_case{"eighty_columns", 80, 1, " - No input filespec entered -"},
                      width_case{"seventy_nine_columns", 79, 0,
                                 " ... number of pages to process = 1"}),
    [](const ::testing::TestParamInfo<width_case>& info) { return std::string(info.param.name); });

}  // namespace
