// How the printer stacks its sheets, through the private print server: the
// order each stacking needs, a saved order, a stored paper path, and the
// test sheets that find the path and store it.
#include "print_server_fixture.h"

namespace print_server_testing {
namespace {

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

// The guided print as a first-time user meets it, in a terminal of a tmux
// server of the test's own: a face-up and a face-down printer, 1, 2 and 5
// pages, a text and a PDF. The question's block is at most four steps;
// each side is read back as the printer got it, side A with the blank
// sheet it prints where the count is odd and its file has none.
TEST_F(stacking, the_guided_trial_reads_each_side_back_after_at_most_four_steps) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  int cases_run = 0;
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
        // The case's number, printed after the screen is cleared: until it
        // shows, the last case's question and status are still on it.
        const std::string marker = "case " + std::to_string(++cases_run);
        pane.keys("clear; printf 'case %s\\n' " + std::to_string(cases_run) + "; " +
                  std::string(QUIRESET_BINARY) + " " + in + " PRN: /B; echo status=$?");
        pane.key("Enter");
        ASSERT_TRUE(pane.shows(marker)) << pane.screen();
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
    // "into a file", printed after the screen is cleared: until it shows,
    // the first run's question and status are still on it.
    pane.keys("clear; printf 'into a %s\\n' file; " + std::string(QUIRESET_BINARY) +
              " five.txt PRN: /B 2>err.txt; echo status=$?");
    pane.key("Enter");
    ASSERT_TRUE(pane.shows("into a file")) << pane.screen();
    ASSERT_TRUE(pane.shows("Press Enter to print side B")) << pane.screen();
    pane.key("q");
    ASSERT_TRUE(pane.shows("status=0")) << pane.screen();
    EXPECT_NE(read_file(dir_ / "work/err.txt").find(step_two + "\n"), std::string::npos)
        << read_file(dir_ / "work/err.txt");
  }
}

}  // namespace
}  // namespace print_server_testing
