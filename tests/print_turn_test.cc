// Two-sided printing through the private print server: the two jobs, side
// B held, and the turn between them on a terminal (the answer, Ctrl-C and
// Ctrl-Z, a stopped printer, a server that restarts, a lost terminal, other
// jobs between the sides, side A printed again or aborted).
#include "print_server_fixture.h"

namespace print_server_testing {
namespace {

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
  write_file(ppd, minimal_ppd(pass_through) + duplex_ppd_lines);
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

}  // namespace
}  // namespace print_server_testing
