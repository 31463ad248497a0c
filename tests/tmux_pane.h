// The built binary in a real terminal: a tmux pane of a private tmux
// server, driven with send-keys and read back with capture-pane, with a
// plain shell in a program folder of its own.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "program_folder.h"

namespace quireset::testing {

// The text as one word for sh, in single quotes.
inline std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// Runs a shell command and returns what it printed on standard output.
inline std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
    out.append(buffer, n);
  pclose(p);
  return out;
}

class tmux_pane : public program_folder {
 protected:
  void SetUp() override {
    unsetenv("TMUX");
    ASSERT_EQ(std::system("tmux -V >/dev/null 2>&1"), 0)
        << "these tests drive a tmux pane: apt-get install tmux";
    program_folder::SetUp();
  }
  void TearDown() override {
    end_shell();
    program_folder::TearDown();
  }

  // A command to the pane's tmux server; what it printed.
  std::string tmux(const std::string& arguments) {
    return output_of("tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null");
  }

  // A pane with a plain shell in a known environment, a UTF-8 locale and
  // tmux's own terminal description, in the folder; back once the shell's
  // prompt is on it. A pane started before is ended first. Each pane has a
  // server of its own: a server still going away after kill-server could
  // otherwise take the new session with it.
  void start_shell(int columns, int rows = 25) {
    end_shell();
    static int servers_started = 0;
    socket_ = "quireset-" + std::to_string(getpid()) + "-" + std::to_string(++servers_started);
    const std::string shell = "env -i PATH=/usr/bin:/bin HOME=" + dir_.string() +
                              " TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' sh";
    tmux("new-session -d -s q -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         " -c " + quoted(dir_.string()) + " " + quoted(shell));
    ASSERT_TRUE(wait_for([&] { return screen().rfind("$", 0) == 0; })) << screen();
  }

  // Ends the pane's server, if one was started.
  void end_shell() {
    if (!socket_.empty()) tmux("kill-server");
    socket_.clear();
  }

  // Types the text and Return.
  void type(const std::string& text) {
    if (!text.empty()) tmux("send-keys -t q -l " + quoted(text));
    tmux("send-keys -t q Enter");
  }

  std::string screen() { return tmux("capture-pane -p -t q"); }
  std::string screen_with_attributes() { return tmux("capture-pane -p -e -t q"); }

  // A value of the pane's, as a tmux format gives it.
  std::string pane(const std::string& format) {
    std::string v = tmux("display -p -t q " + quoted(format));
    while (!v.empty() && v.back() == '\n')
      v.pop_back();
    return v;
  }

  bool wait_for(const std::function<bool()>& done, int seconds = 15) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < give_up) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  // Waits until the text stands on the pane at least this often.
  bool shows(const std::string& text, int times = 1, int seconds = 15) {
    return wait_for(
        [&] {
          const std::string s = screen();
          int n = 0;
          for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1))
            ++n;
          return n >= times;
        },
        seconds);
  }

  std::string socket_;
};

}  // namespace quireset::testing
