// Printing through the private print server, one job a run: the bytes the
// printer gets, where the job goes and with which options, and the ways a
// job fails (no server, a server gone or stopped midway).
#include "print_server_fixture.h"

namespace print_server_testing {
namespace {

// One run of the first test. The printer name must stay the second word, since the test swaps
// words[1] for a file name to get the reference output.
struct raw_case {
  const char* name;
  std::string text;
  std::vector<std::string> words;  // the input is in.txt
  // Left empty, the printed bytes are compared only with the reference run. When set, the
  // reference itself is checked against it too.
  std::string known;               // the bytes, where they are worked out here
};

TEST_F(printing, the_printer_receives_the_bytes_a_file_would_hold_in_one_job_per_run) {
  start_server();
  add_queue("raw", pass_through);
  std::string lines;
  // Five lines stand before the form feed and seven after it, so neither stretch is a multiple of
  // the 4 in /L=4.
  for (int i = 1; i <= 12; ++i)
    lines += "line " + std::to_string(i) + "\r\n" + (i == 5 ? "\f" : "");
  // 40 pages of 60 lines come to 78,340 bytes.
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
  // Ended jobs stay in the queue's history, so the count expected is the running total. A run that
  // sent two jobs, or none, would make the sizes differ.
  size_t count = 0;
  for (const raw_case& c : cases) {
    SCOPED_TRACE(c.name);
    put("in.txt", c.text);
    // Clears what the case before printed, so a run that prints nothing cannot pass on old bytes.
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
    // The errors still belong to the printer run here. They must be read before the reference run,
    // which has messages of its own.
    for (const std::string& w : type_chosen(errors()))
      to_file.push_back(w);
    const outcome reference = quireset(to_file);
    ASSERT_EQ(reference.status, 0);
    EXPECT_EQ(r.out, reference.out);
    const std::string expected = read_file(dir_ / "work/reference.out");
    // Removed so that the next case cannot read this one's reference should its own run write
    // none.
    fs::remove(dir_ / "work/reference.out");
    if (!c.known.empty()) {
      EXPECT_EQ(expected, c.known);
    }
    const std::string printed = read_file(device_file("raw"));
    // The size is compared apart from the bytes, and the bytes as a plain bool, so a failure shows
    // two numbers and an offset and not the whole text.
    EXPECT_EQ(printed.size(), expected.size());
    EXPECT_TRUE(printed == expected)
        << "differs from byte "
        << std::mismatch(printed.begin(), printed.end(), expected.begin(), expected.end()).first -
               printed.begin();
  }
}

// Returns the page count that pdfinfo reports, or -1 when the tool is not installed or prints no
// such line. Callers compare with a positive number, so -1 fails the test there.
int pdf_page_count(const fs::path& pdf, const fs::path& folder) {
  const std::string tool = find_program("pdfinfo");
  if (tool.empty()) return -1;
  const outcome r = run_program({tool, pdf.string()}, folder, {}, "/dev/null");
  // The newline in the search text ties the match to the start of a line.
  const size_t at = r.out.find("\nPages:");
  // The 7 is the length of the search text, newline included. atoi skips the padding after it, so
  // "\nPages:    3" gives 3.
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
  // lp returns once the job is queued, so the test waits for the job to end before it reads the
  // PDF.
  ASSERT_EQ(ended_jobs("text", 1).size(), 1u);
  ASSERT_EQ(pdf_page_count(pdf, dir_), 3);
  const std::vector<std::string> expected = pdf_pages(pdf, dir_);
  // Both jobs print to the same device file. Removing it here means the pages read later can only
  // come from the quireset run.
  fs::remove(pdf);

  // The same three pages as in expected.txt but first to last. /N prints the last page first,
  // which should bring them back to the order lp was given.
  put("three.txt", "first page\n\fsecond page\nline two\n\fthird page\nline two\nline three\n");
  const outcome r = quireset({"three.txt", "PRN:", "/N"}, {"LPDEST=text"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, page_count_line(3));
  // Two jobs: the one from lp and the one from quireset.
  const std::vector<job_info> done = ended_jobs("text", 2);
  ASSERT_EQ(done.size(), 2u);
  for (const job_info& j : done)
    EXPECT_EQ(j.state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(pdf_page_count(pdf, dir_), 3);
  const std::vector<std::string> printed = pdf_pages(pdf, dir_);
  // Stops the test on a different number of pages, which keeps the index in the loop below inside
  // both lists.
  ASSERT_EQ(printed.size(), expected.size());
  for (size_t i = 0; i < printed.size(); ++i)
    EXPECT_EQ(printed[i], expected[i]) << "sheet " << i + 1;
  // The pages differ from one another, so the order is really checked.
  EXPECT_NE(expected[0], expected[1]);
  EXPECT_NE(expected[1], expected[2]);
}

// One way of choosing a printer: the environment, the user's saved default, and the queue that
// should get the job.
struct choice_case {
  const char* name;
  std::vector<std::string> env;
  const char* user_default;  // set with lpoptions -d, or null
  const char* chosen;
};

TEST_F(printing, the_job_goes_where_the_users_print_settings_say) {
  start_server();
  // Each source of a default names a different queue, so the queue that got the job tells which
  // source won.
  for (const char* q : {"first", "second", "third", "fourth"})
    add_queue(q, pass_through);
  admin({"lpadmin", "-d", "fourth"});
  // Each row adds one source to those of the row before, and the one added should win. In the last
  // row fourth, third, second and first are all named, and first gets the job.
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
    // Saved defaults outlive a run, so both places are cleared before each case. Otherwise a
    // default set for one case would still be in force in the next.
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
  // 66 lines is more than the 60 that fit at six to the inch and less than the 80 at eight, so the
  // sheet count, 2 or 1, shows whether the saved option was used.
  const std::string page = numbered_lines(66);
  put("long.txt", page);
  put("two.txt", page + "\f" + page);
  // Six lines to the inch put 60 on a sheet; eight put 80.
  const std::vector<std::pair<const char*, int>> cases = {{nullptr, 2}, {"lpi=8", 1}};
  // The row without options has to come first, because nothing in the loop takes a saved option
  // away again.
  for (const auto& [option, sheets] : cases) {
    SCOPED_TRACE(option != nullptr ? option : "no options");
    if (option != nullptr) admin({"lpoptions", "-p", "text", "-o", option});
    fs::remove(device_file("text"));
    // Each pass leaves three jobs behind, one single-sided and two for the sides, so the count is
    // taken afresh: 0 on the first pass, 3 on the second.
    const size_t before = jobs("text").size();
    ASSERT_EQ(quireset({"long.txt", "PRN:", "/C"}, {"LPDEST=text"}).status, 0);
    ASSERT_EQ(ended_jobs("text", before + 1).size(), before + 1);
    EXPECT_EQ(pdf_page_count(device_file("text"), dir_), sheets);

    // Both sides of a two-sided print: side A holds one of the pages.
    fs::remove(device_file("text"));
    ASSERT_EQ(quireset({"two.txt", "PRN:", "/B", "/N"}, {"LPDEST=text"}).status, 0);
    // The numbers of the two jobs are taken from the run's messages. Side B waits on hold until it
    // is resumed below.
    const auto [a, b] = side_jobs(errors());
    ASSERT_GT(b, 0) << errors();
    EXPECT_EQ(ended_state(a), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(pdf_page_count(device_file("text"), dir_), sheets);
    // Side B is released only after side A's sheets are counted, because both print to the same
    // device file.
    admin({"lp", "-i", std::to_string(b), "-H", "resume"});
    EXPECT_EQ(ended_state(b), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(pdf_page_count(device_file("text"), dir_), sheets);
  }
}

// One run that should fail before any job exists, with the exact text it should end with.
struct failure_case {
  const char* name;
  std::vector<std::string> env;
  // The message repeats this name as it was typed, lower case included, so the rows use different
  // spellings.
  std::string words_output;   // the printer name used
  std::string expected_tail;  // after the page count line
  // Adds /B to the words. The message then names user output file.a, since side A is the first
  // output to be opened.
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

  // The queues are added only after the run above, which needs a server with no printer at all.
  add_queue("raw", pass_through);
  add_queue("closed", pass_through);
  // A rejecting queue still exists, so its message differs from the one for a name that is not
  // known.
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
  // Checked once after all the cases: no printer name was taken for a file name, and no refused
  // run left a job in either queue.
  EXPECT_TRUE(no_printer_files(dir_ / "work"));
  EXPECT_TRUE(jobs("raw").empty());
  EXPECT_TRUE(jobs("closed").empty());
  EXPECT_FALSE(fs::exists(device_file("raw")));
}

// A print server that takes connections and never says a word.
class silent_server {
 public:
  // The socket is listening before the constructor returns, so a client started next can connect
  // even if the thread has not run yet.
  explicit silent_server(const fs::path& path) : listener_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 8);
    thread_ = std::thread([this] {
      for (;;) {
        // The wait is cut into 50 ms steps so that the thread gets to look at stop_. A plain
        // accept would block for good once no client comes.
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
          if (stop_) return;
          continue;
        }
        const int c = ::accept(listener_, nullptr, nullptr);
        // Accepted connections are kept open, because closing one would tell the client that the
        // server is gone, which is a different failure from silence.
        if (c >= 0) held_.push_back(c);
      }
    });
  }
  // The thread is joined before any socket is closed, so it cannot poll a closed listener or add
  // to held_ while the loop reads it.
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
  // The full text of the error output. Comparing it whole also shows that the notice and the
  // giving up are each said once in a run.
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
    // The lower limit sits just under the 1.5 s bound. The upper one leaves room for a slow
    // machine yet stays far below the 30 s of the real program.
    EXPECT_LT(took, 4000ms);
  }
}

// Passes one connection at a time between a socket of its own and the
// server's, and cuts the connection once the client has sent `limit` bytes
// on it: a server that goes away while a job streams.
class cutting_proxy {
 public:
  // A failed bind or listen is kept in ready_ for the test to assert on. It is set before the
  // thread starts, so it needs no atomic.
  cutting_proxy(const fs::path& own, const fs::path& server, size_t limit)
      : listener_(::socket(AF_UNIX, SOCK_STREAM, 0)), server_(server), limit_(limit) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The structure is zeroed and the last byte is never written, so the path stays terminated
    // even when it is cut short.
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
  // Serves clients in turn: a second one waits in the listen backlog until relay returns. If the
  // real server cannot be reached, the client's connection is simply closed.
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
    // Counted anew for each connection, so short requests on connections of their own do not add
    // up to the limit.
    size_t sent = 0;
    char buffer[4096];
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        // A hang-up is handled by reading too: whatever is still buffered is passed on first, and
        // then read returns 0 and ends the relay.
        if ((p[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
        if (n <= 0) return;
        // Only bytes from the client count, and the read that passes the limit is not forwarded.
        // With a limit of 100000 and full reads of 4096, 24 reads (98304 bytes) go through and the
        // 25th cuts the connection.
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
  // Written by one thread and read by the other while both run, as is cut_, hence atomic.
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
  // Shows that the run failed because the proxy cut the connection and not for some earlier
  // reason.
  EXPECT_TRUE(proxy.cut());
  EXPECT_EQ(r.status, 1) << "ended by a signal when -1";
  EXPECT_EQ(r.out,
            page_count_line(1) + write_failed + "The connection to the print server broke.\n");
  // The job was created before its pages were sent, so it is in the history even though the run
  // failed. It should be canceled, with none of its partial text printed.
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
  // With /B these notes come out before the failure, so they stand between the page count and the
  // error text.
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
    // A run makes one job per side: two words give one job and three words give two, so the totals
    // are 1 and then 3.
    count += words.size() - 1;
    const std::vector<job_info> done = ended_jobs("raw", count);
    ASSERT_EQ(done.size(), count);
    // Covers side B's job as well, which must not stay behind on hold when side A fails.
    for (const job_info& j : done)
      EXPECT_EQ(j.state, IPP_JSTATE_CANCELED) << j.title;
    EXPECT_TRUE(read_file(device_file("raw")).empty());
    EXPECT_TRUE(no_printer_files(dir_ / "work"));
  }
}

TEST_F(printing, a_stopped_queue_takes_the_job_and_prints_it_when_started) {
  start_server();
  add_queue("raw", pass_through);
  // A disabled queue still accepts jobs but does not print them, unlike the rejecting queue in the
  // test of failed starts.
  admin({"cupsdisable", "raw"});
  put("in.txt", "A\fB");
  const outcome r = quireset({"in.txt", "PRN:", "/C"}, {"LPDEST=raw"});
  // The run succeeds once the server has taken the job; it does not wait for the printing.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, page_count_line(2));
  // Asks for the jobs as they stand, since a job in a stopped queue would not reach an ended
  // state.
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

}  // namespace
}  // namespace print_server_testing
