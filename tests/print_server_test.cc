// The built binary printing through a print server of the tests' own: a
// private cupsd whose configuration, spool, state and logs live in a
// temporary folder, reached through a socket in that folder, with queues
// whose device is a file there. Nothing of the machine's own print setup is
// read or changed.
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

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string EOT(1, '\x1a');
const std::string not_created = "\n\n - User output file not created -\n";
const std::string write_failed = "\n\n - Error writing to user output file - \n";

std::string page_count_line(int n) {
  return "\n ... number of pages to process = " + std::to_string(n) + "\n";
}

// Lines "line 1", "line 2", ... to the count, each with this end.
std::string numbered_lines(int count, const std::string& end = "\n") {
  std::string lines;
  for (int l = 1; l <= count; ++l)
    lines += "line " + std::to_string(l) + end;
  return lines;
}

// The full path of a program on PATH or in the usual system folders, or ""
// (root's PATH has the sbin folders, other users' may not).
std::string find_program(const std::string& name) {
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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct outcome {
  int status;  // the exit status, or -1 when the program did not exit
  std::string out;
};

// Runs a program with no standard input, in a folder, with the environment
// of the tests minus every print setting, plus `extra` (NAME=value). Its
// standard output is returned; standard error goes to `errors`.
std::vector<std::string> program_env(const std::vector<std::string>& extra) {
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

outcome run_program(const std::vector<std::string>& argv, const fs::path& folder,
                    const std::vector<std::string>& extra, const fs::path& errors) {
  const exec_lists lists(argv, program_env(extra));

  int out_pipe[2];
  if (::pipe(out_pipe) != 0) return {-1, ""};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal: nothing to ask on
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(null_in, 0);
    ::dup2(out_pipe[1], 1);
    if (err >= 0) ::dup2(err, 2);
    ::close(out_pipe[0]);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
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
std::string unbroken(const std::string& shown) {
  return std::regex_replace(shown, std::regex("\r?\n {10}"), " ");
}

// A port on the loopback address that nothing listens on just now.
int free_port() {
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

bool socket_answers(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A PPD of the tests' own: no options to speak of, and one filter line that
// says what the queue turns a job into before the device gets it.
std::string minimal_ppd(const std::string& filter_line) {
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

const job_info& newest(const std::vector<job_info>& jobs) {
  return *std::max_element(jobs.begin(), jobs.end(),
                           [](const job_info& a, const job_info& b) { return a.id < b.id; });
}

// The job numbers quireset names on standard error: side A's and side B's.
std::pair<int, int> side_jobs(const std::string& said) {
  std::smatch m;
  const std::regex re("side A went to printer [^ ]+ as job ([0-9]+); side B is job ([0-9]+)");
  if (!std::regex_search(said, m, re)) return {0, 0};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

// The type quireset says it chose for a printer, as switches: none when it
// said nothing of it.
std::vector<std::string> type_chosen(const std::string& said) {
  std::smatch m;
  if (!std::regex_search(said, m, std::regex("printing for (/[CN])( /F)?[:,]"))) return {};
  std::vector<std::string> type = {m[1]};
  if (m[2].matched) type.push_back("/F");
  return type;
}

// The folder holds no file whose name a printer name would give.
::testing::AssertionResult no_printer_files(const fs::path& folder) {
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

struct raw_case {
  const char* name;
  std::string text;
  std::vector<std::string> words;  // the input is in.txt
  std::string known;               // the bytes, where they are worked out here
};

TEST_F(printing, the_printer_receives_the_bytes_a_file_would_hold_in_one_job_per_run) {
  start_server();
  add_queue("raw", pass_through);
  std::string lines;
  for (int i = 1; i <= 12; ++i)
    lines += "line " + std::to_string(i) + "\r\n" + (i == 5 ? "\f" : "");
  std::string big;  // several of the host's write buffers
  for (int p = 1; p <= 40; ++p) {
    for (int l = 1; l <= 60; ++l)
      big += "page " + std::to_string(p) + " line " + std::to_string(l) + " of the long text\n";
    big += "\f";
  }
  const std::vector<raw_case> cases = {
      {"non collating", "P1\fP2\fP3", {"in.txt", "PRN:", "/N"}, "P3\f\r\nP2\fP1\f" + EOT},
      {"collating, double spaced, page length", lines, {"in.txt", "LPT1:", "/C", "/D", "/L=4"}, ""},
      {"longer than the write buffers", big, {"in.txt", "lst:"}, ""},
  };
  size_t count = 0;
  for (const raw_case& c : cases) {
    SCOPED_TRACE(c.name);
    put("in.txt", c.text);
    fs::remove(device_file("raw"));
    const outcome r = quireset(c.words, {"LPDEST=raw"});
    EXPECT_EQ(r.status, 0) << r.out;
    ++count;
    const std::vector<job_info> done = ended_jobs("raw", count);
    ASSERT_EQ(done.size(), count);
    const job_info& last = newest(done);
    EXPECT_EQ(last.state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(last.title, "in.txt");
    EXPECT_EQ(last.format, "text/plain");

    // The same words with a file in place of the printer name, and the
    // type the run printed for where it named none.
    std::vector<std::string> to_file = c.words;
    to_file[1] = "reference.out";
    for (const std::string& w : type_chosen(errors()))
      to_file.push_back(w);
    const outcome reference = quireset(to_file);
    ASSERT_EQ(reference.status, 0);
    EXPECT_EQ(r.out, reference.out);
    const std::string expected = read_file(dir_ / "work/reference.out");
    fs::remove(dir_ / "work/reference.out");
    if (!c.known.empty()) {
      EXPECT_EQ(expected, c.known);
    }
    const std::string printed = read_file(device_file("raw"));
    EXPECT_EQ(printed.size(), expected.size());
    EXPECT_TRUE(printed == expected)
        << "differs from byte "
        << std::mismatch(printed.begin(), printed.end(), expected.begin(), expected.end()).first -
               printed.begin();
  }
}

// The text of each page of a PDF, as pdftotext finds it.
std::vector<std::string> pdf_pages(const fs::path& pdf, const fs::path& folder) {
  const std::string tool = find_program("pdftotext");
  if (tool.empty()) return {"pdftotext is not installed"};
  const outcome r = run_program({tool, "-layout", pdf.string(), "-"}, folder, {}, "/dev/null");
  std::vector<std::string> pages;
  std::stringstream ss(r.out);
  for (std::string page; std::getline(ss, page, '\f');)
    pages.push_back(page);
  return pages;
}

int pdf_page_count(const fs::path& pdf, const fs::path& folder) {
  const std::string tool = find_program("pdfinfo");
  if (tool.empty()) return -1;
  const outcome r = run_program({tool, pdf.string()}, folder, {}, "/dev/null");
  const size_t at = r.out.find("\nPages:");
  return at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + 7);
}

TEST_F(printing, a_text_queue_sets_each_page_on_a_sheet_of_its_own_in_printing_order) {
  start_server();
  add_queue("text", text_to_pdf);
  const fs::path pdf = device_file("text");

  // What the sheets should carry, printed by the print system's own lp: the
  // text filter's PDF has no text map, so pdftotext gives back glyph codes
  // and the pages are compared with these rather than with the letters.
  put("expected.txt", "third page\nline two\nline three\n\fsecond page\nline two\n\ffirst page\n");
  const std::string lp = find_program("lp");
  ASSERT_FALSE(lp.empty()) << "lp is not installed";
  ASSERT_EQ(run_program({lp, "-d", "text", "-o", "document-format=text/plain", "expected.txt"},
                        dir_ / "work", client_env(), dir_ / "log/lp")
                .status,
            0)
      << read_file(dir_ / "log/lp");
  ASSERT_EQ(ended_jobs("text", 1).size(), 1u);
  ASSERT_EQ(pdf_page_count(pdf, dir_), 3);
  const std::vector<std::string> expected = pdf_pages(pdf, dir_);
  fs::remove(pdf);

  put("three.txt", "first page\n\fsecond page\nline two\n\fthird page\nline two\nline three\n");
  const outcome r = quireset({"three.txt", "PRN:", "/N"}, {"LPDEST=text"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, page_count_line(3));
  const std::vector<job_info> done = ended_jobs("text", 2);
  ASSERT_EQ(done.size(), 2u);
  for (const job_info& j : done)
    EXPECT_EQ(j.state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(pdf_page_count(pdf, dir_), 3);
  const std::vector<std::string> printed = pdf_pages(pdf, dir_);
  ASSERT_EQ(printed.size(), expected.size());
  for (size_t i = 0; i < printed.size(); ++i)
    EXPECT_EQ(printed[i], expected[i]) << "sheet " << i + 1;
  // The pages differ from one another, so the order is really checked.
  EXPECT_NE(expected[0], expected[1]);
  EXPECT_NE(expected[1], expected[2]);
}

struct choice_case {
  const char* name;
  std::vector<std::string> env;
  const char* user_default;  // set with lpoptions -d, or null
  const char* chosen;
};

TEST_F(printing, the_job_goes_where_the_users_print_settings_say) {
  start_server();
  for (const char* q : {"first", "second", "third", "fourth"})
    add_queue(q, pass_through);
  admin({"lpadmin", "-d", "fourth"});
  const std::vector<choice_case> cases = {
      {"the server's default", {}, nullptr, "fourth"},
      {"the user's default over the server's", {}, "third", "third"},
      {"PRINTER over the user's default", {"PRINTER=second"}, "third", "second"},
      {"LPDEST over PRINTER", {"LPDEST=first", "PRINTER=second"}, "third", "first"},
  };
  put("in.txt", "P1\fP2");
  size_t count = 0;
  for (const choice_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "home/.cups");
    fs::remove(dir_ / "conf/lpoptions");
    if (c.user_default != nullptr) admin({"lpoptions", "-d", c.user_default});
    const outcome r = quireset({"in.txt", "PRN:"}, c.env);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<job_info> all = ended_jobs("", ++count);
    ASSERT_EQ(all.size(), count);
    EXPECT_EQ(newest(all).queue, c.chosen);
  }
}

TEST_F(printing, the_users_saved_options_for_the_printer_go_with_the_job) {
  start_server();
  add_queue("text", text_to_pdf);
  const std::string page = numbered_lines(66);
  put("long.txt", page);
  put("two.txt", page + "\f" + page);
  // Six lines to the inch put 60 on a sheet; eight put 80.
  const std::vector<std::pair<const char*, int>> cases = {{nullptr, 2}, {"lpi=8", 1}};
  for (const auto& [option, sheets] : cases) {
    SCOPED_TRACE(option != nullptr ? option : "no options");
    if (option != nullptr) admin({"lpoptions", "-p", "text", "-o", option});
    fs::remove(device_file("text"));
    const size_t before = jobs("text").size();
    ASSERT_EQ(quireset({"long.txt", "PRN:", "/C"}, {"LPDEST=text"}).status, 0);
    ASSERT_EQ(ended_jobs("text", before + 1).size(), before + 1);
    EXPECT_EQ(pdf_page_count(device_file("text"), dir_), sheets);

    // Both sides of a two-sided print: side A holds one of the pages.
    fs::remove(device_file("text"));
    ASSERT_EQ(quireset({"two.txt", "PRN:", "/B", "/N"}, {"LPDEST=text"}).status, 0);
    const auto [a, b] = side_jobs(errors());
    ASSERT_GT(b, 0) << errors();
    EXPECT_EQ(ended_state(a), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(pdf_page_count(device_file("text"), dir_), sheets);
    admin({"lp", "-i", std::to_string(b), "-H", "resume"});
    EXPECT_EQ(ended_state(b), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(pdf_page_count(device_file("text"), dir_), sheets);
  }
}

struct failure_case {
  const char* name;
  std::vector<std::string> env;
  std::string words_output;   // the printer name used
  std::string expected_tail;  // after the page count line
  bool two_sided = false;
};

TEST_F(printing, a_job_that_cannot_start_says_why_and_ends_the_run) {
  start_server();
  put("notes.txt", "P1\fP2");
  // A print server as installed, with no printer at all.
  const outcome bare = quireset({"notes.txt", "PRN:"});
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.out, page_count_line(2) + not_created +
                          "PRN:\nNo default destination.\nNo printer is set up yet: add one (the "
                          "system's printer settings, or lpadmin), then choose it with lpoptions "
                          "-d NAME.\n");

  add_queue("raw", pass_through);
  add_queue("closed", pass_through);
  admin({"cupsreject", "closed"});
  const std::string hint =
      "Pick one of the printers that lpstat -p lists: lpoptions -d NAME, or set LPDEST=NAME.\n";
  const std::vector<failure_case> cases = {
      {"no print server",
       {"CUPS_SERVER=" + (dir_ / "absent.sock").string()},
       "PRN:",
       not_created + "PRN:\nCannot reach the print server at " + (dir_ / "absent.sock").string() +
           ".\nIs the print service (CUPS) installed and running?\n"},
      {"no print server on the network",
       {"CUPS_SERVER=127.0.0.1:1"},
       "LPT:",
       not_created + "LPT:\nCannot reach the print server at 127.0.0.1:1.\n"
                     "Is the print service (CUPS) installed and running?\n"},
      {"no printer chosen", {}, "PRN:", not_created + "PRN:\nNo default destination.\n" + hint},
      {"LPDEST names no printer",
       {"LPDEST=nosuch"},
       "prn:",
       not_created +
           "prn:\nLPDEST environment variable names default destination that does "
           "not exist.\n" +
           hint},
      {"PRINTER names no printer",
       {"PRINTER=nosuch"},
       "LPT1:",
       not_created +
           "LPT1:\nPRINTER environment variable names default destination that does "
           "not exist.\n" +
           hint},
      {"the queue refuses jobs",
       {"LPDEST=closed"},
       "PRN:",
       not_created + "PRN:\nDestination \"closed\" is not accepting jobs.\n"},
      {"two-sided, no print server",
       {"CUPS_SERVER=" + (dir_ / "absent.sock").string()},
       "lpt:",
       "> - User output file.a not created -\nlpt:\nCannot reach the print server at " +
           (dir_ / "absent.sock").string() +
           ".\nIs the print service (CUPS) installed and running?\n",
       true},
      {"two-sided, LPDEST names no printer",
       {"LPDEST=nosuch"},
       "PRN:",
       "> - User output file.a not created -\nPRN:\nLPDEST environment variable names default "
       "destination that does not exist.\n" +
           hint,
       true},
      {"two-sided, the queue refuses jobs",
       {"LPDEST=closed"},
       "LST:",
       "> - User output file.a not created -\nLST:\nDestination \"closed\" is not accepting "
       "jobs.\n",
       true},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"notes.txt", c.words_output};
    if (c.two_sided) words.push_back("/B");
    const outcome r = quireset(words, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, page_count_line(2) + c.expected_tail);
  }
  EXPECT_TRUE(no_printer_files(dir_ / "work"));
  EXPECT_TRUE(jobs("raw").empty());
  EXPECT_TRUE(jobs("closed").empty());
  EXPECT_FALSE(fs::exists(device_file("raw")));
}

// A print server that takes connections and never says a word.
class silent_server {
 public:
  explicit silent_server(const fs::path& path) : listener_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 8);
    thread_ = std::thread([this] {
      for (;;) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
          if (stop_) return;
          continue;
        }
        const int c = ::accept(listener_, nullptr, nullptr);
        if (c >= 0) held_.push_back(c);
      }
    });
  }
  ~silent_server() {
    stop_ = true;
    thread_.join();
    for (const int c : held_)
      ::close(c);
    ::close(listener_);
  }

 private:
  int listener_;
  std::vector<int> held_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(printing, a_server_that_never_answers_is_given_up_and_said_so) {
  // The program built with short bounds: a notice after 0.2 s, given up
  // after 1.5 s, where the real ones are 1 s and 30 s.
  const fs::path sock = dir_ / "silent.sock";
  silent_server silent(sock);
  put("notes.txt", "P1\fP2");
  const std::string said = "quireset: waiting for the print server at " + sock.string() +
                           "\nquireset: the print server does not answer\n";
  struct silent_case {
    std::vector<std::string> words;
    std::string tail;  // after the page count
  };
  const std::vector<silent_case> cases = {
      // No type named: the printer's paper path is asked for first.
      {{"notes.txt", "PRN:"}, not_created + "PRN:\n"},
      {{"notes.txt", "LPT1:", "/C"}, not_created + "LPT1:\n"},
      {{"notes.txt", "lpt:", "/B", "/N"}, "> - User output file.a not created -\nlpt:\n"},
  };
  for (const silent_case& c : cases) {
    SCOPED_TRACE(c.words[1]);
    const auto started = std::chrono::steady_clock::now();
    const outcome r =
        quireset(c.words, {"CUPS_SERVER=" + sock.string()}, QUIRESET_SHORT_WAITS_BINARY);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, page_count_line(2) + c.tail);
    EXPECT_EQ(errors(), said);
    // One bound for the whole run: a server given up is not asked again.
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 4000ms);
  }
}

// Passes one connection at a time between a socket of its own and the
// server's, and cuts the connection once the client has sent `limit` bytes
// on it: a server that goes away while a job streams.
class cutting_proxy {
 public:
  cutting_proxy(const fs::path& own, const fs::path& server, size_t limit)
      : listener_(::socket(AF_UNIX, SOCK_STREAM, 0)), server_(server), limit_(limit) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, own.c_str(), sizeof a.sun_path - 1);
    ready_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
             ::listen(listener_, 8) == 0;
    thread_ = std::thread([this] { serve(); });
  }
  ~cutting_proxy() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  bool ready() const { return ready_; }
  bool cut() const { return cut_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, server_.c_str(), sizeof a.sun_path - 1);
      if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) relay(client, server);
      ::close(server);
      ::close(client);
    }
  }
  void relay(int client, int server) {
    size_t sent = 0;
    char buffer[4096];
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((p[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
        if (n <= 0) return;
        if (i == 0 && (sent += size_t(n)) > limit_) {
          cut_ = true;
          return;
        }
        if (::write(p[1 - i].fd, buffer, size_t(n)) != n) return;
      }
    }
  }

  int listener_;
  fs::path server_;
  size_t limit_;
  bool ready_ = false;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> cut_ = false;
  std::thread thread_;
};

TEST_F(printing, a_server_gone_midway_is_a_write_failure_not_a_crash) {
  start_server();
  add_queue("raw", pass_through);
  put("long.txt", numbered_lines(20000, " of a long job\n"));
  // The requests before the pages take a few kilobytes; the pages, more
  // than 400.
  const cutting_proxy proxy(dir_ / "proxy.sock", socket_, 100000);
  ASSERT_TRUE(proxy.ready());
  const outcome r = quireset({"long.txt", "PRN:"},
                             {"LPDEST=raw", "CUPS_SERVER=" + (dir_ / "proxy.sock").string()});
  EXPECT_TRUE(proxy.cut());
  EXPECT_EQ(r.status, 1) << "ended by a signal when -1";
  EXPECT_EQ(r.out,
            page_count_line(1) + write_failed + "The connection to the print server broke.\n");
  const std::vector<job_info> done = ended_jobs("raw", 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].state, IPP_JSTATE_CANCELED);
  EXPECT_TRUE(read_file(device_file("raw")).empty());
}

TEST_F(printing, a_job_the_server_stops_taking_midway_is_a_write_failure_and_not_printed) {
  // The server takes no request bigger than this; the job is bigger than
  // one write buffer, so the refusal comes while the pages stream.
  start_server("LimitRequestBody 4096\n");
  add_queue("raw", pass_through);
  const std::string page = numbered_lines(5000, " of a long job\n");
  put("long.txt", page);
  put("two.txt", page + "\f" + page);
  const std::string notes =
      "\n ... remove blank sheet at end of [user file.a], if any  \n"
      "\n ... also remove any header sheets at front of [user file.a], if any  \n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"long.txt", "PRN:"}, page_count_line(1)},
      {{"two.txt", "PRN:", "/B"}, page_count_line(2) + notes},
  };
  size_t count = 0;
  for (const auto& [words, head] : cases) {
    SCOPED_TRACE(words.size() == 3 ? "two-sided" : "single-sided");
    const outcome r = quireset(words, {"LPDEST=raw"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, head + write_failed + "Request Entity Too Large\n");
    count += words.size() - 1;
    const std::vector<job_info> done = ended_jobs("raw", count);
    ASSERT_EQ(done.size(), count);
    for (const job_info& j : done)
      EXPECT_EQ(j.state, IPP_JSTATE_CANCELED) << j.title;
    EXPECT_TRUE(read_file(device_file("raw")).empty());
    EXPECT_TRUE(no_printer_files(dir_ / "work"));
  }
}

TEST_F(printing, a_stopped_queue_takes_the_job_and_prints_it_when_started) {
  start_server();
  add_queue("raw", pass_through);
  admin({"cupsdisable", "raw"});
  put("in.txt", "A\fB");
  const outcome r = quireset({"in.txt", "PRN:", "/C"}, {"LPDEST=raw"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, page_count_line(2));
  std::vector<job_info> waiting = jobs("raw");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].state, IPP_JSTATE_PENDING);
  EXPECT_FALSE(fs::exists(device_file("raw")));

  admin({"cupsenable", "raw"});
  const std::vector<job_info> done = ended_jobs("raw", 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(read_file(device_file("raw")), "A\fB" + EOT);
}

struct sides_case {
  const char* name;
  std::string text;
  std::vector<std::string> switches;
};

TEST_F(printing, two_sided_is_two_jobs_with_the_bytes_of_the_two_files_side_b_held) {
  start_server();
  add_queue("cap", pass_through);
  // A banner sheet aborts every job on a text-only queue: the sides print
  // only when they ask for none.
  admin({"lpadmin", "-p", "cap", "-o", "job-sheets-default=standard"});
  const std::string odd = "P1\fP2\fP3";
  const std::string even = "P1\fP2\fP3\fP4";
  const std::vector<sides_case> cases = {
      {"odd, face up", odd, {"/B", "/N"}},
      {"even, face up", even, {"/B", "/N"}},
      {"odd, collating", odd, {"/B", "/C"}},
      {"even, collating", even, {"/B", "/C"}},
      {"odd, collating with a sheet feeder", odd, {"/B", "/C", "/F"}},
      {"even, collating with a sheet feeder", even, {"/B", "/C", "/F"}},
  };
  const std::string lp = find_program("lp");
  ASSERT_FALSE(lp.empty()) << "lp is not installed";
  for (const sides_case& c : cases) {
    SCOPED_TRACE(c.name);
    put("in.txt", c.text);
    std::vector<std::string> words = {"in.txt", "out"};
    words.insert(words.end(), c.switches.begin(), c.switches.end());
    const outcome reference = quireset(words);
    ASSERT_EQ(reference.status, 0);
    const std::string a_bytes = read_file(dir_ / "work/out.A");
    const std::string b_bytes = read_file(dir_ / "work/out.B");
    fs::remove(dir_ / "work/out.A");
    fs::remove(dir_ / "work/out.B");

    // No terminal to ask: side A prints, side B waits with its commands.
    words[1] = "PRN:";
    const outcome r = quireset(words, {"LPDEST=cap"});
    const std::string said = errors();
    EXPECT_EQ(r.status, 0) << said;
    EXPECT_EQ(r.out, reference.out);
    const auto [a, b] = side_jobs(said);
    ASSERT_GT(a, 0) << said;
    ASSERT_GT(b, a);
    const std::string resume = "lp -i " + std::to_string(b) + " -H resume";
    EXPECT_NE(said.find(resume), std::string::npos) << said;
    EXPECT_NE(said.find("cancel " + std::to_string(b)), std::string::npos) << said;
    EXPECT_EQ(ended_state(a), IPP_JSTATE_COMPLETED);
    // Side A's job differs from its file by the blank sheet it prints for
    // an odd count where the notes would have the user add one: an empty
    // page, the two form feeds before the end of the text.
    const std::string type = c.switches.size() == 2 ? c.switches[1] : "/C /F";
    const bool blank_last = c.text == odd && type != "/C";
    const std::string a_job =
        blank_last ? a_bytes.substr(0, a_bytes.size() - 1) + "\f\f" + EOT : a_bytes;
    EXPECT_EQ(read_file(device_file("cap")), a_job);
    const job_info held = job(b);
    EXPECT_EQ(held.state, IPP_JSTATE_HELD);
    EXPECT_EQ(job(a).title, "in.txt, side A of 2");
    EXPECT_EQ(held.title, "in.txt, side B of 2 (" + std::string(c.text == odd ? "3" : "4") +
                              " pages, " + type +
                              "): print it when side A's pile is back in the tray");
    EXPECT_EQ(held.format, "text/plain");

    // The command it printed prints side B.
    const outcome released = run_program({lp, "-i", std::to_string(b), "-H", "resume"},
                                         dir_ / "work", client_env(), dir_ / "log/lp");
    EXPECT_EQ(released.status, 0) << read_file(dir_ / "log/lp");
    EXPECT_EQ(ended_state(b), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(read_file(device_file("cap")), b_bytes);
    EXPECT_TRUE(no_printer_files(dir_ / "work"));
  }
}

struct title_case {
  const char* name;
  std::string input;
  bool two_sided;
  std::string title;
  bool side_b = false;  // the title of side B, else of side A or the one job
};

TEST_F(printing, job_titles_are_valid_utf8_with_control_characters_escaped_and_at_most_255_bytes) {
  start_server();
  add_queue("cap", pass_through);
  // 241 bytes, then a character of two: with ", side A of 2" the title
  // would be 256 bytes long.
  const std::string long_name = std::string(241, 'n') + "\xc3\xa9.txt";
  // Side B's title says what quireset --side-b needs: it is the one cut
  // to 255 bytes.
  const std::string side_b_end =
      ", side B of 2 (2 pages, /C): print it when side A's pile is back in the tray";
  const std::vector<title_case> cases = {
      {"UTF-8 kept", "r\xc3\xa9sum\xc3\xa9.txt", false, "r\xc3\xa9sum\xc3\xa9.txt"},
      // Bytes that are no UTF-8 become "?", control characters are shown
      // escaped, as on a terminal.
      {"Latin-1 and a control character", "caf\xe9\x07.txt", false, "caf?\\007.txt"},
      {"escape sequences and C1 controls", "\x1b]2;T\x07\xc2\x9b\x9bx.txt", false,
       "\\033]2;T\\007\\302\\233\\233x.txt"},
      {"a side of a long name, cut before a character", long_name, true,
       std::string(241, 'n') + ", side A of 2"},
      // Side B's title is longer: the name is cut further.
      {"side B of a long name", long_name, true,
       std::string(255 - side_b_end.size(), 'n') + side_b_end, true},
  };
  for (const title_case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.input, "P1\fP2");
    std::vector<std::string> words = {c.input, "PRN:"};
    if (c.two_sided) words.push_back("/B");
    const size_t before = jobs("cap").size();
    ASSERT_EQ(quireset(words, {"LPDEST=cap"}).status, 0) << errors();
    const std::vector<job_info> all = jobs("cap");
    ASSERT_GT(all.size(), before);
    // The run's one job, or its side A.
    const int id = !c.two_sided ? newest(all).id
                   : c.side_b   ? side_jobs(errors()).second
                                : side_jobs(errors()).first;
    EXPECT_EQ(job(id).title, c.title);
    EXPECT_LE(job(id).title.size(), 255u);
  }
}

struct turn_case {
  const char* name;
  std::string keys;  // typed at the question
  int status;
  ipp_jstate_t side_b;
  std::string said;  // on the terminal after the question; "": nothing more
  int signal = 0;    // sent in place of the keys
};

TEST_F(printing, on_a_terminal_side_b_waits_held_for_the_answer) {
  std::string b_bytes;
  ASSERT_NO_FATAL_FAILURE(three_pages_on_cap(b_bytes));
  put("out-words", "");
  const std::vector<turn_case> cases = {
      {"Enter prints side B", "\r", 0, IPP_JSTATE_COMPLETED, "both sides are printed."},
      {"q cancels it", "q", 0, IPP_JSTATE_CANCELED, "is cancelled: side A's sheets hold"},
      {"Ctrl-C leaves it held", "\x03", 130, IPP_JSTATE_HELD, "interrupted."},
      // A hung-up terminal takes no more words: the held job's title is
      // the record.
      {"a hang-up leaves it held", "", 129, IPP_JSTATE_HELD, "", SIGHUP},
      {"a request to stop leaves it held", "", 143, IPP_JSTATE_HELD, "interrupted.", SIGTERM},
  };
  for (const turn_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(device_file("cap"));
    const auto run = quireset_on_terminal({"in.txt", "PRN:", "/B"}, {"LPDEST=cap"});
    ASSERT_TRUE(run->started());
    ASSERT_TRUE(run->wait_for("Press Enter to print side B (q cancels it)")) << run->shown();
    const auto [a, b] = side_jobs(run->shown());
    ASSERT_GT(b, 0) << run->shown();
    EXPECT_NE(run->shown().find("side A (job " + std::to_string(a) + "): completed"),
              std::string::npos)
        << run->shown();
    EXPECT_NE(run->shown().find("printed last for side B's last page: leave it on top."),
              std::string::npos)
        << run->shown();
    // Held while the question waits.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
    EXPECT_EQ(job(a).state, IPP_JSTATE_COMPLETED);
    if (c.signal != 0) {
      run->send_signal(c.signal);
    } else {
      run->type(c.keys);
    }
    EXPECT_EQ(run->finish(), c.status) << run->shown();
    EXPECT_EQ(run->out(), page_count_line(3) +
                              "\n ... do NOT remove blank sheet at end of [user file.a], \n"
                              "     add blank sheet if none present  \n"
                              "\n ... also remove any header sheets at front of [user file.a], "
                              "if any  \n");
    const std::string after = run->shown().substr(run->shown().find("Press Enter"));
    if (c.said.empty()) {
      EXPECT_EQ(after, "Press Enter to print side B (q cancels it): ");
    } else {
      EXPECT_NE(after.find(c.said), std::string::npos) << after;
    }
    if (c.side_b == IPP_JSTATE_HELD) {
      EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
      if (!c.said.empty()) {
        EXPECT_NE(after.find("lp -i " + std::to_string(b) + " -H resume"), std::string::npos)
            << after;
      }
      admin({"cancel", std::to_string(b)});
    } else {
      EXPECT_EQ(ended_state(b), c.side_b);
    }
    if (c.side_b == IPP_JSTATE_COMPLETED) {
      EXPECT_EQ(read_file(device_file("cap")), b_bytes);
    }
  }
  EXPECT_TRUE(no_printer_files(dir_ / "work"));
}

TEST_F(printing, ctrl_c_while_the_pages_stream_leaves_no_side_behind) {
  start_server();
  add_queue("cap", pass_through);
  std::string text;  // tens of megabytes: the upload takes a while
  const std::string line(99, 'x');
  for (int p = 1; p <= 998; ++p) {
    for (int l = 0; l < 600; ++l)
      text += line + "\n";
    text += "\f";
  }
  put("big.txt", text);
  const auto run = quireset_on_terminal({"big.txt", "PRN:", "/B"}, {"LPDEST=cap"});
  ASSERT_TRUE(run->started());
  // Once the jobs exist, the pages are on their way.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (jobs("cap").size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  run->type("\x03");
  const int status = run->finish();
  const std::vector<job_info> made = jobs("cap");
  ASSERT_EQ(made.size(), 2u) << run->out() << run->shown();
  if (status == 1) {
    // Interrupted while sending: neither side prints.
    const std::string tail =
        write_failed + "Interrupted while the pages were sent: neither side is printed.\n";
    ASSERT_GE(run->out().size(), tail.size());
    EXPECT_EQ(run->out().substr(run->out().size() - tail.size()), tail);
    for (const job_info& j : ended_jobs("cap", 2))
      EXPECT_EQ(j.state, IPP_JSTATE_CANCELED) << j.title;
  } else {
    // The pages were all in: side B is held, and named.
    ASSERT_EQ(status, 130) << run->shown();
    const int b = newest(made).id;
    EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
    EXPECT_NE(run->shown().find("lp -i " + std::to_string(b) + " -H resume"), std::string::npos);
    std::fprintf(stderr, "the interrupt came after the upload\n");
  }
}

enum class while_stopped { cancel_side_a, ctrl_c, start_printer };

struct stopped_case {
  const char* name;
  while_stopped action;
  int status;
  ipp_jstate_t side_b;
  std::string said;
};

TEST_F(printing, a_stopped_printer_is_waited_for_until_side_a_ends_or_the_user_gives_up) {
  start_server();
  add_queue("cap", pass_through);
  admin({"cupsdisable", "-r", "out of paper", "cap"});
  put("in.txt", "P1\fP2\fP3\fP4");
  const std::vector<stopped_case> cases = {
      {"side A cancelled at the printer", while_stopped::cancel_side_a, 1, IPP_JSTATE_CANCELED,
       ") is cancelled too."},
      {"Ctrl-C", while_stopped::ctrl_c, 130, IPP_JSTATE_HELD, "quireset: interrupted."},
      {"the printer started again", while_stopped::start_printer, 0, IPP_JSTATE_CANCELED,
       "Press Enter"},
  };
  for (const stopped_case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = quireset_on_terminal({"in.txt", "PRN:", "/B"}, {"LPDEST=cap"});
    ASSERT_TRUE(run->started());
    // A stopped queue is shown as waiting, with its reason.
    ASSERT_TRUE(run->wait_for("waiting: the printer is stopped: out of paper")) << run->shown();
    const auto [a, b] = side_jobs(run->shown());
    ASSERT_GT(b, 0);
    switch (c.action) {
      case while_stopped::cancel_side_a:
        admin({"cancel", std::to_string(a)});
        break;
      case while_stopped::ctrl_c:
        run->type("\x03");
        break;
      case while_stopped::start_printer:
        admin({"cupsenable", "cap"});
        ASSERT_TRUE(run->wait_for("Press Enter")) << run->shown();
        EXPECT_EQ(job(a).state, IPP_JSTATE_COMPLETED);
        run->type("q");
        admin({"cupsdisable", "-r", "out of paper", "cap"});
        break;
    }
    EXPECT_EQ(run->finish(), c.status) << run->shown();
    EXPECT_NE(run->shown().find(c.said), std::string::npos) << run->shown();
    if (c.action == while_stopped::cancel_side_a) {
      // With the state's reason, whichever the server gives.
      EXPECT_NE(run->shown().find("side A (job " + std::to_string(a) + ") ended cancelled ("),
                std::string::npos)
          << run->shown();
    }
    EXPECT_EQ(run->shown().find("Press Enter") != std::string::npos,
              c.action == while_stopped::start_printer);
    if (c.side_b == IPP_JSTATE_HELD) {
      EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
      EXPECT_NE(run->shown().find("lp -i " + std::to_string(b) + " -H resume"), std::string::npos);
      admin({"cancel", std::to_string(a), std::to_string(b)});
    } else {
      EXPECT_EQ(ended_state(b), c.side_b);
    }
  }
}

TEST_F(printing, a_server_that_refuses_side_b_cancels_side_a) {
  // One job at a time: side A is still coming in when side B is asked for.
  start_server("MaxJobs 1\n");
  add_queue("cap", pass_through);
  put("in.txt", "P1\fP2\fP3");
  const outcome r = quireset({"in.txt", "PRN:", "/B"}, {"LPDEST=cap"});
  EXPECT_EQ(r.status, 1);
  const std::string head = page_count_line(3) + "> - User output file.b not created -\nPRN:\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
  EXPECT_GT(r.out.size(), head.size()) << "the server's reason follows";
  const std::vector<job_info> all = ended_jobs("cap", 1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].state, IPP_JSTATE_CANCELED);
  EXPECT_EQ(all[0].title, "in.txt, side A of 2");
  EXPECT_TRUE(read_file(device_file("cap")).empty());
  EXPECT_TRUE(no_printer_files(dir_ / "work"));
}

TEST_F(printing, a_printer_that_prints_both_sides_itself_is_named_and_the_two_jobs_still_made) {
  start_server();
  const fs::path ppd = dir_ / "duplex.ppd";
  write_file(ppd, minimal_ppd(pass_through) +
                      "*OpenUI *Duplex/2-Sided Printing: PickOne\n"
                      "*OrderDependency: 10 AnySetup *Duplex\n"
                      "*DefaultDuplex: None\n"
                      "*Duplex None/Off: \"<</Duplex false>>setpagedevice\"\n"
                      "*Duplex DuplexNoTumble/Long Edge: \"<</Duplex true>>setpagedevice\"\n"
                      "*Duplex DuplexTumble/Short Edge: \"<</Duplex true>>setpagedevice\"\n"
                      "*CloseUI: *Duplex\n");
  admin({"lpadmin", "-p", "duplex", "-E", "-v", "file://" + device_file("duplex").string(), "-P",
         ppd.string()});
  add_queue("cap", pass_through);
  put("in.txt", "P1\fP2\fP3");
  const std::string hint = "lp -o sides=two-sided-long-edge";
  for (const char* queue : {"duplex", "cap"}) {
    SCOPED_TRACE(queue);
    const outcome r = quireset({"in.txt", "PRN:", "/B"}, {std::string("LPDEST=") + queue});
    const std::string said = errors();
    EXPECT_EQ(r.status, 0) << said;
    EXPECT_EQ(said.find(hint) != std::string::npos, std::string(queue) == "duplex") << said;
    const auto [a, b] = side_jobs(said);
    ASSERT_GT(b, 0) << said;
    EXPECT_EQ(ended_state(a), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
  }
}

TEST_F(printing, the_answer_comes_from_the_terminal_when_the_text_is_standard_input) {
  std::string b_bytes;
  ASSERT_NO_FATAL_FAILURE(three_pages_on_cap(b_bytes));
  const auto run = quireset_on_terminal({"CON:", "PRN:", "/B"}, {"LPDEST=cap"}, true,
                                        (dir_ / "work/in.txt").string());
  ASSERT_TRUE(run->started());
  int a = 0;
  ASSERT_NO_FATAL_FAILURE(enter_prints_side_b(*run, b_bytes, a));
}

TEST_F(printing, the_entry_screens_answers_lead_to_the_same_turn) {
  std::string b_bytes;
  ASSERT_NO_FATAL_FAILURE(three_pages_on_cap(b_bytes));
  const auto run = quireset_on_terminal({}, {"LPDEST=cap", "TERM=xterm"}, true);
  ASSERT_TRUE(run->started());
  for (const char* answer : {"in.txt", "PRN:", "/B", ""}) {
    ASSERT_TRUE(run->wait_for("?: ")) << run->shown();
    run->type(std::string(answer) + "\r");
    std::this_thread::sleep_for(200ms);
  }
  int a = 0;
  ASSERT_NO_FATAL_FAILURE(enter_prints_side_b(*run, b_bytes, a));
  EXPECT_EQ(ended_state(a), IPP_JSTATE_COMPLETED);
  EXPECT_TRUE(no_printer_files(dir_ / "work"));
}

TEST_F(printing, a_server_that_restarts_at_the_question_is_waited_for_and_side_b_printed) {
  std::string b_bytes;
  ASSERT_NO_FATAL_FAILURE(three_pages_on_cap(b_bytes));
  fs::remove(device_file("cap"));
  const auto run = quireset_on_terminal({"in.txt", "PRN:", "/B"}, {"LPDEST=cap"});
  ASSERT_TRUE(run->started());
  ASSERT_TRUE(run->wait_for("Press Enter to print side B")) << run->shown();
  const auto [a, b] = side_jobs(run->shown());
  ASSERT_GT(b, 0);
  stop_server();
  run->type("\r");
  ASSERT_TRUE(run->wait_for("waiting for the print server at " + socket_.string())) << run->shown();
  std::this_thread::sleep_for(1500ms);  // asked again meanwhile
  ASSERT_NO_FATAL_FAILURE(start_server());
  EXPECT_EQ(run->finish(), 0) << run->shown();
  EXPECT_NE(run->shown().find("answers again"), std::string::npos) << run->shown();
  EXPECT_NE(run->shown().find("both sides are printed."), std::string::npos) << run->shown();
  EXPECT_EQ(run->shown().find("no longer on the print server"), std::string::npos);
  EXPECT_EQ(ended_state(b), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(read_file(device_file("cap")), b_bytes);
}

struct lost_terminal_case {
  const char* name;
  bool errors_to_file;  // standard error to a file, not the terminal
  bool hang_up;         // else Ctrl-C
  int status;
};

TEST_F(printing, the_words_of_the_turn_reach_the_terminal_and_a_lost_terminal_leaves_a_record) {
  std::string b_bytes;
  ASSERT_NO_FATAL_FAILURE(three_pages_on_cap(b_bytes));
  const fs::path error_file = dir_ / "log/turn.err";
  const std::vector<lost_terminal_case> cases = {
      {"standard error elsewhere, Ctrl-C", true, false, 130},
      {"standard error elsewhere, the terminal closed", true, true, 129},
      {"standard error on the terminal, the terminal closed", false, true, 129},
  };
  for (const lost_terminal_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(error_file);
    const auto run = quireset_on_terminal({"in.txt", "PRN:", "/B"}, {"LPDEST=cap"}, false, "",
                                          c.errors_to_file ? error_file.string() : "");
    ASSERT_TRUE(run->started());
    ASSERT_TRUE(run->wait_for("Press Enter to print side B")) << run->shown();
    // The job numbers and the advice are on the terminal, wherever
    // standard error goes.
    const auto [a, b] = side_jobs(run->shown());
    ASSERT_GT(b, 0) << run->shown();
    EXPECT_NE(run->shown().find("2. Put them in the paper tray"), std::string::npos)
        << run->shown();
    const std::string resume = "lp -i " + std::to_string(b) + " -H resume";
    if (c.hang_up) {
      run->hang_up();
    } else {
      run->type("\x03");
    }
    EXPECT_EQ(run->finish(), c.status) << run->shown();
    EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
    // The held job says what it is, for lpstat and the printer's queue.
    EXPECT_EQ(job(b).title,
              "in.txt, side B of 2 (3 pages, /N): print it when side A's pile is back in the tray");
    if (!c.hang_up) {
      EXPECT_NE(run->shown().find(resume), std::string::npos) << run->shown();
    }
    if (c.errors_to_file) {
      const std::string said = read_file(error_file);
      EXPECT_EQ(side_jobs(said), std::make_pair(a, b)) << said;
      EXPECT_NE(said.find(resume), std::string::npos) << said;
      EXPECT_NE(said.find("2. Put them in the paper tray"), std::string::npos) << said;
    }
    admin({"cancel", std::to_string(b)});
  }
}

TEST_F(printing, other_jobs_between_the_sides_are_named_and_side_b_waits_for_one_ahead_of_it) {
  std::string b_bytes;
  ASSERT_NO_FATAL_FAILURE(three_pages_on_cap(b_bytes));
  put("other.txt", "someone else's page\n");
  const std::string other = (dir_ / "work/other.txt").string();
  // A job sent before the run, held: once let go, it comes before side B.
  admin({"lp", "-d", "cap", "-H", "indefinite", "-t", "other two", other});
  const int second = newest(jobs("cap")).id;
  const auto run = quireset_on_terminal({"in.txt", "PRN:", "/B"}, {"LPDEST=cap"});
  ASSERT_TRUE(run->started());
  ASSERT_TRUE(run->wait_for("Press Enter to print side B")) << run->shown();
  const auto [a, b] = side_jobs(run->shown());
  ASSERT_GT(b, 0);

  // One sent now prints at once, onto side A's pile.
  admin({"lp", "-d", "cap", "-t", "other one", other});
  const int first = newest(jobs("cap")).id;
  EXPECT_EQ(ended_state(first), IPP_JSTATE_COMPLETED);
  ASSERT_TRUE(run->wait_for("another job, job " + std::to_string(first) +
                            " (other one), printed on printer cap after side A"))
      << run->shown();

  // The earlier one, let go on a stopped printer, would print before side
  // B: Enter does not release side B behind it.
  admin({"cupsdisable", "cap"});
  admin({"lp", "-i", std::to_string(second), "-H", "resume"});
  run->type("\r");
  ASSERT_TRUE(run->wait_for("job " + std::to_string(second) +
                            " (other two) is waiting on printer cap ahead of side B"))
      << run->shown();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
  admin({"cupsenable", "cap"});
  EXPECT_EQ(ended_state(second), IPP_JSTATE_COMPLETED);
  // It printed with the pile out of the tray: not onto it. The question
  // waits meanwhile, and looks at the printer every second.
  std::this_thread::sleep_for(1500ms);
  run->type("\r");
  EXPECT_EQ(run->finish(), 0) << run->shown();
  EXPECT_EQ(run->shown().find("another job, job " + std::to_string(second)), std::string::npos)
      << run->shown();
  EXPECT_EQ(ended_state(b), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(read_file(device_file("cap")), b_bytes);
}

// Another user's job title is theirs: on the terminal its control bytes
// are shown escaped, so that it cannot clear the screen under the question
// or set the window's title; a file of standard error keeps its bytes.
TEST_F(printing, another_users_title_reaches_the_terminal_escaped_and_a_file_as_it_is) {
  std::string b_bytes;
  ASSERT_NO_FATAL_FAILURE(three_pages_on_cap(b_bytes));
  // The server takes no byte below 32 in a title, but the C1 controls as
  // UTF-8: CSI 2J clears the screen, OSC 0;X ST sets the window's title.
  const std::string title =
      "x\xc2\x9b"
      "2J\xc2\x9d"
      "0;X\xc2\x9c";
  const std::string title_shown =
      "x\\302\\233"
      "2J\\302\\235"
      "0;X\\302\\234";
  const fs::path error_file = dir_ / "log/title.err";
  for (const bool errors_to_file : {false, true}) {
    SCOPED_TRACE(errors_to_file ? "standard error to a file" : "standard error on the terminal");
    fs::remove(error_file);
    const auto run = quireset_on_terminal({"in.txt", "PRN:", "/B"}, {"LPDEST=cap"}, false, "",
                                          errors_to_file ? error_file.string() : "");
    ASSERT_TRUE(run->started());
    ASSERT_TRUE(run->wait_for("Press Enter to print side B")) << run->shown();
    const auto [a, b] = side_jobs(run->shown());
    ASSERT_GT(b, 0) << run->shown();
    const int id = send_job("cap", title, "someone else's page\n");
    ASSERT_GT(id, 0);
    ASSERT_EQ(job(id).title, title);
    const std::string named = "another job, job " + std::to_string(id) + " (";
    ASSERT_TRUE(run->wait_for(named + title_shown + "), printed on printer cap")) << run->shown();
    run->type("q");
    EXPECT_EQ(run->finish(), 0) << run->shown();
    EXPECT_EQ(run->shown().find(title), std::string::npos) << run->shown();
    if (errors_to_file) {
      const std::string said = read_file(error_file);
      EXPECT_NE(said.find(named + title + "), printed on printer cap"), std::string::npos) << said;
      EXPECT_EQ(said.find(title_shown), std::string::npos) << said;
    }
    EXPECT_EQ(ended_state(b), IPP_JSTATE_CANCELED);
  }
}

TEST_F(printing, a_text_of_one_page_two_sided_prints_its_page_alone_and_asks_nothing) {
  start_server();
  add_queue("cap", pass_through);
  // The printer's type named, so that the file run is of the same type.
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{"/B", "/N"}, std::vector<std::string>{"/B", "/C"}}) {
    SCOPED_TRACE(switches.back());
    put("one.txt", "the only page\n");
    std::vector<std::string> words = {"one.txt", "out"};
    words.insert(words.end(), switches.begin(), switches.end());
    const outcome files = quireset(words);
    ASSERT_EQ(files.status, 0);
    const std::string b_bytes = read_file(dir_ / "work/out.B");
    fs::remove(dir_ / "work/out.A");
    fs::remove(dir_ / "work/out.B");

    words[1] = "PRN:";
    const size_t before = jobs("cap").size();
    const auto run = quireset_on_terminal(words, {"LPDEST=cap"});
    ASSERT_TRUE(run->started());
    EXPECT_EQ(run->finish(), 0) << run->shown();
    EXPECT_EQ(run->out(), files.out);
    EXPECT_EQ(run->shown().find("Press Enter"), std::string::npos) << run->shown();
    const std::vector<job_info> all = jobs("cap");
    ASSERT_EQ(all.size(), before + 1);
    // Standard error says only where the page went: no pile, no sheets.
    EXPECT_EQ(run->shown(), "quireset: its one page went to printer cap alone, as job " +
                                std::to_string(newest(all).id) + ".\r\n");
    EXPECT_EQ(newest(all).title, "one.txt");
    EXPECT_EQ(ended_state(newest(all).id), IPP_JSTATE_COMPLETED);
    // Where the file's page ends in a form feed and a line end, the job
    // leaves the line end out: the server's text filter would print it as
    // an empty sheet.
    std::string job_bytes = b_bytes;
    const std::string empty_sheet = "\f\r\n" + EOT;
    if (job_bytes.size() > 4 && job_bytes.substr(job_bytes.size() - 4) == empty_sheet)
      job_bytes.replace(job_bytes.size() - 4, 4, "\f" + EOT);
    EXPECT_EQ(read_file(device_file("cap")), job_bytes);
    EXPECT_TRUE(no_printer_files(dir_ / "work"));
  }
}

// The words on each page of a PDF the text filter made: its font numbers
// the glyphs 29 below the character codes, so each code is moved back.
// Blanks and line ends between the words count as one blank.
std::vector<std::string> printed_pages(const fs::path& pdf, const fs::path& folder) {
  std::vector<std::string> pages;
  for (const std::string& page : pdf_pages(pdf, folder)) {
    std::string words;
    bool gap = false;
    for (const char code : page) {
      const bool layout = code == '\n' || code == '\r' || code == ' ';
      const char c = layout ? ' ' : static_cast<char>(code + 29);
      if (c == ' ' || c == '\t') {
        gap = !words.empty();
        continue;
      }
      if (gap) words += ' ';
      gap = false;
      words += c;
    }
    pages.push_back(words);
  }
  return pages;
}

// The words on each page of a text as quireset writes it, in its order: a
// page ends at a form feed, the byte 26 at the end is no part of it.
std::vector<std::string> file_pages(const std::string& bytes) {
  std::vector<std::string> pages;
  std::string words;
  bool gap = false;
  for (const char c : bytes) {
    if (c == '\f' || c == '\x1a') {
      if (c == '\f' || !words.empty()) pages.push_back(words);
      words.clear();
      gap = false;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      gap = !words.empty();
    } else {
      if (gap) words += ' ';
      gap = false;
      words += c;
    }
  }
  if (!words.empty()) pages.push_back(words);
  return pages;
}

const std::string five_pages = "one\ftwo\fthree\ffour\ffive";
const std::vector<std::string> first_first = {"one", "two", "three", "four", "five"};
const std::vector<std::string> last_first = {"five", "four", "three", "two", "one"};

// Queues that keep the PDF their printer would get, each stacking its own
// way or saying nothing of it.
struct stacking_queue {
  const char* name;
  std::string ppd_lines;
  std::vector<std::string> saved;  // lpadmin -p NAME words after it, or none
  bool face_up;
  const char* said;  // how quireset's line on standard error gives the reason
};

const std::vector<stacking_queue>& stacking_queues() {
  static const std::vector<stacking_queue> queues = {
      {"up", "*DefaultOutputOrder: Reverse\n", {}, true, "printer up stacks face up, says"},
      {"down", "*DefaultOutputOrder: Normal\n", {}, false, "printer down stacks face down, says"},
      {"silent", "", {}, false, "printer silent says nothing of how it stacks its sheets"},
      {"binned",
       "*OpenUI *OutputBin: PickOne\n*DefaultOutputBin: Upper\n*OutputBin Upper: \"\"\n"
       "*OutputBin Lower: \"\"\n*CloseUI: *OutputBin\n*PageStackOrder Lower: Normal\n"
       "*PageStackOrder Upper: Reverse\n",
       {},
       true,
       "printer binned stacks face up, says"},
      {"admin",
       "",
       {"-o", "outputorder-default=reverse"},
       true,
       "(its saved option outputorder=reverse)"},
      // A driver that offers the order as an option of its own.
      {"vendor",
       "*OpenUI *OutputOrder/Output Order: PickOne\n*OrderDependency: 10 AnySetup *OutputOrder\n"
       "*DefaultOutputOrder: Reverse\n*OutputOrder Normal/Normal: \"\"\n"
       "*OutputOrder Reverse/Reverse: \"\"\n*CloseUI: *OutputOrder\n",
       {},
       true,
       "printer vendor stacks face up, says"},
  };
  return queues;
}

class stacking : public printing {
 protected:
  void SetUp() override {
    printing::SetUp();
    if (IsSkipped()) return;
    for (const char* tool : {"pdftotext", "pdfinfo"})
      if (find_program(tool).empty()) GTEST_SKIP() << "skipped: " << tool << " is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server());
    for (const stacking_queue& q : stacking_queues()) {
      ASSERT_NO_FATAL_FAILURE(add_queue(q.name, printed_pdf, q.ppd_lines));
      if (!q.saved.empty()) {
        std::vector<std::string> words = {"lpadmin", "-p", q.name};
        words.insert(words.end(), q.saved.begin(), q.saved.end());
        ASSERT_NO_FATAL_FAILURE(admin(words));
      }
    }
    put("five.txt", five_pages);
  }

  // The pages the queue printed for its newest job, once it has ended.
  std::vector<std::string> printed(const std::string& queue, int job_id) {
    EXPECT_EQ(ended_state(job_id), IPP_JSTATE_COMPLETED) << queue;
    return printed_pages(device_file(queue), dir_);
  }

  // The pages of the files a two-sided run with these switches writes,
  // and its standard output.
  std::string two_sided_files(const std::vector<std::string>& switches, std::vector<std::string>& a,
                              std::vector<std::string>& b) {
    std::vector<std::string> words = {"five.txt", "out", "/B"};
    words.insert(words.end(), switches.begin(), switches.end());
    const outcome r = quireset(words);
    EXPECT_EQ(r.status, 0);
    a = file_pages(read_file(dir_ / "work/out.A"));
    b = file_pages(read_file(dir_ / "work/out.B"));
    fs::remove(dir_ / "work/out.A");
    fs::remove(dir_ / "work/out.B");
    return r.out;
  }

  // Runs quireset two-sided to the queue with no terminal, then prints
  // side B with the command it gave; checks each side's printed pages
  // against the files of the type its standard error names, and returns
  // that type.
  std::vector<std::string> both_sides_as_files(const std::string& queue,
                                               const std::vector<std::string>& switches) {
    std::vector<std::string> words = {"five.txt", "PRN:", "/B"};
    words.insert(words.end(), switches.begin(), switches.end());
    const outcome r = quireset(words, {"LPDEST=" + queue});
    said_ = errors();
    const std::string& said = said_;
    EXPECT_EQ(r.status, 0) << said;
    std::vector<std::string> type = type_chosen(said);
    if (type.empty()) type = switches;
    std::vector<std::string> a_pages;
    std::vector<std::string> b_pages;
    EXPECT_EQ(r.out, two_sided_files(type, a_pages, b_pages)) << said;
    const auto [a, b] = side_jobs(said);
    EXPECT_GT(b, 0) << said;
    if (b <= 0) return type;
    // Five pages: side A's job prints the blank sheet for side B's last
    // page, last, unless its file begins with it (/C alone).
    if (type != std::vector<std::string>{"/C"}) a_pages.push_back("");
    EXPECT_EQ(printed(queue, a), a_pages) << "side A, " << said;
    const std::string resume = "lp -i " + std::to_string(b) + " -H resume";
    EXPECT_NE(said.find(resume), std::string::npos) << said;
    admin({"lp", "-i", std::to_string(b), "-H", "resume"});
    EXPECT_EQ(printed(queue, b), b_pages) << "side B, " << said;
    return type;
  }

  std::string said_;  // standard error of the two-sided run to the printer
};

struct order_case {
  std::vector<std::string> switches;
  int face_up;  // the order wanted: 1 last first, 0 first first, -1 as the queue stacks
};

TEST_F(stacking, single_sided_the_printer_gets_the_order_its_stacking_needs_or_the_one_named) {
  const std::vector<order_case> cases = {{{}, -1}, {{"/N"}, 1}, {{"/C"}, 0}, {{"/F"}, -1}};
  for (const stacking_queue& q : stacking_queues()) {
    for (const order_case& c : cases) {
      SCOPED_TRACE(std::string(q.name) + (c.switches.empty() ? "" : " " + c.switches[0]));
      std::vector<std::string> words = {"five.txt", "PRN:"};
      words.insert(words.end(), c.switches.begin(), c.switches.end());
      const size_t before = jobs(q.name).size();
      const outcome r = quireset(words, {std::string("LPDEST=") + q.name});
      const std::string said = errors();
      EXPECT_EQ(r.status, 0) << said;
      EXPECT_EQ(r.out, page_count_line(5));
      const std::vector<job_info> all = ended_jobs(q.name, before + 1);
      ASSERT_EQ(all.size(), before + 1);
      const bool face_up = c.face_up < 0 ? q.face_up : c.face_up == 1;
      EXPECT_EQ(printed(q.name, newest(all).id), face_up ? last_first : first_first) << said;
      if (c.face_up < 0) {
        // The type the printer's word chose, why, and how to choose another.
        EXPECT_NE(said.find(face_up ? "printing for /N, the last page first: "
                                    : "printing for /C, the first page first: "),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(q.said), std::string::npos) << said;
        EXPECT_NE(said.find(face_up ? "name /C" : "name /N"), std::string::npos) << said;
      } else {
        EXPECT_EQ(said.find("printing for"), std::string::npos) << said;
      }
    }
  }
}

TEST_F(stacking, a_users_own_saved_order_counts_as_what_it_meant_and_the_job_keeps_its_order) {
  for (const char* order : {"reverse", "normal"}) {
    SCOPED_TRACE(order);
    admin({"lpoptions", "-p", "silent", "-o", std::string("outputorder=") + order});
    const size_t before = jobs("silent").size();
    ASSERT_EQ(quireset({"five.txt", "PRN:"}, {"LPDEST=silent"}).status, 0) << errors();
    const bool face_up = std::string(order) == "reverse";
    EXPECT_NE(errors().find(std::string("(its saved option outputorder=") + order + ")"),
              std::string::npos)
        << errors();
    const std::vector<job_info> all = ended_jobs("silent", before + 1);
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(printed("silent", newest(all).id), face_up ? last_first : first_first);
  }
}

TEST_F(stacking, both_sides_print_as_the_files_of_the_type_the_run_names) {
  for (const stacking_queue& q : stacking_queues()) {
    SCOPED_TRACE(q.name);
    const std::vector<std::string> type = both_sides_as_files(q.name, {});
    EXPECT_EQ(type, std::vector<std::string>{q.face_up ? "/N" : "/C"});
  }
  // A type named is obeyed on any queue.
  for (const char* named : {"/N", "/C"}) {
    SCOPED_TRACE(named);
    EXPECT_EQ(both_sides_as_files("up", {named}), std::vector<std::string>{named});
  }
}

struct stored_case {
  const char* name;
  std::vector<std::string> switches;
  std::vector<std::string> type;  // what the run prints for
};

TEST_F(stacking, a_stored_paper_path_answers_for_the_printer_unless_the_user_names_one) {
  // Stored against the printer's own word: it stacks face up.
  admin({"lpoptions", "-p", "up", "-o", "quireset-paper-path=collating,sheet-feeder"});
  const std::vector<stored_case> cases = {
      {"nothing named: the stored path, feeder and all", {}, {"/C", "/F"}},
      {"a type named", {"/N"}, {"/N"}},
      {"the sheet feeder alone named: the printer's word for the type", {"/F"}, {"/N", "/F"}},
  };
  for (const stored_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> type = both_sides_as_files("up", c.switches);
    if (!c.switches.empty() && c.switches[0] == "/F") type.push_back("/F");
    EXPECT_EQ(type, c.type);
    const bool stored = c.switches.empty();
    EXPECT_EQ(said_.find("the paper path stored for printer up "
                         "(quireset-paper-path=collating,sheet-feeder); name /C, /N or /F") !=
                  std::string::npos,
              stored)
        << said_;
    if (stored) {
      EXPECT_NE(said_.find("lpoptions -p up -r quireset-paper-path"), std::string::npos);
    }
  }
  // A value that is no paper path is passed over, with a word about it.
  admin({"lpoptions", "-p", "up", "-o", "quireset-paper-path=sideways"});
  EXPECT_EQ(both_sides_as_files("up", {}), std::vector<std::string>{"/N"});
  EXPECT_NE(said_.find("its quireset-paper-path=sideways is no paper path: passed over"),
            std::string::npos)
      << said_;
}

// A pane of a tmux server of the test's own with a shell that has job
// control, pointed at the private print server.
class print_pane {
 public:
  print_pane(const fs::path& folder, const std::vector<std::string>& env, int columns = 200)
      : socket_("quireset-print-" + std::to_string(::getpid())) {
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
  std::string socket_;
};

TEST_F(printing, ctrl_z_at_the_question_then_fg_asks_again_and_takes_one_key) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  std::string b_bytes;
  ASSERT_NO_FATAL_FAILURE(three_pages_on_cap(b_bytes));
  std::vector<std::string> env = client_env({"LPDEST=cap"});
  print_pane pane(dir_ / "work", env);
  ASSERT_TRUE(pane.shows("$")) << pane.screen();
  const std::string question = "Press Enter to print side B (q cancels it):";
  pane.keys(std::string(QUIRESET_BINARY) + " in.txt PRN: /B");
  pane.key("Enter");
  ASSERT_TRUE(pane.shows(question)) << pane.screen();
  const auto [a, b] = side_jobs(pane.screen());
  ASSERT_GT(b, 0) << pane.screen();

  pane.key("C-z");
  ASSERT_TRUE(pane.shows("Stopped")) << pane.screen();
  EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
  // The shell's own line takes its keys as ever.
  pane.keys("fg");
  pane.key("Enter");
  ASSERT_TRUE(pane.shows(question, 2)) << pane.screen();
  // Any other key is told what the two do; q alone answers.
  pane.keys("x");
  ASSERT_TRUE(
      pane.shows("Enter prints side B, once side A's pile is back in the tray; q cancels "
                 "side B."))
      << pane.screen();
  pane.keys("q");
  ASSERT_TRUE(pane.shows("side B (job " + std::to_string(b) + ") is cancelled:")) << pane.screen();
  EXPECT_EQ(ended_state(b), IPP_JSTATE_CANCELED);
}

}  // namespace

namespace {

struct calibrate_case {
  const char* name;
  const char* queue;
  std::string at_turn;  // typed at the turn's question
  std::string answers;  // typed at the test's own questions, one key each
  int status;
  const char* stored;  // the value stored, or null
  const char* said;    // in what the terminal showed
};

// The saved options libcups wrote for the tests' user: its own file in
// HOME, or root's system file under CUPS_SERVERROOT, whichever it chose.
fs::path options_file(const fs::path& dir) {
  const fs::path own = dir / "home/.cups/lpoptions";
  return fs::exists(own) || ::getuid() != 0 ? own : dir / "conf/lpoptions";
}

TEST_F(printing, the_test_sheets_find_the_paper_path_from_the_answers_and_store_it) {
  start_server();
  add_queue("down", pass_through, "*DefaultOutputOrder: Normal\n");
  add_queue("up", pass_through, "*DefaultOutputOrder: Reverse\n");
  const std::vector<calibrate_case> cases = {
      {"face down, the sheet meant fed first", "down", "\r", "dr", 0, "collating",
       "with /C (collating)"},
      {"face down, the other sheet fed first", "down", "\r", "Dw", 0, "collating,sheet-feeder",
       "with /C /F (collating,sheet-feeder)"},
      {"face up, the sheet meant fed first", "up", "\r", "ur", 0, "non-collating",
       "with /N (non-collating)"},
      {"face up, the server's word wrong", "down", "\r", "ur", 0, "non-collating", "with /N"},
      {"face up, the other sheet fed first: nothing fits", "up", "\r", "uw", 1, nullptr,
       "took the sheet printed first first"},
      {"upside down: nothing fits", "down", "\r", "dt", 1, nullptr, "upside down on the backs"},
      {"not on the backs: nothing fits", "up", "\r", "us", 1, nullptr,
       "did not land on the blank backs"},
      {"a key that answers nothing is passed over", "down", "\r", "xd?r", 0, "collating",
       "with /C"},
      {"q at a question", "down", "\r", "q", 1, nullptr, "left unanswered: nothing is stored"},
      {"Ctrl-C at a question", "down", "\r", "d\x03", 130, nullptr, "interrupted"},
      {"side B cancelled at the turn", "down", "q", "", 1, nullptr,
       "ended before side B was printed: nothing is stored"},
  };
  for (const calibrate_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "home/.cups/lpoptions");
    fs::remove(dir_ / "conf/lpoptions");
    const auto run = quireset_on_terminal({"--calibrate", c.queue});
    ASSERT_TRUE(run->started());
    ASSERT_TRUE(run->wait_for("Press Enter to print side B")) << run->shown();
    const auto [a, b] = side_jobs(run->shown());
    ASSERT_GT(b, 0) << run->shown();
    EXPECT_EQ(job(a).title, "quireset test sheets, side A of 2");
    run->type(c.at_turn);
    for (const char key : c.answers) {
      const bool first = key == c.answers[0];
      if (first) {
        ASSERT_TRUE(run->wait_for("u, d, or q to stop: ")) << run->shown();
      } else if (key == 'r' || key == 'w' || key == 't' || key == 's') {
        ASSERT_TRUE(run->wait_for("r, w, t, s, or q to stop: ")) << run->shown();
      }
      run->type(std::string(1, key));
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(run->finish(), c.status) << run->shown();
    EXPECT_NE(run->shown().find(c.said), std::string::npos) << run->shown();
    const std::string saved = read_file(options_file(dir_));
    if (c.stored != nullptr) {
      EXPECT_NE(saved.find(std::string("quireset-paper-path=") + c.stored), std::string::npos)
          << saved;
      EXPECT_NE(run->shown().find("in " + options_file(dir_).string() + ":"), std::string::npos)
          << run->shown();
      EXPECT_NE(unbroken(run->shown())
                    .find(std::string("lpoptions -p ") + c.queue + " -r quireset-paper-path"),
                std::string::npos)
          << run->shown();
    } else {
      EXPECT_EQ(saved.find("quireset-paper-path"), std::string::npos) << saved;
    }
    // Both sides printed, but for a side B cancelled.
    EXPECT_EQ(ended_state(a), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(ended_state(b), c.at_turn == "q" ? IPP_JSTATE_CANCELED : IPP_JSTATE_COMPLETED);
  }
}

TEST_F(printing, the_stored_paper_path_of_the_test_sheets_is_what_the_next_two_sided_run_uses) {
  start_server();
  add_queue("down", pass_through, "*DefaultOutputOrder: Normal\n");
  put("five.txt", five_pages);
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  {
    // In a shell's terminal, as a user runs it: no printer named.
    print_pane pane(dir_ / "work", client_env({"LPDEST=down"}));
    ASSERT_TRUE(pane.shows("$")) << pane.screen();
    pane.keys(std::string(QUIRESET_BINARY) + " --calibrate; echo \"status=$?\"");
    pane.key("Enter");
    ASSERT_TRUE(pane.shows("Press Enter to print side B (q cancels it):")) << pane.screen();
    pane.key("Enter");
    ASSERT_TRUE(pane.shows("u, d, or q to stop:")) << pane.screen();
    pane.keys("d");
    ASSERT_TRUE(pane.shows("r, w, t, s, or q to stop:")) << pane.screen();
    pane.keys("w");
    ASSERT_TRUE(pane.shows("status=0")) << pane.screen();
    EXPECT_TRUE(pane.shows("lpoptions -p down -r quireset-paper-path")) << pane.screen();
  }

  // The printer's own word says /C; the stored path says /C /F.
  const outcome reference = quireset({"five.txt", "out", "/B", "/C", "/F"});
  ASSERT_EQ(reference.status, 0);
  const std::string a_bytes = read_file(dir_ / "work/out.A");
  const std::string b_bytes = read_file(dir_ / "work/out.B");
  const outcome r = quireset({"five.txt", "PRN:", "/B"}, {"LPDEST=down"});
  const std::string said = errors();
  EXPECT_EQ(r.status, 0) << said;
  EXPECT_EQ(r.out, reference.out);
  EXPECT_NE(said.find("printing for /C /F: the paper path stored for printer down "
                      "(quireset-paper-path=collating,sheet-feeder)"),
            std::string::npos)
      << said;
  const auto [a, b] = side_jobs(said);
  ASSERT_GT(b, 0) << said;
  EXPECT_EQ(ended_state(a), IPP_JSTATE_COMPLETED);
  // Five pages with a sheet feeder: side A's job ends with the blank sheet
  // side B's last page goes on, the empty page two form feeds make.
  EXPECT_EQ(read_file(device_file("down")), a_bytes.substr(0, a_bytes.size() - 1) + "\f\f" + EOT);
  admin({"lp", "-i", std::to_string(b), "-H", "resume"});
  EXPECT_EQ(ended_state(b), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(read_file(device_file("down")), b_bytes);
}

TEST_F(printing, a_signal_at_a_question_of_the_test_sheets_gives_the_terminal_its_modes_back) {
  start_server();
  add_queue("down", pass_through, "*DefaultOutputOrder: Normal\n");
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const auto run = quireset_on_terminal({"--calibrate", "down"});
    ASSERT_TRUE(run->started());
    ASSERT_TRUE(run->wait_for("Press Enter to print side B")) << run->shown();
    run->type("\r");
    ASSERT_TRUE(run->wait_for("u, d, or q to stop: ")) << run->shown();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(run->in_line_mode()) << "the question takes single keys";
    run->send_signal(signal);
    run->finish();
    EXPECT_TRUE(run->in_line_mode());
    EXPECT_EQ(read_file(options_file(dir_)).find("quireset-paper-path"), std::string::npos);
  }
}

struct refusal_case {
  const char* name;
  std::vector<std::string> words;
  std::vector<std::string> env;
  const char* said;
};

TEST_F(printing, the_test_sheets_are_refused_before_a_sheet_is_printed_where_they_cannot_work) {
  start_server();
  add_queue("down", pass_through);
  const std::vector<refusal_case> cases = {
      {"no terminal to answer on",
       {"--calibrate", "down"},
       {},
       "quireset: the test sheets ask, at a terminal, what came out of the printer, and there "
       "is no terminal here: run quireset --calibrate down in one.\n"},
      {"a printer the server does not know",
       {"--calibrate", "nosuch"},
       {},
       "quireset: no test sheets: the print server knows no printer nosuch.\n"},
      {"no printer chosen",
       {"--calibrate"},
       {},
       "quireset: no test sheets: No default destination. Name the printer: quireset --calibrate "
       "NAME (lpstat -p lists them).\n"},
      {"no print server",
       {"--calibrate", "down"},
       {"CUPS_SERVER=" + (dir_ / "absent.sock").string()},
       "quireset: no test sheets: cannot reach the print server at "},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    const outcome r = quireset(c.words, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(errors().find(c.said), std::string::npos) << errors();
  }
  EXPECT_TRUE(jobs("down").empty());
}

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

TEST_F(pdf_printing, single_sided_the_printer_gets_the_pdf_of_the_files_order) {
  start_server();
  add_queue("keep", printed_pdf);
  put("in.pdf", quireset::testing::make_pdf({.pages = 4}));
  for (const char* type : {"/N", "/C"}) {
    SCOPED_TRACE(type);
    const outcome reference = quireset({"in.pdf", "ref.pdf", type});
    ASSERT_EQ(reference.status, 0);
    const outcome r = quireset({"in.pdf", "PRN:", type}, {"LPDEST=keep"});
    ASSERT_EQ(r.status, 0) << errors();
    EXPECT_EQ(r.out, reference.out);
    const job_info last = newest(jobs("keep"));
    EXPECT_EQ(ended_state(last.id), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(last.format, "application/pdf");
    EXPECT_EQ(last.title, "in.pdf");
    EXPECT_EQ(printed("keep"), pages_of("ref.pdf"));
  }
}

TEST_F(pdf_printing, guided_two_sided_prints_each_side_as_its_file_holds_it) {
  start_server();
  add_queue("keep", printed_pdf);
  for (const int pages : {5, 4}) {
    for (const char* type : {"/N", "/C"}) {
      SCOPED_TRACE(std::to_string(pages) + " pages " + type);
      put("in.pdf", quireset::testing::make_pdf({.pages = pages}));
      const outcome reference = quireset({"in.pdf", "ref.pdf", "/B", type});
      ASSERT_EQ(reference.status, 0);
      const auto run = quireset_on_terminal({"in.pdf", "PRN:", "/B", type}, {"LPDEST=keep"});
      ASSERT_TRUE(run->started());
      ASSERT_TRUE(run->wait_for("Press Enter to print side B")) << run->shown();
      const auto [a, b] = side_jobs(run->shown());
      ASSERT_GT(b, a) << run->shown();
      EXPECT_EQ(ended_state(a), IPP_JSTATE_COMPLETED);
      EXPECT_EQ(job(a).format, "application/pdf");
      EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
      // Side A's job differs from its file by the blank page it prints
      // last for side B's last page, where the notes would have the user
      // add a blank sheet.
      std::vector<std::string> a_pages = pages_of("ref.A.pdf");
      if (pages % 2 == 1 && std::string(type) == "/N") a_pages.push_back("");
      EXPECT_EQ(printed("keep"), a_pages);
      const bool blank_last = a_pages.size() > pages_of("ref.A.pdf").size();
      EXPECT_EQ(run->shown().find("leave it on top") != std::string::npos, blank_last)
          << run->shown();
      run->type("\r");
      EXPECT_EQ(run->finish(), 0) << run->shown();
      EXPECT_EQ(run->out(), reference.out);
      EXPECT_EQ(ended_state(b), IPP_JSTATE_COMPLETED);
      EXPECT_EQ(printed("keep"), pages_of("ref.B.pdf"));
    }
  }
}

TEST_F(pdf_printing, a_pdf_of_one_page_two_sided_is_one_job_and_no_question) {
  start_server();
  add_queue("keep", printed_pdf);
  put("in.pdf", quireset::testing::make_pdf({.pages = 1}));
  const size_t before = jobs("keep").size();
  const outcome r = quireset({"in.pdf", "PRN:", "/B", "/C"}, {"LPDEST=keep"});
  ASSERT_EQ(r.status, 0) << errors();
  EXPECT_NE(r.out.find("cannot back side print a single page"), std::string::npos);
  const std::vector<job_info> all = jobs("keep");
  ASSERT_EQ(all.size(), before + 1);
  EXPECT_EQ(errors(), "quireset: its one page went to printer keep alone, as job " +
                          std::to_string(newest(all).id) + ".\n");
  EXPECT_EQ(ended_state(newest(all).id), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(printed("keep"), std::vector<std::string>{"page 1"});
}

// A booklet on a printer that prints both sides: one job, flipped on the
// short edge and in the server's own order; the faces as the file of the
// same words holds them, each laid across the paper, its left edge first.
TEST_F(pdf_printing, a_booklet_on_a_duplex_printer_is_one_job_flipped_on_the_short_edge) {
  start_server();
  add_queue("duplex", printed_pdf,
            "*OpenUI *Duplex/2-Sided Printing: PickOne\n"
            "*OrderDependency: 10 AnySetup *Duplex\n"
            "*DefaultDuplex: None\n"
            "*Duplex None/Off: \"<</Duplex false>>setpagedevice\"\n"
            "*Duplex DuplexNoTumble/Long Edge: \"<</Duplex true>>setpagedevice\"\n"
            "*Duplex DuplexTumble/Short Edge: \"<</Duplex true>>setpagedevice\"\n"
            "*CloseUI: *Duplex\n");
  put("in.pdf", quireset::testing::make_marked_pdf(std::vector<quireset::testing::marked_page>(7)));
  const outcome reference = quireset({"in.pdf", "ref.pdf", "/Q"});
  ASSERT_EQ(reference.status, 0);
  const outcome r = quireset({"in.pdf", "PRN:", "/Q"}, {"LPDEST=duplex"});
  ASSERT_EQ(r.status, 0) << errors();
  EXPECT_EQ(r.out, reference.out);
  EXPECT_NE(errors().find("one job printed on both sides, flipped on the short edge"),
            std::string::npos)
      << errors();
  const std::vector<job_info> all = ended_jobs("duplex", 1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(job_attribute(all[0].id, "sides"), "two-sided-short-edge");
  EXPECT_EQ(job_attribute(all[0].id, "outputorder"), "");
  const auto faces = quireset::testing::read_faces(device_file("duplex").string(), true);
  const auto want = quireset::testing::read_faces((dir_ / "work/ref.pdf").string());
  ASSERT_EQ(faces.size(), 4u);
  ASSERT_EQ(want.size(), faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    EXPECT_EQ(face_text(faces[i]), face_text(want[i])) << "face " << i + 1;
  }
}

// Without a duplexer the booklet is the two passes: side A printed, side B
// held until the pile is back with the same edge first; both read back as
// printed, the pile put back and folded reads 1 to 7.
TEST_F(pdf_printing, a_booklet_without_a_duplexer_is_guided_through_both_passes) {
  namespace t = quireset::testing;
  start_server();
  add_queue("keep", printed_pdf);
  put("in.pdf", t::make_marked_pdf(std::vector<t::marked_page>(7)));
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "/Q /B" : "/Q");
    std::vector<std::string> words{"in.pdf", "PRN:", "/Q", "/N"};
    if (named) words.push_back("/B");
    const auto run = quireset_on_terminal(words, {"LPDEST=keep"});
    ASSERT_TRUE(run->started());
    ASSERT_TRUE(run->wait_for("Enter to print side B")) << run->shown();
    EXPECT_EQ(run->shown().find("prints both sides flipped on the short edge") != std::string::npos,
              !named)
        << run->shown();
    EXPECT_NE(unbroken(run->shown()).find("the edge at their left, as they read upright"),
              std::string::npos)
        << run->shown();
    EXPECT_NE(run->shown().find("fold the whole pile in half"), std::string::npos) << run->shown();
    const auto [a, b] = side_jobs(run->shown());
    ASSERT_GT(b, a) << run->shown();
    EXPECT_EQ(ended_state(a), IPP_JSTATE_COMPLETED);
    const std::vector<t::face> side_a = t::read_faces(device_file("keep").string(), true);
    run->type("\r");
    EXPECT_EQ(run->finish(), 0) << run->shown();
    EXPECT_EQ(ended_state(b), IPP_JSTATE_COMPLETED);
    const std::vector<t::face> side_b = t::read_faces(device_file("keep").string(), true);
    // Seven pages, two sheets: inner faces on side A, outer ones on B.
    ASSERT_EQ(side_a.size(), 2u);
    ASSERT_EQ(side_b.size(), 2u);
    std::vector<t::sheet> pile;
    ASSERT_TRUE(t::two_passes(side_a, side_b, run->out(), {false, false}, pile));
    const std::vector<t::half> read = t::read_folded(t::turned_round_if_needed(pile), 0);
    EXPECT_TRUE(t::reads_in_order(read, 7)) << t::pages_text(read);
  }
}

TEST_F(pdf_printing, a_queue_that_cannot_take_a_pdf_refuses_it_and_nothing_is_held) {
  start_server();
  add_queue("textonly", pass_through);
  put("in.pdf", quireset::testing::make_pdf({.pages = 3}));
  for (const bool two_sided : {false, true}) {
    SCOPED_TRACE(two_sided ? "two-sided" : "single-sided");
    std::vector<std::string> words = {"in.pdf", "PRN:"};
    if (two_sided) words.push_back("/B");
    const outcome r = quireset(words, {"LPDEST=textonly"});
    EXPECT_EQ(r.status, 1);
    const std::string said = r.out + errors();
    EXPECT_NE(said.find("application/pdf"), std::string::npos) << said;
    for (const job_info& j : jobs("textonly")) {
      EXPECT_NE(j.state, IPP_JSTATE_HELD) << "job " << j.id;
      EXPECT_NE(j.state, IPP_JSTATE_PENDING) << "job " << j.id;
    }
  }
}

TEST_F(printing, side_a_printed_again_after_the_printer_stopped_leaves_extra_sheets_said) {
  // A backend that reports a sheet a second, as a slow printer does.
  ASSERT_NO_FATAL_FAILURE(
      backend_queue("slow", "for n in 1 2; do sleep 1; echo \"PAGE: $n 1\" >&2; done\n"));
  put("in.txt", "P1\fP2\fP3\fP4");  // side A: two sheets
  const auto run = quireset_on_terminal({"in.txt", "PRN:", "/B", "/N"}, {"LPDEST=slow"});
  ASSERT_TRUE(run->started());
  ASSERT_TRUE(run->wait_for("printing, 1 of 2 sheets done")) << run->shown();
  const auto [a, b] = side_jobs(run->shown());
  ASSERT_GT(b, 0);
  // Stopped with a sheet out, and started: side A prints from its first
  // sheet again, and the sheet already out is one too many.
  admin({"cupsdisable", "slow"});
  ASSERT_TRUE(run->wait_for("waiting: the printer is stopped")) << run->shown();
  admin({"cupsenable", "slow"});
  ASSERT_TRUE(run->wait_for("Press Enter to print side B")) << run->shown();
  EXPECT_NE(run->shown().find("the sheets printed before that are extra"), std::string::npos)
      << run->shown();
  EXPECT_EQ(run->shown().find("3 of 2"), std::string::npos) << run->shown();
  run->type("q");
  EXPECT_EQ(run->finish(), 0) << run->shown();
  EXPECT_EQ(ended_state(b), IPP_JSTATE_CANCELED);
}

TEST_F(printing, side_a_aborted_at_the_printer_is_told_in_the_servers_words) {
  ASSERT_NO_FATAL_FAILURE(backend_queue("jam", "echo 'ERROR: Paper jam in tray 2' >&2\nexit 1\n"));
  admin({"lpadmin", "-p", "jam", "-o", "printer-error-policy=abort-job"});
  put("in.txt", "P1\fP2\fP3\fP4");
  const auto run = quireset_on_terminal({"in.txt", "PRN:", "/B", "/N"}, {"LPDEST=jam"});
  ASSERT_TRUE(run->started());
  EXPECT_EQ(run->finish(), 1) << run->shown();
  const auto [a, b] = side_jobs(run->shown());
  ASSERT_GT(b, 0) << run->shown();
  EXPECT_NE(run->shown().find("side A (job " + std::to_string(a) +
                              ") ended aborted (Paper jam in tray 2): side B (job " +
                              std::to_string(b) + ") is cancelled too."),
            std::string::npos)
      << run->shown();
  EXPECT_EQ(run->shown().find("processing-to-stop-point"), std::string::npos) << run->shown();
  EXPECT_EQ(ended_state(b), IPP_JSTATE_CANCELED);
}

// The job policy a stock server has: only a job's owner or an
// administrator may release, cancel or change it, and only an
// administrator may set up queues.
const char* const stock_policy =
    "DefaultPolicy stock\n"
    "<Policy stock>\n"
    "  JobPrivateAccess default\n"
    "  JobPrivateValues default\n"
    "  <Limit Create-Job Print-Job Print-URI Validate-Job>\n"
    "    Order deny,allow\n"
    "  </Limit>\n"
    "  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs "
    "Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription "
    "Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job "
    "Cancel-My-Jobs Close-Job CUPS-Move-Job Cancel-Job CUPS-Authenticate-Job>\n"
    "    Require user @OWNER @SYSTEM\n"
    "    Order deny,allow\n"
    "  </Limit>\n"
    "  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class "
    "CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices Pause-Printer Resume-Printer "
    "Enable-Printer Disable-Printer CUPS-Accept-Jobs CUPS-Reject-Jobs Cancel-Jobs>\n"
    "    AuthType Default\n"
    "    Require user @SYSTEM\n"
    "    Order deny,allow\n"
    "  </Limit>\n"
    "  <Limit All>\n"
    "    Order deny,allow\n"
    "  </Limit>\n"
    "</Policy>\n";

// A job's or a printer's attributes as the server gives them to the user,
// each as text; empty when the server has none of the id or name.
using attributes = std::map<std::string, std::string>;

attributes ask_server(const fs::path& socket, ipp_op_t operation, const std::string& uri_name,
                      const std::string& uri, const std::string& user) {
  attributes found;
  http_t* http = httpConnect2(socket.c_str(), ippPort(), nullptr, AF_UNSPEC,
                              HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
  if (http == nullptr) return found;
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uri_name.c_str(), nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               user.c_str());
  ipp_t* answer = cupsDoRequest(http, request, "/");
  if (answer != nullptr && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) {
    for (ipp_attribute_t* a = ippFirstAttribute(answer); a != nullptr;
         a = ippNextAttribute(answer)) {
      if (ippGetName(a) == nullptr) continue;
      char value[2048];
      ippAttributeString(a, value, sizeof value);
      found[ippGetName(a)] = value;
    }
  }
  ippDelete(answer);
  httpClose(http);
  return found;
}

// The server started with quireset installed under a prefix of its own as
// cmake --install lays it out, the server's folder of backends the one the
// installation made, the stock job policy, and the queue keep that keeps
// what it prints (face up, so that the order of /N is the one found).
class queue_printing : public pdf_printing {
 protected:
  void start_queue_server(const std::string& keep_lines = "*DefaultOutputOrder: Reverse\n") {
    const fs::path prefix = dir_ / "prefix";
    const outcome install =
        run_program({CMAKE_COMMAND, "--install", QUIRESET_BUILD_DIR, "--prefix", prefix.string()},
                    dir_, {}, dir_ / "log/install");
    ASSERT_EQ(install.status, 0) << read_file(dir_ / "log/install");
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    for (const char* part : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"})
      fs::create_symlink(fs::path("/usr/lib/cups") / part, bin / part);
    fs::create_directory_symlink(prefix / "lib/cups/backend", bin / "backend");
    ASSERT_NO_FATAL_FAILURE(start_server(stock_policy, "ServerBin " + bin.string() + "\n"));
    ASSERT_NO_FATAL_FAILURE(add_queue("keep", printed_pdf, keep_lines));
  }

  fs::path installed() { return dir_ / "prefix/bin/quireset"; }

  // The installed program with the words, as root or as another user.
  outcome installed_quireset(const std::vector<std::string>& words, uid_t uid = 0) {
    fs::remove(dir_ / "log/quireset.err");
    std::vector<std::string> argv = {installed().string()};
    argv.insert(argv.end(), words.begin(), words.end());
    return run_as(uid, argv, {});
  }

  // A program of the print system's own, as the user of the uid.
  outcome run_as(uid_t uid, std::vector<std::string> argv, const std::vector<std::string>& env) {
    if (argv[0].find('/') == std::string::npos) argv[0] = find_program(argv[0]);
    const exec_lists lists(argv, program_env(client_env(env)));
    const std::string errors = (dir_ / "log/quireset.err").string();
    int out_pipe[2];
    if (::pipe(out_pipe) != 0) return {-1, ""};
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null_in = ::open("/dev/null", O_RDONLY);
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
      ::dup2(null_in, 0);
      ::dup2(out_pipe[1], 1);
      if (err >= 0) ::dup2(err, 2);
      if (::chdir("/") != 0 || (uid != 0 && ::setgid(uid) != 0) || (uid != 0 && ::setuid(uid) != 0))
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

  // lp as root for the owner: the queue's job id, 0 when not made.
  int lp(const std::string& queue, const std::string& owner, const std::string& file,
         const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv = {"lp", "-d", queue, "-U", owner, "-t", file};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back((dir_ / "work" / file).string());
    const outcome r = run_as(0, argv, {});
    std::smatch m;
    if (r.status != 0 || !std::regex_search(r.out, m, std::regex("request id is [^ ]+-([0-9]+)")))
      return 0;
    return std::stoi(m[1]);
  }

  attributes job_attributes(int id, const std::string& user = "root") {
    return ask_server(socket_, IPP_OP_GET_JOB_ATTRIBUTES, "job-uri",
                      "ipp://localhost/jobs/" + std::to_string(id), user);
  }
  attributes printer_attributes(const std::string& name) {
    return ask_server(socket_, IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri",
                      "ipp://localhost/printers/" + name, "root");
  }

  // Waits until the job's state is the one named (as the server words it:
  // "completed", "pending-held", ...); its attributes then.
  attributes wait_state(int id, const std::string& state, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      attributes a = job_attributes(id);
      if (a["job-state"] == state || std::chrono::steady_clock::now() > deadline) return a;
      std::this_thread::sleep_for(50ms);
    }
  }

  // A printer jam on which the first job jams it: the server stops it, as
  // it does by default, and keeps the job. Its two-sided queue too.
  void add_jamming_printer() {
    const fs::path jam = dir_ / "prefix/lib/cups/backend/jam";
    write_file(jam,
               "#!/bin/sh\n"
               "[ $# -eq 0 ] && exit 0\n"
               "cat >/dev/null\n"
               "[ -e " +
                   (dir_ / "marks/jammed").string() +
                   " ] && exit 0\n"
                   "touch " +
                   (dir_ / "marks/jammed").string() +
                   "\n"
                   "echo 'ERROR: paper jam' >&2\n"
                   "exit 1\n");
    fs::permissions(jam, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir_ / "marks");
    fs::permissions(dir_ / "marks", fs::perms::all);
    write_file(dir_ / "jam.ppd", minimal_ppd(printed_pdf));
    admin({"lpadmin", "-p", "jam", "-E", "-v", "jam:/", "-P", (dir_ / "jam.ppd").string(), "-o",
           "printer-error-policy=stop-printer"});
    ASSERT_EQ(installed_quireset({"--add-queue", "jam"}).status, 0) << errors();
  }

  // Waits until the job's state line holds the text; the line then.
  std::string wait_message(int id, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string said;
    while ((said = job_attributes(id)["job-printer-state-message"]).find(text) ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    return said;
  }

  // The numbers of side A's and side B's jobs (or the one job) that the
  // queue's job says it printed as.
  static std::pair<int, int> sides_named(const std::string& message) {
    std::smatch m;
    if (std::regex_search(message, m,
                          std::regex("side A printed on [^ ]+ as job ([0-9]+); side B is job "
                                     "([0-9]+)")))
      return {std::stoi(m[1]), std::stoi(m[2])};
    if (std::regex_search(message, m, std::regex("printed on [^ ]+ as job ([0-9]+): one page")))
      return {std::stoi(m[1]), 0};
    return {0, 0};
  }
};

TEST_F(queue_printing, add_queue_sets_up_the_queue_and_both_commands_refuse_what_is_not_theirs) {
  ASSERT_NO_FATAL_FAILURE(start_queue_server());
  ASSERT_NO_FATAL_FAILURE(add_queue("other", pass_through));
  outcome r = installed_quireset({"--add-queue", "keep"});
  ASSERT_EQ(r.status, 0) << errors();
  EXPECT_NE(errors().find("quireset: added the queue keep-two-sided"), std::string::npos)
      << errors();
  attributes q = printer_attributes("keep-two-sided");
  EXPECT_EQ(q["device-uri"], "quireset:/keep");
  EXPECT_EQ(q["printer-error-policy"], "abort-job");
  EXPECT_EQ(q["job-sheets-default"], "none,none");
  EXPECT_EQ(q["printer-is-accepting-jobs"], "true");
  EXPECT_EQ(q["printer-state"], "idle");
  EXPECT_EQ(q["printer-is-shared"], printer_attributes("keep")["printer-is-shared"]);
  EXPECT_EQ(q["printer-make-and-model"], "quireset two-sided printing, guided");
  // The paper of the printer's size, which goes through unscaled.
  EXPECT_EQ(q["media-default"], printer_attributes("keep")["media-default"]);
  EXPECT_EQ(q["media-default"], "na_letter_8.5x11in");
  // A name of its own, and set up again over itself.
  ASSERT_EQ(installed_quireset({"--add-queue", "keep", "office duplex"}).status, 1);
  ASSERT_EQ(installed_quireset({"--add-queue", "keep", "both"}).status, 0) << errors();
  EXPECT_EQ(printer_attributes("both")["device-uri"], "quireset:/keep");
  ASSERT_EQ(installed_quireset({"--add-queue", "keep", "both"}).status, 0) << errors();
  EXPECT_NE(errors().find("set up again the queue both"), std::string::npos) << errors();

  struct refusal {
    std::vector<std::string> words;
    uid_t uid;
    std::string said;
  };
  const refusal refusals[] = {
      {{"--add-queue", "nosuch"},
       0,
       "has no printer nosuch (The printer or class does not exist.)"},
      {{"--add-queue", "keep", "keep"}, 0, "cannot be the printer keep itself"},
      {{"--add-queue", "keep-two-sided"}, 0, "is itself a two-sided queue of quireset's"},
      {{"--add-queue", "keep", "other"}, 0, "has a queue other already, whose device is file:"},
      {{"--add-queue", "keep", "mine"}, 65534, "answered: Forbidden"},
      {{"--remove-queue", "other"}, 0, "is not a two-sided queue of quireset's"},
      {{"--remove-queue", "nosuch"}, 0, "has no queue nosuch"},
      {{"--remove-queue", "both"}, 65534, "answered: Forbidden"},
  };
  for (const refusal& c : refusals) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1] + " as uid " + std::to_string(c.uid));
    r = installed_quireset(c.words, c.uid);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(errors().find(c.said), std::string::npos) << errors();
  }
  EXPECT_EQ(printer_attributes("other")["device-uri"], "file://" + device_file("other").string());
  EXPECT_TRUE(printer_attributes("mine").empty());

  ASSERT_EQ(installed_quireset({"--remove-queue", "both"}).status, 0) << errors();
  EXPECT_NE(errors().find("removed the queue both"), std::string::npos) << errors();
  EXPECT_TRUE(printer_attributes("both").empty());
  EXPECT_EQ(installed_quireset({"--remove-queue", "both"}).status, 1);
  EXPECT_FALSE(printer_attributes("keep-two-sided").empty());
}

TEST_F(queue_printing, a_job_prints_side_a_at_once_and_leaves_side_b_held_for_its_owner_alone) {
  ASSERT_NO_FATAL_FAILURE(start_queue_server());
  ASSERT_EQ(installed_quireset({"--add-queue", "keep"}).status, 0) << errors();
  put("report.pdf", quireset::testing::make_pdf({.pages = 5}));
  ASSERT_EQ(quireset({"report.pdf", "ref.pdf", "/B", "/N"}).status, 0);
  const int queued = lp("keep-two-sided", "alice", "report.pdf");
  ASSERT_GT(queued, 0) << errors();
  attributes q = wait_state(queued, "completed");
  ASSERT_EQ(q["job-state"], "completed") << q["job-printer-state-message"];
  const auto [a, b] = sides_named(q["job-printer-state-message"]);
  ASSERT_GT(b, 0) << q["job-printer-state-message"];
  EXPECT_NE(q["job-printer-state-message"].find("lp -i " + std::to_string(b) + " -H resume"),
            std::string::npos);
  EXPECT_EQ(wait_state(a, "completed")["job-state"], "completed");
  // Side A as the face-up printer needs it, with the blank page it prints
  // last for side B's fifth page, and its job the owner's.
  std::vector<std::string> a_pages = pages_of("ref.A.pdf");
  a_pages.push_back("");
  EXPECT_EQ(printed("keep"), a_pages);
  EXPECT_EQ(job_attributes(a)["job-originating-user-name"], "alice");
  attributes held = job_attributes(b);
  EXPECT_EQ(held["job-state"], "pending-held");
  EXPECT_EQ(held["job-originating-user-name"], "alice");
  EXPECT_EQ(held["job-name"],
            "report.pdf, side B of 2 (5 pages, /N): print it when side A's pile is back in the "
            "tray");

  // Another user can neither release nor cancel it.
  EXPECT_NE(run_as(65534, {"lp", "-U", "bob", "-i", std::to_string(b), "-H", "resume"}, {}).status,
            0);
  EXPECT_NE(run_as(65534, {"cancel", "-U", "bob", std::to_string(b)}, {}).status, 0);
  EXPECT_EQ(job_attributes(b)["job-state"], "pending-held");
  // Its owner can, with quireset --side-b at a terminal, as after a guided
  // run: side B prints, in order.
  terminal_run release({installed().string(), "--side-b"}, dir_ / "work",
                       client_env({"CUPS_USER=alice"}));
  ASSERT_TRUE(release.started());
  ASSERT_TRUE(release.wait_for("Press Enter to print side B")) << release.shown();
  EXPECT_NE(release.shown().find("job " + std::to_string(b) + " on printer keep"),
            std::string::npos)
      << release.shown();
  release.type("\r");
  EXPECT_EQ(release.finish(), 0) << release.shown();
  EXPECT_EQ(wait_state(b, "completed")["job-state"], "completed");
  EXPECT_EQ(printed("keep"), pages_of("ref.B.pdf"));

  // A text: the server makes a PDF of it, which prints the same way.
  std::string text;
  for (int page = 1; page <= 5; ++page)
    text += "page " + std::to_string(page) + "\n" + (page < 5 ? "\f" : "");
  put("notes.txt", text);
  // A yes-or-no option reaches the backend as a bare word, which it takes.
  const int text_job = lp("keep-two-sided", "alice", "notes.txt", {"-o", "fit-to-page"});
  ASSERT_GT(text_job, 0);
  q = wait_state(text_job, "completed");
  ASSERT_EQ(q["job-state"], "completed") << q["job-printer-state-message"];
  const auto [text_a, text_b] = sides_named(q["job-printer-state-message"]);
  ASSERT_GT(text_b, 0) << q["job-printer-state-message"];
  EXPECT_EQ(wait_state(text_a, "completed")["job-state"], "completed");
  EXPECT_EQ(printed("keep").size(), a_pages.size());
  EXPECT_EQ(job_attributes(text_b)["job-state"], "pending-held");
  EXPECT_EQ(job_attributes(text_b)["job-name"].rfind("notes.txt, side B of 2", 0), 0);
}

TEST_F(queue_printing, a_document_that_cannot_be_printed_ends_its_own_job_and_nothing_is_made) {
  ASSERT_NO_FATAL_FAILURE(start_queue_server());
  ASSERT_EQ(installed_quireset({"--add-queue", "keep"}).status, 0) << errors();
  put("one.pdf", quireset::testing::make_pdf({.pages = 1}));
  put("empty.pdf", quireset::testing::make_pdf({.pages = 0}));
  struct bad_case {
    const char* file;
    std::vector<std::string> options;
    std::string said;
  };
  const bad_case cases[] = {
      {"empty.pdf", {}, "ERROR: empty.pdf has no page: there is nothing to print"},
      {"one.pdf", {"-o", "QuiresetLayout=Sideways"}, "QuiresetLayout=Sideways is no layout"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.file);
    const size_t before = jobs("keep").size();
    const int queued = lp("keep-two-sided", "alice", c.file, c.options);
    ASSERT_GT(queued, 0);
    attributes q = wait_state(queued, "aborted");
    EXPECT_EQ(q["job-state"], "aborted");
    EXPECT_NE(q["job-printer-state-message"].find(c.said.substr(c.said.find(':') + 2)),
              std::string::npos)
        << q["job-printer-state-message"];
    EXPECT_EQ(jobs("keep").size(), before);
  }
  attributes queue = printer_attributes("keep-two-sided");
  EXPECT_EQ(queue["printer-is-accepting-jobs"], "true");
  EXPECT_EQ(queue["printer-state"], "idle");

  // One page: one job, nothing held; two copies of it are two sheets, the
  // printer's copies of that job.
  const int queued = lp("keep-two-sided", "alice", "one.pdf", {"-n", "2"});
  attributes q = wait_state(queued, "completed");
  ASSERT_EQ(q["job-state"], "completed") << q["job-printer-state-message"];
  const auto [single, none] = sides_named(q["job-printer-state-message"]);
  ASSERT_GT(single, 0) << q["job-printer-state-message"];
  EXPECT_EQ(none, 0);
  EXPECT_EQ(wait_state(single, "completed")["job-state"], "completed");
  EXPECT_EQ(printed("keep"), pages_of("one.pdf"));
  EXPECT_EQ(job_attributes(single)["copies"], "2");
  for (const job_info& j : jobs("keep"))
    EXPECT_NE(j.state, IPP_JSTATE_HELD) << j.id;
}

TEST_F(queue_printing, a_printer_missing_or_stopped_holds_the_job_back_and_nothing_prints_twice) {
  ASSERT_NO_FATAL_FAILURE(start_queue_server());
  ASSERT_NO_FATAL_FAILURE(add_queue("gone", printed_pdf));
  ASSERT_EQ(installed_quireset({"--add-queue", "keep"}).status, 0) << errors();
  ASSERT_EQ(installed_quireset({"--add-queue", "gone"}).status, 0) << errors();
  admin({"lpadmin", "-x", "gone"});
  put("report.pdf", quireset::testing::make_pdf({.pages = 4}));
  const int lost = lp("gone-two-sided", "alice", "report.pdf");
  attributes q = wait_state(lost, "pending-held");
  EXPECT_EQ(q["job-state"], "pending-held");
  EXPECT_NE(q["job-printer-state-message"].find(
                "no printer gone on the print server (The printer or class does not exist.)"),
            std::string::npos)
      << q["job-printer-state-message"];

  admin({"cupsdisable", "-r", "out of paper", "keep"});
  const int queued = lp("keep-two-sided", "alice", "report.pdf");
  q = wait_state(queued, "pending-held");
  EXPECT_EQ(q["job-state"], "pending-held");
  EXPECT_NE(q["job-printer-state-message"].find("printer keep is stopped (out of paper)"),
            std::string::npos)
      << q["job-printer-state-message"];
  EXPECT_TRUE(jobs("keep").empty());
  admin({"cupsenable", "keep"});
  ASSERT_EQ(
      run_as(0, {"lp", "-U", "alice", "-i", std::to_string(queued), "-H", "resume"}, {}).status, 0);
  q = wait_state(queued, "completed");
  ASSERT_EQ(q["job-state"], "completed") << q["job-printer-state-message"];
  EXPECT_EQ(jobs("keep").size(), 2u);
}

TEST_F(queue_printing, the_next_job_waits_while_a_side_b_of_the_queue_is_held) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "the server restarted between the jobs" : "one server");
    ASSERT_NO_FATAL_FAILURE(start_queue_server());
    ASSERT_EQ(installed_quireset({"--add-queue", "keep"}).status, 0) << errors();
    put("first.pdf", quireset::testing::make_pdf({.pages = 4}));
    put("second.pdf", quireset::testing::make_pdf({.pages = 3}));
    const int first = lp("keep-two-sided", "alice", "first.pdf");
    ASSERT_GT(first, 0);
    int second = restart ? 0 : lp("keep-two-sided", "alice", "second.pdf");
    attributes q = wait_state(first, "completed");
    const auto [a, b] = sides_named(q["job-printer-state-message"]);
    ASSERT_GT(b, 0) << q["job-printer-state-message"];
    EXPECT_TRUE(fs::exists(dir_ / "spool/tmp/quireset-keep.side-b"));
    if (restart) {
      // The server empties its temporary folder: the held side B is known
      // by the tag of the queue's job it carries.
      stop_server();
      ASSERT_NO_FATAL_FAILURE(
          start_server(stock_policy, "ServerBin " + (dir_ / "bin").string() + "\n"));
      EXPECT_FALSE(fs::exists(dir_ / "spool/tmp/quireset-keep.side-b"));
      second = lp("keep-two-sided", "alice", "second.pdf");
    }
    ASSERT_GT(second, 0);
    // The second waits, and says for which job.
    const std::string waiting = "waiting: side B of job keep-two-sided-" + std::to_string(first) +
                                " (job " + std::to_string(b) + " on keep) is held";
    EXPECT_NE(wait_message(second, waiting).find(waiting), std::string::npos);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(jobs("keep").size(), 2u);
    EXPECT_EQ(job_attributes(second)["job-state"], "processing");

    ASSERT_EQ(run_as(0, {"lp", "-U", "alice", "-i", std::to_string(b), "-H", "resume"}, {}).status,
              0);
    attributes later = wait_state(second, "completed");
    ASSERT_EQ(later["job-state"], "completed") << later["job-printer-state-message"];
    const auto [second_a, second_b] = sides_named(later["job-printer-state-message"]);
    ASSERT_GT(second_a, b);
    EXPECT_GE(std::stol(job_attributes(second_a)["time-at-processing"]),
              std::stol(job_attributes(b)["time-at-completed"]));
    EXPECT_EQ(job_attributes(second_b)["job-state"], "pending-held");
    // The next case on a server of its own.
    stop_server();
    fs::remove_all(dir_);
    SetUp();
  }
}

TEST_F(queue_printing, the_order_is_the_paper_path_the_administrator_stored_for_the_printer) {
  ASSERT_NO_FATAL_FAILURE(start_queue_server());
  ASSERT_EQ(installed_quireset({"--add-queue", "keep"}).status, 0) << errors();
  put("report.pdf", quireset::testing::make_pdf({.pages = 5}));
  struct stored_case {
    const char* how;
    std::vector<std::string> type;
  };
  const stored_case cases[] = {{"lpadmin", {"/C"}}, {"lpoptions", {"/C", "/F"}}};
  for (const stored_case& c : cases) {
    SCOPED_TRACE(c.how);
    if (std::string(c.how) == "lpadmin") {
      admin({"lpadmin", "-p", "keep", "-o", "quireset-paper-path-default=collating"});
    } else {
      // As quireset --calibrate keep stores it when root runs it.
      admin({"lpadmin", "-p", "keep", "-R", "quireset-paper-path-default"});
      write_file(dir_ / "conf/lpoptions", "Dest keep quireset-paper-path=collating,sheet-feeder\n");
    }
    std::vector<std::string> words = {"report.pdf", "ref.pdf", "/B"};
    words.insert(words.end(), c.type.begin(), c.type.end());
    ASSERT_EQ(quireset(words).status, 0);
    const int queued = lp("keep-two-sided", "alice", "report.pdf");
    attributes q = wait_state(queued, "completed");
    const auto [a, b] = sides_named(q["job-printer-state-message"]);
    ASSERT_GT(b, 0) << q["job-printer-state-message"];
    EXPECT_EQ(wait_state(a, "completed")["job-state"], "completed");
    // Five pages: with a sheet feeder side A's job prints the blank page
    // for side B's last page after its own; /C alone begins with it.
    std::vector<std::string> a_pages = pages_of("ref.A.pdf");
    if (c.type.size() == 2) a_pages.push_back("");
    EXPECT_EQ(printed("keep"), a_pages);
    ASSERT_EQ(run_as(0, {"lp", "-U", "alice", "-i", std::to_string(b), "-H", "resume"}, {}).status,
              0);
    EXPECT_EQ(wait_state(b, "completed")["job-state"], "completed");
    EXPECT_EQ(printed("keep"), pages_of("ref.B.pdf"));
  }
}

// The pages each face shows, in order of their numbers: the server's filter
// on the way in sets the document's odd last page upright on the queue's
// paper, which changes the order its text reads back in, not where it is.
std::vector<std::vector<int>> faces(const std::vector<std::string>& texts) {
  std::vector<std::vector<int>> shown;
  const std::regex page("page ([0-9]+)");
  for (const std::string& text : texts) {
    std::vector<int> numbers;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), page); m != std::sregex_iterator();
         ++m)
      numbers.push_back(std::stoi((*m)[1]));
    std::sort(numbers.begin(), numbers.end());
    shown.push_back(numbers);
  }
  return shown;
}

TEST_F(queue_printing, booklet_chosen_as_the_jobs_layout_prints_the_booklets_two_passes) {
  ASSERT_NO_FATAL_FAILURE(start_queue_server());
  ASSERT_EQ(installed_quireset({"--add-queue", "keep"}).status, 0) << errors();
  put("story.pdf", quireset::testing::make_pdf({.pages = 8}));
  ASSERT_EQ(quireset({"story.pdf", "ref.pdf", "/Q", "/B", "/N"}).status, 0);
  ASSERT_EQ(pages_of("ref.A.pdf").size(), 2u);
  // Copies are the printer's, the same on both sides: two identical runs
  // on side A's pile take side B's two runs as one run takes one.
  const int queued =
      lp("keep-two-sided", "alice", "story.pdf", {"-o", "QuiresetLayout=Booklet", "-n", "2"});
  attributes q = wait_state(queued, "completed");
  const auto [a, b] = sides_named(q["job-printer-state-message"]);
  ASSERT_GT(b, 0) << q["job-printer-state-message"];
  EXPECT_EQ(job_attributes(a)["copies"], "2");
  EXPECT_EQ(job_attributes(b)["copies"], "2");
  EXPECT_EQ(wait_state(a, "completed")["job-state"], "completed");
  EXPECT_EQ(faces(printed("keep")), faces(pages_of("ref.A.pdf")));
  ASSERT_EQ(run_as(0, {"lp", "-U", "alice", "-i", std::to_string(b), "-H", "resume"}, {}).status,
            0);
  EXPECT_EQ(wait_state(b, "completed")["job-state"], "completed");
  EXPECT_EQ(faces(printed("keep")), faces(pages_of("ref.B.pdf")));
}

TEST_F(queue_printing, a_printer_that_stops_under_side_a_is_waited_for_even_across_a_restart) {
  ASSERT_NO_FATAL_FAILURE(start_queue_server());
  ASSERT_NO_FATAL_FAILURE(add_jamming_printer());
  put("report.pdf", quireset::testing::make_pdf({.pages = 4}));
  const int queued = lp("jam-two-sided", "alice", "report.pdf");
  ASSERT_GT(queued, 0);
  const std::string said = wait_message(queued, "cancel ");
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(said, m,
                        std::regex("printer jam is stopped \\(.*\\): side A is job ([0-9]+), "
                                   "side B job ([0-9]+) \\(held: lp -i ([0-9]+) -H resume")))
      << said;
  const int a = std::stoi(m[1]);
  const int b = std::stoi(m[2]);
  EXPECT_EQ(std::stoi(m[3]), b);
  EXPECT_NE(said.find("cancel " + std::to_string(a) + " " + std::to_string(b)), std::string::npos);
  EXPECT_EQ(jobs("jam").size(), 2u);

  // The server restarts: the queue's job runs again, and goes on with the
  // sides it made.
  stop_server();
  ASSERT_NO_FATAL_FAILURE(
      start_server(stock_policy, "ServerBin " + (dir_ / "bin").string() + "\n"));
  admin({"cupsenable", "jam"});
  attributes q = wait_state(queued, "completed");
  ASSERT_EQ(q["job-state"], "completed") << q["job-printer-state-message"];
  EXPECT_EQ(sides_named(q["job-printer-state-message"]), std::make_pair(a, b));
  EXPECT_EQ(job_attributes(a)["job-state"], "completed");
  EXPECT_EQ(job_attributes(b)["job-state"], "pending-held");
  EXPECT_EQ(jobs("jam").size(), 2u);
}

TEST_F(queue_printing, the_queues_job_cancelled_while_side_a_waits_cancels_both_sides) {
  ASSERT_NO_FATAL_FAILURE(start_queue_server());
  ASSERT_NO_FATAL_FAILURE(add_jamming_printer());
  put("report.pdf", quireset::testing::make_pdf({.pages = 4}));
  const int queued = lp("jam-two-sided", "alice", "report.pdf");
  ASSERT_GT(queued, 0);
  const std::string said = wait_message(queued, "cancel ");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(said, m, std::regex("side A is job ([0-9]+), side B job ([0-9]+)")))
      << said;
  ASSERT_EQ(run_as(0, {"cancel", "-U", "alice", std::to_string(queued)}, {}).status, 0);
  EXPECT_EQ(wait_state(std::stoi(m[1]), "canceled")["job-state"], "canceled");
  EXPECT_EQ(wait_state(std::stoi(m[2]), "canceled")["job-state"], "canceled");
}

// quireset --side-b: a side B left held by a closed terminal is found
// again by its title alone: listed without a terminal, nothing changed;
// printed from another terminal after the print server restarted, with
// the steps and the question of the run that made it.
TEST_F(printing, side_b_held_after_a_closed_terminal_is_found_again_and_printed_after_a_restart) {
  std::string b_bytes;
  ASSERT_NO_FATAL_FAILURE(three_pages_on_cap(b_bytes));
  int b = 0;
  {
    const auto run = quireset_on_terminal({"in.txt", "PRN:", "/B"}, {"LPDEST=cap"});
    ASSERT_TRUE(run->started());
    ASSERT_TRUE(run->wait_for("Press Enter to print side B")) << run->shown();
    b = side_jobs(run->shown()).second;
    ASSERT_GT(b, 0) << run->shown();
    run->hang_up();
    EXPECT_EQ(run->finish(), 129);
  }
  EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
  // A held job of the user's that is no side B is none of its business.
  put("notes.txt", "some notes\n");
  admin({"lp", "-d", "cap", "-H", "indefinite", "-t", "notes", (dir_ / "work/notes.txt").string()});
  const int other = newest(jobs("cap")).id;
  const std::string id = std::to_string(b);
  const std::string title =
      "in.txt, side B of 2 (3 pages, /N): print it when side A's pile is back in the tray";

  const outcome listed = quireset({"--side-b"});
  EXPECT_EQ(listed.status, 0) << errors();
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(errors(), "quireset: job " + id + " on printer cap: " + title +
                          "\nquireset: print it once side A's pile is back in the tray: lp -i " +
                          id + " -H resume, or cancel it: cancel " + id + "\n");
  EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);

  stop_server();
  ASSERT_NO_FATAL_FAILURE(start_server());
  fs::remove(device_file("cap"));
  const auto run = quireset_on_terminal({"--side-b", "cap"});
  ASSERT_TRUE(run->started());
  ASSERT_TRUE(run->wait_for("3. Press Enter to print side B (q cancels it): ")) << run->shown();
  const std::string shown = run->shown();
  EXPECT_NE(shown.find("job " + id + " on printer cap: " + title), std::string::npos) << shown;
  EXPECT_NE(shown.find("quireset: 1. Take side A's sheets out of the output tray as they lie, with "
                       "the blank sheet it printed last for side B's last page: leave it on top."),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("quireset: 2. Put them in the paper tray without turning the pile over, the "
                       "top sheet still on top, the printed side facing up, the edge that went "
                       "into the printer first going in first again (for these pages: their top "
                       "edge)."),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("job " + std::to_string(other)), std::string::npos) << shown;
  EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
  run->type("\r");
  EXPECT_EQ(run->finish(), 0) << run->shown();
  EXPECT_NE(run->shown().find("both sides are printed."), std::string::npos) << run->shown();
  EXPECT_EQ(ended_state(b), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(read_file(device_file("cap")), b_bytes);
  EXPECT_EQ(job(other).state, IPP_JSTATE_HELD);
  admin({"cancel", std::to_string(other)});
}

// Under the stock job policy each user's side B is theirs: quireset
// --side-b lists only the user's own, whatever the server shows root.
TEST_F(printing, side_b_lists_only_the_users_own_held_side_b_jobs) {
  ASSERT_NO_FATAL_FAILURE(start_server(stock_policy));
  ASSERT_NO_FATAL_FAILURE(add_queue("cap", pass_through));
  put("in.txt", "P1\fP2\fP3");
  // Without a terminal to ask, each side B is left held.
  ASSERT_EQ(quireset({"in.txt", "PRN:", "/B", "/N"}, {"LPDEST=cap", "CUPS_USER=alice"}).status, 0)
      << errors();
  const int alices = side_jobs(errors()).second;
  ASSERT_EQ(quireset({"in.txt", "PRN:", "/B", "/C", "/F"}, {"LPDEST=cap", "CUPS_USER=bob"}).status,
            0)
      << errors();
  const int bobs = side_jobs(errors()).second;
  ASSERT_GT(alices, 0);
  ASSERT_GT(bobs, alices);

  EXPECT_EQ(quireset({"--side-b"}, {"CUPS_USER=bob"}).status, 0);
  const std::string said = errors();
  EXPECT_NE(said.find("job " + std::to_string(bobs) +
                      " on printer cap: in.txt, side B of 2 (3 pages, /C /F): print it when side "
                      "A's pile is back in the tray"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("job " + std::to_string(alices)), std::string::npos) << said;
  EXPECT_EQ(quireset({"--side-b", "cap"}, {"CUPS_USER=carol"}).status, 0);
  EXPECT_EQ(errors(), "quireset: no side B of yours is held on printer cap.\n");
  EXPECT_EQ(job(alices).state, IPP_JSTATE_HELD);
  EXPECT_EQ(job(bobs).state, IPP_JSTATE_HELD);
}

// The guided print as a first-time user meets it, in a terminal of a tmux
// server of the test's own: a face-up and a face-down printer, 1, 2 and 5
// pages, a text and a PDF. The question's block is at most four steps;
// each side is read back as the printer got it, side A with the blank
// sheet it prints where the count is odd and its file has none.
TEST_F(stacking, the_guided_trial_reads_each_side_back_after_at_most_four_steps) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  for (const char* queue : {"up", "down"}) {
    const std::string type = std::string(queue) == "up" ? "/N" : "/C";
    print_pane pane(dir_ / "work", client_env({std::string("LPDEST=") + queue}));
    for (const int pages : {1, 2, 5}) {
      for (const bool pdf : {false, true}) {
        SCOPED_TRACE(std::string(queue) + ", " + std::to_string(pages) + " pages, " +
                     (pdf ? "PDF" : "text"));
        const std::string in = pdf ? "trial.pdf" : "trial.txt";
        if (pdf) {
          put(in, quireset::testing::make_pdf({.pages = pages}));
        } else {
          std::string text;
          for (int p = 1; p <= pages; ++p)
            text += (p > 1 ? "\f" : "") + std::string("page ") + std::to_string(p) + "\n";
          put(in, text);
        }
        // What each side should print: the pages of the files of the type.
        ASSERT_EQ(quireset({in, "ref", "/B", type}).status, 0) << errors();
        auto pages_in = [&](const std::string& side) {
          return pdf ? quireset::testing::pdf_page_texts(
                           (dir_ / "work" / ("ref." + side + ".pdf")).string())
                     : file_pages(read_file(dir_ / "work" / ("ref." + side)));
        };
        auto printed_now = [&] {
          return pdf ? quireset::testing::pdf_page_texts(device_file(queue).string())
                     : printed_pages(device_file(queue), dir_);
        };
        const std::vector<std::string> b_pages = pages_in("B");
        fs::remove(device_file(queue));
        pane.keys("clear; " + std::string(QUIRESET_BINARY) + " " + in + " PRN: /B; echo status=$?");
        pane.key("Enter");
        if (pages == 1) {
          ASSERT_TRUE(pane.shows("status=0")) << pane.screen();
          EXPECT_TRUE(pane.shows(std::string("its one page went to printer ") + queue + " alone"))
              << pane.screen();
          EXPECT_EQ(pane.screen().find("Press Enter"), std::string::npos) << pane.screen();
          // The run does not wait for a lone page to print.
          EXPECT_EQ(ended_state(newest(jobs(queue)).id), IPP_JSTATE_COMPLETED);
          EXPECT_EQ(printed_now(), b_pages);
          continue;
        }
        ASSERT_TRUE(pane.shows("Press Enter to print side B (q cancels it):")) << pane.screen();
        // The block: numbered lines, the question the last of them.
        const std::string screen = pane.screen();
        int steps = 0;
        for (int n = 1; n <= 9; ++n)
          if (screen.find("quireset: " + std::to_string(n) + ". ") != std::string::npos) steps = n;
        EXPECT_GE(steps, 3) << screen;
        EXPECT_LE(steps, 4) << screen;
        EXPECT_NE(screen.find("quireset: " + std::to_string(steps) + ". Press Enter"),
                  std::string::npos)
            << screen;
        EXPECT_NE(screen.find(type == "/N" ? "facing up" : "facing down"), std::string::npos)
            << screen;
        // The notes above speak of header sheets; the steps need not.
        EXPECT_EQ(screen.find("header sheet", screen.find("quireset: 1. ")), std::string::npos)
            << screen;
        std::vector<std::string> a_pages = pages_in("A");
        const bool blank_last = pages % 2 == 1 && type == "/N";
        if (blank_last) a_pages.push_back("");
        EXPECT_EQ(screen.find("leave it on top") != std::string::npos, blank_last) << screen;
        EXPECT_EQ(printed_now(), a_pages);
        pane.key("Enter");
        ASSERT_TRUE(pane.shows("status=0")) << pane.screen();
        EXPECT_TRUE(pane.shows("both sides are printed.")) << pane.screen();
        EXPECT_EQ(printed_now(), b_pages);
      }
    }
  }
}

// With /L every page ends in a form feed and a line end, which the print
// server's text filter would print as an empty sheet more after side A:
// side A's job leaves those bytes out (and, for an odd count, still ends
// with the blank sheet side B's last page needs).
TEST_F(stacking, a_text_cut_by_page_length_prints_no_empty_sheet_more) {
  for (const int lines : {4, 6}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    put("cut.txt", numbered_lines(lines));
    fs::remove(device_file("up"));
    const outcome r = quireset({"cut.txt", "PRN:", "/B", "/L=2"}, {"LPDEST=up"});
    ASSERT_EQ(r.status, 0) << errors();
    const auto [a, b] = side_jobs(errors());
    ASSERT_GT(b, 0) << errors();
    std::vector<std::string> a_pages = {"line 3 line 4"};
    if (lines == 6) a_pages.push_back("");
    EXPECT_EQ(printed("up", a), a_pages);
    admin({"cancel", std::to_string(b)});
  }
}

// The turn's lines on terminals of 60 and 100 columns: broken between
// words, each continuation under the text after "quireset: "; standard
// error into a file keeps each line whole.
TEST_F(stacking, the_steps_fit_terminals_of_60_and_100_columns_and_a_file_gets_one_line_each) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string step_two =
      "quireset: 2. Put them in the paper tray without turning the pile over, the top sheet still "
      "on top, the printed side facing up, the edge that went into the printer first going in "
      "first again (for these pages: their top edge).";
  for (const int columns : {60, 100}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    print_pane pane(dir_ / "work", client_env({"LPDEST=up"}), columns);
    pane.keys(std::string(QUIRESET_BINARY) + " five.txt PRN: /B; echo status=$?");
    pane.key("Enter");
    ASSERT_TRUE(pane.shows("Press Enter to print side B")) << pane.screen();
    const std::string screen = pane.screen();
    std::stringstream rows(screen);
    bool continued = false;
    for (std::string row; std::getline(rows, row);) {
      EXPECT_LE(row.size(), static_cast<size_t>(columns)) << row;
      continued = continued || row.rfind("          ", 0) == 0;
    }
    EXPECT_TRUE(continued) << screen;
    EXPECT_NE(unbroken(screen).find(step_two), std::string::npos) << screen;
    pane.key("q");
    ASSERT_TRUE(pane.shows("status=0")) << pane.screen();

    // Into a file: the same step on one line.
    pane.keys("clear; " + std::string(QUIRESET_BINARY) +
              " five.txt PRN: /B 2>err.txt; echo status=$?");
    pane.key("Enter");
    ASSERT_TRUE(pane.shows("Press Enter to print side B")) << pane.screen();
    pane.key("q");
    ASSERT_TRUE(pane.shows("status=0")) << pane.screen();
    EXPECT_NE(read_file(dir_ / "work/err.txt").find(step_two + "\n"), std::string::npos)
        << read_file(dir_ / "work/err.txt");
  }
}

}  // namespace
