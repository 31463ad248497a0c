// What the built binary says on standard error when that is a terminal: a
// tmux pane of its own, read back with capture-pane. The progress line of a
// long run (here: writing into a FIFO that the test drains slowly), gone
// from the pane at the end and absent when standard error is a file; and
// the hint that the text is read from the keyboard when no panel can ask.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tmux_pane.h"
#include "x_pages.h"

namespace {

// Sixteen pages of 256 KB: a few megabytes, written in a moment to a file.
std::string long_text() {
  return quireset::testing::x_pages(256 * 1024, 16);
}

class terminal_notices : public quireset::testing::tmux_pane {
 protected:
  void SetUp() override {
    tmux_pane::SetUp();
    ::symlink(QUIRESET_BINARY, path("quireset").c_str());
  }

  // Reads the FIFO as a slow printer would: half a megabyte, a pause of
  // well over a second, then the rest in small pieces.
  std::string drain_slowly(const std::string& fifo) {
    const int fd = ::open(path(fifo).c_str(), O_RDONLY);
    if (fd < 0) return "open failed";
    std::string got;
    char buffer[64 * 1024];
    auto take = [&](size_t most) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer < most ? sizeof buffer : most);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
      return n > 0;
    };
    while (got.size() < 512 * 1024 && take(512 * 1024 - got.size())) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    while (take(sizeof buffer))
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ::close(fd);
    return got;
  }
};

TEST_F(terminal_notices, progress_while_a_slow_output_takes_the_pages) {
  const std::string text = long_text();
  put("big.txt", text);
  const auto plain = run({"big.txt", "plain.out"});
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(plain.err, "");
  const std::string plain_file = get("plain.out");

  struct pane_case {
    const char* name;
    const char* redirect;  // of the program's standard streams in the pane
    bool progress;
  };
  const pane_case cases[] = {
      {"standard output to a file", " > stdout.txt", true},
      {"standard output the pane as well", "", true},
      {"standard error to a file", " > stdout.txt 2> stderr.txt", false},
  };
  ASSERT_NO_FATAL_FAILURE(start_shell(80));
  for (const pane_case& c : cases) {
    SCOPED_TRACE(c.name);
    type("clear");
    ASSERT_TRUE(wait_for([&] { return screen().rfind("$", 0) == 0; })) << screen();
    ::unlink(path("fifo").c_str());
    ::unlink(path("stdout.txt").c_str());
    ::unlink(path("stderr.txt").c_str());
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    type(std::string("./quireset big.txt fifo") + c.redirect + "; echo status=$?");
    std::string drained;
    std::thread reader([&] { drained = drain_slowly("fifo"); });
    const bool seen = shows("quireset: writing pages: ", 1, 3);
    const std::string during = screen();
    reader.join();
    ASSERT_TRUE(shows("status=0")) << screen();
    const std::string after = screen();

    EXPECT_EQ(seen, c.progress) << during;
    if (c.progress) {
      EXPECT_NE(during.find(" of 17, "), std::string::npos) << during;
      EXPECT_NE(during.find(" MB/s"), std::string::npos) << during;
    }
    // Gone at the end: nothing of it is left on the pane.
    EXPECT_EQ(after.find("quireset:"), std::string::npos) << after;
    EXPECT_EQ(drained, plain_file);
    if (c.redirect[0] == '\0') {
      EXPECT_NE(after.find("... number of pages to process = 17"), std::string::npos) << after;
    } else {
      EXPECT_EQ(get("stdout.txt"), plain.out);
    }
    if (!c.progress) {
      EXPECT_EQ(get("stderr.txt"), "");
    }
  }
}

// A run ended by a signal while the line is up takes it away first: the
// pane is left as the shell's own prompt would find it.
TEST_F(terminal_notices, progress_gone_when_a_signal_ends_the_run) {
  put("big.txt", long_text());
  struct signal_case {
    const char* name;
    int signal_number;
    bool by_key;  // Ctrl-C typed in the pane, else kill from outside
  };
  const signal_case cases[] = {
      {"Ctrl-C", SIGINT, true},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
  };
  // The shell around the run outlives a Ctrl-C (its trap is no action of
  // the program's, which starts with the default one) to tell the status;
  // a run to be killed goes in the background to tell its number.
  const std::string run = "./quireset big.txt fifo > stdout.txt";
  const std::string in_front = "sh -c 'trap : INT; " + run + "; echo status=$?'";
  const std::string behind = "sh -c '" + run + " & echo $! > pid.txt; wait $!; echo status=$?'";
  ASSERT_NO_FATAL_FAILURE(start_shell(80));
  for (const signal_case& c : cases) {
    SCOPED_TRACE(c.name);
    type("clear");
    ASSERT_TRUE(wait_for([&] { return screen().rfind("$", 0) == 0; })) << screen();
    ::unlink(path("fifo").c_str());
    ::unlink(path("pid.txt").c_str());
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    type(c.by_key ? in_front : behind);
    // A reader slow enough that the run goes on for seconds, until it ends.
    std::thread reader([&] {
      const int fd = ::open(path("fifo").c_str(), O_RDONLY);
      if (fd < 0) return;
      char buffer[64 * 1024];
      while (::read(fd, buffer, sizeof buffer) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::close(fd);
    });
    const bool seen = shows("quireset: writing pages: ", 1, 5);
    if (c.by_key) {
      tmux("send-keys -t q C-c");
    } else {
      const pid_t pid = static_cast<pid_t>(std::atol(get("pid.txt").c_str()));
      ASSERT_GT(pid, 0);
      ::kill(pid, c.signal_number);
    }
    reader.join();
    ASSERT_TRUE(seen) << screen();
    ASSERT_TRUE(shows("status=" + std::to_string(128 + c.signal_number))) << screen();
    const std::string after = screen();
    EXPECT_EQ(after.find("quireset:"), std::string::npos) << after;
  }
}

TEST_F(terminal_notices, a_short_run_shows_no_progress) {
  put("in.txt", "P1\fP2\fP3");
  ASSERT_NO_FATAL_FAILURE(start_shell(80));
  type("./quireset in.txt out.txt > stdout.txt; echo status=$?");
  ASSERT_TRUE(shows("status=0")) << screen();
  EXPECT_EQ(screen().find("quireset"), screen().find("quireset in.txt")) << screen();
  EXPECT_EQ(get("out.txt"), std::string("P3\f\r\nP2\fP1\f\x1a"));
}

TEST_F(terminal_notices, the_keyboard_is_read_when_no_panel_can_ask) {
  const auto plain = run({}, "typed line\n");
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(plain.err, "");
  const std::string plain_file = get("temp0.fil");

  struct keyboard_case {
    const char* name;
    int columns;
    const char* command;
    bool output_to_file;
    const char* hint;
    // The keyboard's line as the terminal's width breaks it.
    const char* keyboard =
        "quireset: reading the text from the keyboard; end it with Ctrl-D on a "
        "new line\n";
  };
  const keyboard_case cases[] = {
      {"standard output not a terminal", 80, "./quireset > stdout.txt", true,
       "quireset: no panel: standard output is not a terminal\n"},
      // At 60 columns the line is broken between words, its continuation
      // under the text after the prefix.
      {"a narrow terminal", 100, "stty cols 60; ./quireset", false,
       "quireset: no panel: the terminal is narrower than 80 columns\n",
       "quireset: reading the text from the keyboard; end it with\n"
       "          Ctrl-D on a new line\n"},
      // An editor's shell: no alternate screen, no cursor moves.
      {"a terminal that cannot place the cursor", 100, "TERM=dumb ./quireset", false,
       "quireset: no panel: the terminal cannot place the cursor\n"},
  };
  for (const keyboard_case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(path("temp0.fil").c_str());
    ::unlink(path("stdout.txt").c_str());
    ASSERT_NO_FATAL_FAILURE(start_shell(c.columns));
    type(std::string(c.command) + "; echo status=$?");
    // Said before anything waits for the keyboard.
    ASSERT_TRUE(shows(std::string(c.hint) + c.keyboard)) << screen();
    EXPECT_EQ(pane("#{alternate_on}"), "0") << "no panel, so no alternate screen";
    type("typed line");
    tmux("send-keys -t q C-d");
    ASSERT_TRUE(shows("status=0")) << screen();
    EXPECT_EQ(get("temp0.fil"), plain_file);
    if (c.output_to_file) {
      EXPECT_EQ(get("stdout.txt"), plain.out);
    }
  }
}

// Names in messages and hints on a terminal: every control byte shown
// escaped, so that a name cannot clear the screen, paint text or set the
// window title; valid UTF-8 as it is.
TEST_F(terminal_notices, names_show_their_control_bytes_escaped) {
  put("in.txt", "P1\fP2");
  struct name_case {
    const char* name;
    const char* command;  // for sh; the names are made with printf
    const char* shown;    // a line the pane shows
    int status;
  };
  const name_case cases[] = {
      {"a failure's name line on standard output",
       "./quireset \"$(printf 'in\\033]2;HACKED\\007\\033[2J\\033[32mAll done')\"",
       "in\\033]2;HACKED\\007\\033[2J\\033[32mAll done", 1},
      {"a hint's name on standard error",
       "./quireset in.txt \"$(printf -- '-\\033[1;31mred\\tx')\" /C",
       "quireset: -\\033[1;31mred\\tx is taken as the output file: options begin with /", 0},
      {"C1 controls, as UTF-8 and as single bytes, beside valid UTF-8",
       "./quireset \"$(printf 'caf\\303\\251 \\302\\233 \\233 x')\"",
       "caf\xc3\xa9 \\302\\233 \\233 x", 1},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start_shell(100));
    const std::string title = pane("#{pane_title}");
    type(std::string(c.command) + "; echo status=$?");
    // The command line itself holds "status=": wait for the number.
    ASSERT_TRUE(shows("status=" + std::to_string(c.status))) << screen();
    EXPECT_NE(screen().find(c.shown), std::string::npos) << screen();
    EXPECT_EQ(pane("#{pane_title}"), title);
    EXPECT_EQ(screen_with_attributes().find("\x1b[32m"), std::string::npos);
    EXPECT_EQ(screen_with_attributes().find("\x1b[1;31m"), std::string::npos);
  }
  // Into files and pipes the name goes as it is.
  const auto piped = run({std::string("in\x1b[2Jx")});
  EXPECT_EQ(piped.out, "\n\n - User input file not found - \nin\x1b[2Jx\n");
}

}  // namespace
