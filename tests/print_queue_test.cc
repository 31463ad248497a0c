// The print queue that quireset sets up on the server (its backend): the
// queue's setup, a job's two sides, held side B, failures, the stored
// paper path, booklets, a printer that stops and a cancelled job.
#include "print_server_fixture.h"

namespace print_server_testing {
namespace {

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
    return run_program(argv, "/", client_env(env), dir_ / "log/quireset.err", uid);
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

  // A four-page PDF on the two-sided queue of a printer that its first
  // job stops: the queue's job, and its state line once it tells how to
  // cancel the sides it made.
  void queue_on_a_jam(int& queued, std::string& said) {
    ASSERT_NO_FATAL_FAILURE(start_queue_server());
    ASSERT_NO_FATAL_FAILURE(add_jamming_printer());
    put("report.pdf", quireset::testing::make_pdf({.pages = 4}));
    queued = lp("jam-two-sided", "alice", "report.pdf");
    ASSERT_GT(queued, 0);
    said = wait_message(queued, "cancel ");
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
  int queued = 0;
  std::string said;
  ASSERT_NO_FATAL_FAILURE(queue_on_a_jam(queued, said));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      said, m,
      std::regex("printer jam is stopped \\(.*\\): side A is job ([0-9]+), "
                 "side B job ([0-9]+) \\(held: quireset --side-b or lp -i ([0-9]+) -H resume")))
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
  int queued = 0;
  std::string said;
  ASSERT_NO_FATAL_FAILURE(queue_on_a_jam(queued, said));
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

}  // namespace
}  // namespace print_server_testing
