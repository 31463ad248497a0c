// The program started as a print queue's backend, by the name of the
// queue's device, with what the print server passes it: what it refuses
// before it asks the server anything, each with the state line the server
// shows for the job and a backend's status. No print server is needed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct run_result {
  int status;
  std::string errors;
};

// Runs the built program with argv[0] and the words as they are, the
// environment as given, no standard input; its standard error.
run_result backend(const std::string& name, const std::vector<std::string>& words,
                   const std::vector<std::string>& env) {
  std::vector<char*> args;
  args.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& w : words)
    args.push_back(const_cast<char*>(w.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int err[2];
  if (::pipe(err) != 0) return {-1, ""};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::execve(QUIRESET_BINARY, args.data(), envp.data());
    ::_exit(127);
  }
  ::close(err[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

struct refusal {
  const char* what;
  std::string device;
  std::string job_id;
  std::string options;
  bool with_folder;
  std::string said;  // the start of the state line
  std::string copies = "1";
};

TEST(queue_backend, refuses_what_the_server_passes_it_when_it_is_not_of_the_form_it_takes) {
  // A list of options it takes gets as far as the temporary folder, which
  // these runs have not: the refusal then is that one.
  const std::string no_folder = "ERROR: the print server gave the backend no temporary folder";
  const refusal cases[] = {
      {"a layout of another name", "quireset:/office", "12", "QuiresetLayout=Sideways", true,
       "ERROR: QuiresetLayout=Sideways is no layout: TwoSided or Booklet: nothing is printed"},
      {"the layout twice, two ways", "quireset:/office", "12",
       "QuiresetLayout=TwoSided number-up=1 quiresetlayout=Booklet", true,
       "ERROR: quiresetlayout is given twice, with two values"},
      {"a name the server writes no option with", "quireset:/office", "12",
       "finishings=3 =landscape", true,
       "ERROR: the job's options cannot be read (at \"=landscape\")"},
      {"a quote the server would have escaped", "quireset:/office", "12", "job-name='report'", true,
       "ERROR: the job's options cannot be read (a quote the server would have escaped)"},
      {"a device of another form", "quireset://office", "12", "", true,
       "ERROR: the queue's device quireset://office names no printer"},
      {"a device naming no printer", "quireset:/", "12", "", true,
       "ERROR: the queue's device quireset:/ names no printer"},
      {"a device with a slash in its printer", "quireset:/office%2Fback", "12", "", true,
       "ERROR: the queue's device quireset:/office%2Fback names no printer"},
      {"a device with a broken escape", "quireset:/office%2", "12", "", true,
       "ERROR: the queue's device quireset:/office%2 names no printer"},
      {"a job number that is none", "quireset:/office", "12a", "", true,
       "ERROR: the print server started the backend without a job"},
      {"copies that are no number", "quireset:/office", "12", "", true,
       "ERROR: the print server started the backend without a job", "0"},
      {"options escaped as the server writes them", "quireset:/office", "12",
       "job-name=My\\ \\'report\\' landscape nofit-to-page QuiresetLayout=Booklet "
       "page-ranges=1-3,5 note=a\\\\b",
       false, no_folder},
      {"the layout twice, the same way", "quireset:/office%2D2", "12",
       "QuiresetLayout=TwoSided QUIRESETLAYOUT=twosided", false, no_folder},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env = {"PRINTER=office-two-sided", "DEVICE_URI=" + c.device};
    if (c.with_folder) env.push_back("TMPDIR=/nonexistent-quireset-folder");
    const run_result r =
        backend(c.device, {c.job_id, "alice", "report.pdf", c.copies, c.options}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors.rfind(c.said, 0), 0u) << r.errors;
    EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << r.errors;
  }
}

TEST(queue_backend, lists_no_device_and_says_how_it_is_started_otherwise) {
  // The server lists devices by starting each backend with no word.
  const run_result listing =
      backend("quireset", {}, {"SOFTWARE=CUPS/2.4.2", "CUPS_SERVERBIN=/usr/lib/cups"});
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.errors, "");
  const run_result usage = backend("quireset:/office", {"12", "alice"}, {});
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.errors, "Usage: quireset:/office job-id user title copies options [file]\n");
}

}  // namespace
