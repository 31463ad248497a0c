// The built binary run in a fresh temporary folder of its own, with the
// folder's files at hand: for the tests that run the real program.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quireset::testing {

struct program_result {
  int status;       // exit status, or 128 + the signal that ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

// In a child of fork: makes the folder the working directory and becomes
// the built binary with these words; exit status 126 or 127 when it
// cannot.
[[noreturn]] inline void exec_program(const std::filesystem::path& dir,
                                      const std::vector<std::string>& words) {
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  std::vector<char*> argv{const_cast<char*>(QUIRESET_BINARY)};
  for (const std::string& w : words)
    argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  ::execv(QUIRESET_BINARY, argv.data());
  ::_exit(127);
}

// Waits for the child to end: its exit status, or 128 + the signal that
// ended it.
inline int status_of_child(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Appends what the descriptor gives to its end.
inline void read_to_end(int fd, std::string& into) {
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    into.append(buffer, static_cast<size_t>(n));
}

// A standard stream as a shell sets it up: a file of the folder opened with
// these flags ("< name" is O_RDONLY, "1<> name" O_RDWR, "> name" O_WRONLY |
// O_CREAT | O_TRUNC), or a pipe when no file is named.
struct redirect {
  std::string file;
  int flags = 0;
};

class program_folder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quireset-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::symlink_status(path(name)));
  }

  // Every file in the folder by name, with its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      all[name] = get(name);
    }
    return all;
  }

  // Runs the binary in the folder with these words and this standard input.
  program_result run(const std::vector<std::string>& words, const std::string& input = "") const {
    return run_redirected(words, {}, {}, input);
  }

  // The same run with standard error thrown away (2>/dev/null): what a hint
  // on standard error may not change, it must leave as this run leaves it.
  program_result run_discarding_errors(const std::vector<std::string>& words,
                                       const std::string& input = "") const {
    return run_redirected(words, {}, {}, input, false);
  }

  // The same with standard input and output set up as asked: a file of the
  // folder opened with its flags, or a pipe (input given to it, output
  // collected from it) where no file is named. Standard error goes to a
  // file of the folder where `err` names one (nothing is collected then).
  program_result run_redirected(const std::vector<std::string>& words, const redirect& in,
                                const redirect& out, const std::string& input = "",
                                bool keep_errors = true, const redirect& err = {}) const {
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) return {-1, "pipe", ""};
    const int error_fd = keep_errors ? error_file() : ::open("/dev/null", O_RDWR);
    if (error_fd < 0) return {-1, "mkstemp", ""};
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(error_fd, STDERR_FILENO);
      ::close(error_fd);
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      if (!err.file.empty()) {
        const int err_fd = ::open(err.file.c_str(), err.flags, 0666);
        if (err_fd < 0) ::_exit(125);
        ::dup2(err_fd, STDERR_FILENO);
        ::close(err_fd);
      }
      const int in_fd = in.file.empty() ? in_pipe[0] : ::open(in.file.c_str(), in.flags);
      const int out_fd = out.file.empty() ? out_pipe[1] : ::open(out.file.c_str(), out.flags, 0666);
      if (in_fd < 0 || out_fd < 0) ::_exit(125);
      ::dup2(in_fd, STDIN_FILENO);
      ::dup2(out_fd, STDOUT_FILENO);
      for (const int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], in_fd, out_fd}) {
        if (fd > STDOUT_FILENO) ::close(fd);
      }
      exec_program(dir_, words);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    // Small inputs only: they fit in the pipe, so writing first cannot block.
    if (!input.empty() && ::write(in_pipe[1], input.data(), input.size()) < 0) {
      ::close(in_pipe[1]);
      ::close(out_pipe[0]);
      ::close(error_fd);
      ::waitpid(child, nullptr, 0);
      return {-1, "write", ""};
    }
    ::close(in_pipe[1]);
    std::string out_text;
    read_to_end(out_pipe[0], out_text);
    ::close(out_pipe[0]);
    const int status = status_of_child(child);
    return {status, out_text, read_error_file(error_fd)};
  }

  // Standard error of a run goes to an unnamed file outside the folder, read
  // after the end: -1 when it cannot be made.
  int error_file() const {
    std::string name = dir_.string() + ".err-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
  }
  // What the run wrote there; closes the file.
  static std::string read_error_file(int fd) {
    std::string err;
    ::lseek(fd, 0, SEEK_SET);
    read_to_end(fd, err);
    ::close(fd);
    return err;
  }

  std::filesystem::path dir_;
};

// The built binary held at a point of its run: its standard output a pipe
// filled until it takes only `room` more bytes, so that the run stops at
// the first console text that does not fit (with no room, the page count
// after the first pass; with room for the page count, the notes after the
// outputs are open) until the test reads or ends it.
class held_runs : public program_folder {
 protected:
  // A run still held when a check failed is ended, not left waiting.
  void TearDown() override {
    if (child_ > 0 && ::waitpid(child_, nullptr, WNOHANG) == 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    program_folder::TearDown();
  }

  // Standard error to errors when it is given (a terminal, say), else to a
  // file read at the end.
  void start_held(const std::vector<std::string>& words, size_t room = 0, int errors = -1) {
    filled_ = 0;
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::fcntl(p[1], F_SETFL, O_NONBLOCK);
    const size_t capacity = static_cast<size_t>(::fcntl(p[1], F_GETPIPE_SZ));
    const std::string block(4096, '#');
    while (filled_ + room < capacity) {
      const size_t n = std::min(block.size(), capacity - room - filled_);
      const ssize_t w = ::write(p[1], block.data(), n);
      if (w <= 0) break;
      filled_ += static_cast<size_t>(w);
    }
    ::fcntl(p[1], F_SETFL, 0);
    error_fd_ = error_file();
    ASSERT_GE(error_fd_, 0);
    child_ = ::fork();
    if (child_ == 0) {
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
      ::dup2(p[1], STDOUT_FILENO);
      ::dup2(errors >= 0 ? errors : error_fd_, STDERR_FILENO);
      exec_program(dir_, words);
    }
    ::close(p[1]);
    out_fd_ = p[0];
  }

  // Waits until the child sleeps in a kernel function of this name (its
  // wchan: pipe_write, anon_pipe_write on newer kernels).
  bool waits_in(const char* where) const {
    const std::string path = "/proc/" + std::to_string(child_) + "/wchan";
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(path);
      std::string now;
      std::getline(in, now);
      if (now.find(where) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Waits until the child sleeps writing to the full pipe.
  bool held() const { return waits_in("pipe_write"); }

  // Lets the child go on and end: what it wrote to standard output after
  // the filling, and standard error.
  program_result finish() {
    std::string out;
    read_to_end(out_fd_, out);
    ::close(out_fd_);
    out_fd_ = -1;
    const int status = status_of_child(child_);
    child_ = -1;
    return {status, out.substr(std::min(filled_, out.size())), read_error_file(error_fd_)};
  }

  void end_with(int signal_number) const { ::kill(child_, signal_number); }

  pid_t child_ = -1;
  int out_fd_ = -1;
  int error_fd_ = -1;
  size_t filled_ = 0;
};

}  // namespace quireset::testing
