// What the tests that print through a print server of their own share:
// a private cupsd whose configuration, spool, state and logs live in a
// temporary folder, reached through a socket in that folder, with queues
// whose device is a file there (the fixture printing); the built binary run
// on a terminal of its own or in a tmux pane; and the fixture pdf_printing
// for queues that keep the PDF their printer gets. Nothing of the machine's
// own print setup is read or changed.
#pragma once

#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "booklet_pages.h"
#include "pdf_maker.h"
#include "tmux_pane.h"

extern char** environ;

namespace print_server_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string EOT(1, '\x1a');
const std::string not_created = "\n\n - User output file not created -\n";
const std::string write_failed = "\n\n - Error writing to user output file - \n";

inline std::string page_count_line(int n) {
  return "\n ... number of pages to process = " + std::to_string(n) + "\n";
}

// Lines "line 1", "line 2", ... to the count, each with this end.
inline std::string numbered_lines(int count, const std::string& end = "\n") {
  std::string lines;
  for (int l = 1; l <= count; ++l)
    lines += "line " + std::to_string(l) + end;
  return lines;
}

// The full path of a program on PATH or in the usual system folders, or ""
// (root's PATH has the sbin folders, other users' may not).
inline std::string find_program(const std::string& name) {
  std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/usr/bin:/sbin:/bin";
  std::stringstream ss(dirs);
  for (std::string dir; std::getline(ss, dir, ':');) {
    if (dir.empty()) continue;
    const std::string path = dir + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct outcome {
  int status;  // the exit status, or -1 when the program did not exit
  std::string out;
};

// Runs a program with no standard input, in a folder, with the environment
// of the tests minus every print setting, plus `extra` (NAME=value). Its
// standard output is returned; standard error goes to `errors`.
inline std::vector<std::string> program_env(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool drop = false;
    for (const char* name : {"CUPS_", "LPDEST=", "PRINTER=", "HOME=", "LANG=", "LC_"})
      drop = drop || entry.rfind(name, 0) == 0;
    if (!drop) env.push_back(entry);
  }
  env.push_back("LC_ALL=C");
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// A program's words and environment as execve takes them. Everything the
// child needs is made before the fork: a test may have a thread running,
// and the child must not allocate.
class exec_lists {
 public:
  exec_lists(const std::vector<std::string>& words, const std::vector<std::string>& env)
      : words_(words), env_(env) {
    for (const std::string& w : words_)
      args.push_back(const_cast<char*>(w.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env_)
      envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  exec_lists(const exec_lists&) = delete;
  exec_lists& operator=(const exec_lists&) = delete;

  std::vector<char*> args;
  std::vector<char*> envp;

 private:
  const std::vector<std::string> words_;
  const std::vector<std::string> env_;
};

// A program run to its end in folder: standard input /dev/null, standard
// output read from a pipe, standard error appended to errors; no
// controlling terminal, so nothing to ask on. With a uid other than 0 it
// runs as that user (and the group of the same number).
inline outcome run_program(const std::vector<std::string>& argv, const fs::path& folder,
                           const std::vector<std::string>& extra, const fs::path& errors,
                           uid_t uid = 0) {
  const exec_lists lists(argv, program_env(extra));

  int out_pipe[2];
  if (::pipe(out_pipe) != 0) return {-1, ""};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    ::dup2(null_in, 0);
    ::dup2(out_pipe[1], 1);
    if (err >= 0) ::dup2(err, 2);
    ::close(out_pipe[0]);
    if (::chdir(folder.c_str()) != 0 || (uid != 0 && ::setgid(uid) != 0) ||
        (uid != 0 && ::setuid(uid) != 0))
      ::_exit(127);
    ::execve(lists.args[0], lists.args.data(), lists.envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, size_t(n));
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The program in a pseudo-terminal of the test's own, which is its
// controlling terminal, its standard input and its standard error; its
// standard output is a pipe of its own, or the terminal as well.
class terminal_run {
 public:
  terminal_run(const std::vector<std::string>& argv, const fs::path& folder,
               const std::vector<std::string>& extra, bool output_on_terminal = false,
               const std::string& input_file = "", const std::string& error_file = "") {
    const exec_lists lists(argv, program_env(extra));

    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string slave_name = ::ptsname(master_);
    winsize size{};
    size.ws_row = 25;
    // Wide, so that the lines looked for are not broken at the terminal's
    // width (the wrapping has tests of its own).
    size.ws_col = 250;
    int out_pipe[2];
    if (::pipe(out_pipe) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int slave = ::open(slave_name.c_str(), O_RDWR);  // the controlling terminal now
      ::ioctl(slave, TIOCSWINSZ, &size);
      ::dup2(input_file.empty() ? slave : ::open(input_file.c_str(), O_RDONLY), 0);
      ::dup2(output_on_terminal ? slave : out_pipe[1], 1);
      ::dup2(error_file.empty() ? slave
                                : ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
             2);
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      ::execve(lists.args[0], lists.args.data(), lists.envp.data());
      ::_exit(127);
    }
    ::close(out_pipe[1]);
    out_ = out_pipe[0];
  }
  ~terminal_run() {
    if (pid_ > 0 && status_ == -2) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (out_ >= 0) ::close(out_);
  }
  bool started() const { return pid_ > 0; }
  void send_signal(int signal) const { ::kill(pid_, signal); }
  // Whether the terminal reads whole lines with echo, as a shell leaves it.
  bool in_line_mode() const {
    termios t{};
    return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0 &&
           (t.c_lflag & ISIG) != 0;
  }

  // Reads what the terminal shows until it holds the text; false after the
  // timeout.
  bool wait_for(const std::string& text, std::chrono::seconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (shown_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      shown_.append(buffer, size_t(n));
    }
    return true;
  }
  void type(const std::string& keys) {
    if (::write(master_, keys.data(), keys.size()) != ssize_t(keys.size())) ADD_FAILURE();
  }
  // Closes the terminal, as a window that is shut or a link that drops.
  void hang_up() {
    ::close(master_);
    master_ = -1;
  }
  // Waits for the program to end: its exit status (-1 when a signal ended
  // it), with the rest of what it showed and its standard output.
  int finish() {
    std::thread drain([this] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;)
        out_text_.append(buffer, size_t(n));
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      pollfd p{master_, POLLIN, 0};
      if (master_ < 0) {
        std::this_thread::sleep_for(20ms);
      } else if (::poll(&p, 1, 20) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) shown_.append(buffer, size_t(n));
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
    }
    // What it wrote just before it ended.
    for (pollfd p{master_, POLLIN, 0}; ::poll(&p, 1, 50) > 0;) {
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      shown_.append(buffer, size_t(n));
    }
    drain.join();
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  const std::string& shown() const { return shown_; }
  const std::string& out() const { return out_text_; }

 private:
  int master_ = -1;
  int out_ = -1;
  pid_t pid_ = -1;
  int status_ = -2;
  std::string shown_;
  std::string out_text_;
};

// What a terminal showed, with the lines quireset broke at its width
// joined again: a break is a line end and the prefix's width of blanks, in
// place of one blank.
inline std::string unbroken(const std::string& shown) {
  return std::regex_replace(shown, std::regex("\r?\n {10}"), " ");
}

// A port on the loopback address that nothing listens on just now.
inline int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

inline bool socket_answers(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The lines of a PPD whose printer prints both sides itself, flipped on
// the long or the short edge.
constexpr char duplex_ppd_lines[] =
    "*OpenUI *Duplex/2-Sided Printing: PickOne\n"
    "*OrderDependency: 10 AnySetup *Duplex\n"
    "*DefaultDuplex: None\n"
    "*Duplex None/Off: \"<</Duplex false>>setpagedevice\"\n"
    "*Duplex DuplexNoTumble/Long Edge: \"<</Duplex true>>setpagedevice\"\n"
    "*Duplex DuplexTumble/Short Edge: \"<</Duplex true>>setpagedevice\"\n"
    "*CloseUI: *Duplex\n";

// A PPD of the tests' own: no options to speak of, and one filter line that
// says what the queue turns a job into before the device gets it.
inline std::string minimal_ppd(const std::string& filter_line) {
  return "*PPD-Adobe: \"4.3\"\n"
         "*FormatVersion: \"4.3\"\n"
         "*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n"
         "*PCFileName: \"QTEST.PPD\"\n"
         "*Manufacturer: \"Test\"\n"
         "*Product: \"(Test Queue)\"\n"
         "*ModelName: \"Test Queue\"\n"
         "*ShortNickName: \"Test Queue\"\n"
         "*NickName: \"Test Queue\"\n"
         "*PSVersion: \"(3010.000) 0\"\n"
         "*LanguageLevel: \"3\"\n"
         "*ColorDevice: False\n"
         "*DefaultColorSpace: Gray\n"
         "*FileSystem: False\n"
         "*Throughput: \"1\"\n"
         "*cupsVersion: 2.4\n"
         "*cupsFilter2: \"" +
         filter_line +
         "\"\n"
         "*OpenUI *PageSize/Media Size: PickOne\n"
         "*OrderDependency: 10 AnySetup *PageSize\n"
         "*DefaultPageSize: Letter\n"
         "*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
         "*CloseUI: *PageSize\n"
         "*DefaultPageRegion: Letter\n"
         "*PageRegion Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
         "*DefaultImageableArea: Letter\n"
         "*ImageableArea Letter: \"18 36 594 756\"\n"
         "*DefaultPaperDimension: Letter\n"
         "*PaperDimension Letter: \"612 792\"\n";
}

// Text through unchanged: gziptoany copies what is not compressed. A queue
// with no real filter at all would mark its jobs done and write nothing.
const char* const pass_through = "text/plain text/plain 0 gziptoany";
// Text set into pages by the print system's text filter, then stored as is.
const char* const text_to_pdf = "application/pdf application/pdf 0 gziptoany";
// The same, after the server's own page handling (which puts the pages in
// the order the printer stacks them): the PDF the printer would get.
const char* const printed_pdf = "application/vnd.cups-pdf application/pdf 0 -";

struct job_info {
  int id;
  std::string queue;
  std::string title;
  std::string format;
  ipp_jstate_t state;
};

inline const job_info& newest(const std::vector<job_info>& jobs) {
  return *std::max_element(jobs.begin(), jobs.end(),
                           [](const job_info& a, const job_info& b) { return a.id < b.id; });
}

// The job numbers quireset names on standard error: side A's and side B's.
inline std::pair<int, int> side_jobs(const std::string& said) {
  std::smatch m;
  const std::regex re("side A went to printer [^ ]+ as job ([0-9]+); side B is job ([0-9]+)");
  if (!std::regex_search(said, m, re)) return {0, 0};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

// The type quireset says it chose for a printer, as switches: none when it
// said nothing of it.
inline std::vector<std::string> type_chosen(const std::string& said) {
  std::smatch m;
  if (!std::regex_search(said, m, std::regex("printing for (/[CN])( /F)?[:,]"))) return {};
  std::vector<std::string> type = {m[1]};
  if (m[2].matched) type.push_back("/F");
  return type;
}

// The folder holds no file whose name a printer name would give.
inline ::testing::AssertionResult no_printer_files(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(':') != std::string::npos)
      return ::testing::AssertionFailure() << "found " << name;
  }
  return ::testing::AssertionSuccess();
}

class printing : public ::testing::Test {
 protected:
  void SetUp() override {
    cupsd_ = find_program("cupsd");
    if (cupsd_.empty()) GTEST_SKIP() << "skipped: no print server (cupsd is not installed)";
    char tmpl[] = "/tmp/quireset-print-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The server's filters run as lp and must reach the spool inside.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    for (const char* sub : {"conf", "spool", "spool/tmp", "state", "cache", "log", "home", "work"})
      fs::create_directories(dir_ / sub);
    socket_ = dir_ / "cups.sock";
  }

  void TearDown() override {
    stop_server();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Writes the configuration, checks it with cupsd -t and starts the server
  // in the foreground as a child; returns once its socket answers. `extra`
  // lines go into cupsd.conf, `files_extra` lines into cups-files.conf.
  void start_server(const std::string& extra = "", const std::string& files_extra = "") {
    const fs::path conf = dir_ / "conf";
    write_file(conf / "cupsd.conf", "Listen 127.0.0.1:" + std::to_string(free_port()) +
                                        "\n"
                                        "Listen " +
                                        socket_.string() +
                                        "\n"
                                        "Browsing Off\n"
                                        "WebInterface No\n"
                                        "LogLevel debug\n" +
                                        extra +
                                        "<Location />\n"
                                        "  Order allow,deny\n"
                                        "  Allow all\n"
                                        "</Location>\n"
                                        "<Policy default>\n"
                                        "  <Limit All>\n"
                                        "    Order deny,allow\n"
                                        "  </Limit>\n"
                                        "</Policy>\n");
    const fs::path log = dir_ / "log";
    write_file(conf / "cups-files.conf",
               "ServerRoot " + conf.string() + "\nStateDir " + (dir_ / "state").string() +
                   "\nCacheDir " + (dir_ / "cache").string() + "\nRequestRoot " +
                   (dir_ / "spool").string() + "\nTempDir " + (dir_ / "spool/tmp").string() +
                   "\nAccessLog " + (log / "access_log").string() + "\nErrorLog " +
                   (log / "error_log").string() + "\nPageLog " + (log / "page_log").string() +
                   "\nFileDevice Yes\nUser lp\nGroup lp\n"
                   "SystemGroup root\n" +
                   files_extra);
    const std::vector<std::string> args = {cupsd_, "-c", (conf / "cupsd.conf").string(), "-s",
                                           (conf / "cups-files.conf").string()};
    std::vector<std::string> check = args;
    check.insert(check.begin() + 1, "-t");
    ASSERT_EQ(run_program(check, dir_, {}, log / "check").status, 0) << read_file(log / "check");

    std::vector<std::string> fg = args;
    fg.insert(fg.begin() + 1, "-f");
    const exec_lists lists(fg, {});
    const std::string out_path = (log / "cupsd.out").string();
    server_pid_ = ::fork();
    if (server_pid_ == 0) {
      const int null_fd = ::open("/dev/null", O_RDWR);
      const int err = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(null_fd, 0);
      ::dup2(err, 1);
      ::dup2(err, 2);
      ::execv(lists.args[0], lists.args.data());
      ::_exit(127);
    }
    ASSERT_GT(server_pid_, 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!socket_answers(socket_)) {
      int status = 0;
      ASSERT_EQ(::waitpid(server_pid_, &status, WNOHANG), 0)
          << "cupsd ended at start: " << read_file(log / "cupsd.out")
          << read_file(log / "error_log");
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "cupsd does not answer";
      std::this_thread::sleep_for(20ms);
    }
  }

  void stop_server() {
    if (server_pid_ <= 0) return;
    ::kill(server_pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (::waitpid(server_pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(server_pid_, SIGKILL);
        ::waitpid(server_pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    server_pid_ = 0;
  }

  // The environment that points a client at the private server only.
  std::vector<std::string> client_env(const std::vector<std::string>& more = {}) {
    std::vector<std::string> env = {"CUPS_SERVER=" + socket_.string(),
                                    "CUPS_SERVERROOT=" + (dir_ / "conf").string(),
                                    "HOME=" + (dir_ / "home").string()};
    // A setting of the case's own replaces the usual one.
    for (const std::string& m : more) {
      const std::string name = m.substr(0, m.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      env.push_back(m);
    }
    return env;
  }

  // Runs one of the print system's own commands against the private server.
  void admin(std::vector<std::string> words) {
    const std::string path = find_program(words[0]);
    ASSERT_FALSE(path.empty()) << words[0] << " is not installed";
    words[0] = path;
    const outcome r = run_program(words, dir_, client_env(), dir_ / "log/admin");
    ASSERT_EQ(r.status, 0) << words[0] << ": " << read_file(dir_ / "log/admin");
  }

  // A queue whose device is the file NAME.out in the temporary folder; the
  // driver's description has the extra lines at its end.
  void add_queue(const std::string& name, const char* filter_line,
                 const std::string& ppd_lines = "") {
    const fs::path ppd = dir_ / (name + ".ppd");
    write_file(ppd, minimal_ppd(filter_line) + ppd_lines);
    admin({"lpadmin", "-p", name, "-E", "-v", "file://" + device_file(name).string(), "-P",
           ppd.string()});
  }

  fs::path device_file(const std::string& queue) { return dir_ / (queue + ".out"); }

  // Runs quireset in the work folder with the words, pointed at the server.
  outcome quireset(const std::vector<std::string>& words, const std::vector<std::string>& env = {},
                   const char* binary = QUIRESET_BINARY) {
    fs::remove(dir_ / "log/quireset.err");
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), words.begin(), words.end());
    return run_program(argv, dir_ / "work", client_env(env), dir_ / "log/quireset.err");
  }

  // The same in a terminal of the test's own.
  std::unique_ptr<terminal_run> quireset_on_terminal(const std::vector<std::string>& words,
                                                     const std::vector<std::string>& env = {},
                                                     bool output_on_terminal = false,
                                                     const std::string& input_file = "",
                                                     const std::string& error_file = "") {
    std::vector<std::string> argv = {QUIRESET_BINARY};
    argv.insert(argv.end(), words.begin(), words.end());
    return std::make_unique<terminal_run>(argv, dir_ / "work", client_env(env), output_on_terminal,
                                          input_file, error_file);
  }

  void put(const std::string& name, const std::string& bytes) {
    write_file(dir_ / "work" / name, bytes);
  }

  // A job of another user's program, with the title as it gave it: its id,
  // 0 when not made.
  int send_job(const std::string& queue, const std::string& title, const std::string& text) {
    http_t* http = httpConnect2(socket_.c_str(), ippPort(), nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
    if (http == nullptr) return 0;
    const int id = cupsCreateJob(http, queue.c_str(), title.c_str(), 0, nullptr);
    bool sent = id > 0 &&
                cupsStartDocument(http, queue.c_str(), id, "other", CUPS_FORMAT_TEXT, 1) ==
                    HTTP_STATUS_CONTINUE &&
                cupsWriteRequestData(http, text.data(), text.size()) == HTTP_STATUS_CONTINUE;
    sent = cupsFinishDocument(http, queue.c_str()) == IPP_STATUS_OK && sent;
    httpClose(http);
    return sent ? id : 0;
  }

  // Every job the server knows on the queue ("": on any), finished or not.
  std::vector<job_info> jobs(const std::string& queue) {
    std::vector<job_info> found;
    http_t* http = httpConnect2(socket_.c_str(), ippPort(), nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
    if (http == nullptr) return found;
    cups_job_t* list = nullptr;
    const int n =
        cupsGetJobs2(http, &list, queue.empty() ? nullptr : queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < n; ++i)
      found.push_back({list[i].id, list[i].dest != nullptr ? list[i].dest : "",
                       list[i].title != nullptr ? list[i].title : "",
                       list[i].format != nullptr ? list[i].format : "", list[i].state});
    cupsFreeJobs(n, list);
    httpClose(http);
    return found;
  }

  // Waits until the queue holds `count` jobs and all of them have ended,
  // then returns them. The device file is complete only then.
  std::vector<job_info> ended_jobs(const std::string& queue, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      std::vector<job_info> now = jobs(queue);
      bool ended = now.size() == count;
      for (const job_info& j : now)
        ended = ended && j.state >= IPP_JSTATE_CANCELED;
      if (ended || std::chrono::steady_clock::now() > deadline) return now;
      std::this_thread::sleep_for(50ms);
    }
  }

  // The job with this id, as the server knows it now (id 0 when it does
  // not).
  job_info job(int id) {
    for (const job_info& j : jobs(""))
      if (j.id == id) return j;
    return {0, "", "", "", IPP_JSTATE_PENDING};
  }

  // One attribute of a job as the server keeps it, as text; "" when it
  // has none.
  std::string job_attribute(int id, const char* name) {
    http_t* http = httpConnect2(socket_.c_str(), ippPort(), nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
    if (http == nullptr) return "";
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ipp_t* answer = cupsDoRequest(http, request, "/jobs/");
    std::string value;
    if (ipp_attribute_t* a = ippFindAttribute(answer, name, IPP_TAG_ZERO)) {
      char text[256];
      ippAttributeString(a, text, sizeof text);
      value = text;
    }
    ippDelete(answer);
    httpClose(http);
    return value;
  }

  // Waits until the job has ended; returns its last state.
  ipp_jstate_t ended_state(int id) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      const job_info j = job(id);
      if (j.state >= IPP_JSTATE_CANCELED || std::chrono::steady_clock::now() > deadline)
        return j.state;
      std::this_thread::sleep_for(50ms);
    }
  }

  // The server started with the queue cap, for a printer that stacks face
  // up, and in.txt of three pages in the work folder; what side B of it
  // holds, as a two-sided run to files for that printer (/N) writes it (the
  // files are removed again).
  void three_pages_on_cap(std::string& side_b) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    ASSERT_NO_FATAL_FAILURE(add_queue("cap", pass_through, "*DefaultOutputOrder: Reverse\n"));
    put("in.txt", "P1\fP2\fP3");
    ASSERT_EQ(quireset({"in.txt", "out", "/B", "/N"}).status, 0);
    side_b = read_file(dir_ / "work/out.B");
    fs::remove(dir_ / "work/out.A");
    fs::remove(dir_ / "work/out.B");
  }

  // At the question on the terminal side B waits held, and Enter prints
  // it with the bytes of side_b; side A's job number is left in side_a.
  void enter_prints_side_b(terminal_run& run, const std::string& side_b, int& side_a) {
    ASSERT_TRUE(run.wait_for("Press Enter to print side B")) << run.shown();
    const auto [a, b] = side_jobs(run.shown());
    side_a = a;
    ASSERT_GT(b, 0) << run.shown();
    EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
    run.type("\r");
    EXPECT_EQ(run.finish(), 0) << run.shown();
    EXPECT_EQ(ended_state(b), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(read_file(device_file("cap")), side_b);
  }

  // The server started with the print system's programs and a backend of
  // the tests' own that runs the shell script (after reading the job), and
  // a queue of the backend's name that uses it.
  void backend_queue(const std::string& name, const std::string& script) {
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin / "backend");
    for (const char* part : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"})
      fs::create_symlink(fs::path("/usr/lib/cups") / part, bin / part);
    write_file(bin / "backend" / name,
               "#!/bin/sh\n"
               "[ $# -eq 0 ] && { echo 'direct " +
                   name +
                   " \"Unknown\" \"Test\"'; exit 0; }\n"
                   "cat ${6:-} >/dev/null\n" +
                   script);
    fs::permissions(bin / "backend" / name, fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
    ASSERT_NO_FATAL_FAILURE(start_server("", "ServerBin " + bin.string() + "\n"));
    const fs::path ppd = dir_ / (name + ".ppd");
    write_file(ppd, minimal_ppd(pass_through));
    admin({"lpadmin", "-p", name, "-E", "-v", name + ":/", "-P", ppd.string()});
  }

  // What the last run of quireset said on standard error.
  std::string errors() { return read_file(dir_ / "log/quireset.err"); }

  std::string cupsd_;
  fs::path dir_;
  fs::path socket_;
  pid_t server_pid_ = 0;
};

// A pane of a tmux server of the test's own with a shell that has job
// control, pointed at the private print server.
class print_pane {
 public:
  // Each pane has a server of its own: a server still going away after
  // kill-server could otherwise take the next pane's session with it.
  print_pane(const fs::path& folder, const std::vector<std::string>& env, int columns = 200)
      : socket_("quireset-print-" + std::to_string(::getpid()) + "-" +
                std::to_string(++panes_started())) {
    std::string shell = "env -i PATH=/usr/bin:/bin TERM=tmux-256color LANG=C.UTF-8 PS1='$ '";
    for (const std::string& e : env)
      shell += " " + quireset::testing::quoted(e);
    shell += " sh";
    tmux("new-session -d -s q -x " + std::to_string(columns) + " -y 50 -c " +
         quireset::testing::quoted(folder.string()) + " " + quireset::testing::quoted(shell));
  }
  ~print_pane() { tmux("kill-server"); }
  print_pane(const print_pane&) = delete;
  print_pane& operator=(const print_pane&) = delete;

  void keys(const std::string& literal) {
    tmux("send-keys -t q -l " + quireset::testing::quoted(literal));
  }
  void key(const std::string& name) { tmux("send-keys -t q " + name); }
  std::string screen() { return tmux("capture-pane -p -t q"); }
  // Waits until the text stands on the pane at least this often.
  bool shows(const std::string& text, int times = 1) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      const std::string s = screen();
      int n = 0;
      for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1))
        ++n;
      if (n >= times) return true;
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

 private:
  std::string tmux(const std::string& arguments) {
    return quireset::testing::output_of("tmux -L " + socket_ + " -f /dev/null " + arguments +
                                        " 2>/dev/null");
  }
  static int& panes_started() {
    static int count = 0;
    return count;
  }
  std::string socket_;
};

// PDFs to the printer: the same pages in the same order as the PDF files
// of the same words, sent as PDFs to a queue that keeps the PDF the printer
// gets, after the server's own page handling.
class pdf_printing : public printing {
 protected:
  // The pages of the file the queue's device last got, read back.
  std::vector<std::string> printed(const std::string& queue) {
    return quireset::testing::pdf_page_texts(device_file(queue).string());
  }
  std::vector<std::string> pages_of(const std::string& name) {
    return quireset::testing::pdf_page_texts((dir_ / "work" / name).string());
  }
};

// The text of each page of a PDF, as pdftotext finds it.
inline std::vector<std::string> pdf_pages(const fs::path& pdf, const fs::path& folder) {
  const std::string tool = find_program("pdftotext");
  if (tool.empty()) return {"pdftotext is not installed"};
  const outcome r = run_program({tool, "-layout", pdf.string(), "-"}, folder, {}, "/dev/null");
  std::vector<std::string> pages;
  std::stringstream ss(r.out);
  for (std::string page; std::getline(ss, page, '\f');)
    pages.push_back(page);
  return pages;
}

}  // namespace print_server_testing
