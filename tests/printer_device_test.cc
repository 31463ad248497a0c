// What the run gives the print system, and how it reports what the print system
// said, on the in-memory host with a print system of the tests' own: the job
// title, the jobs of a two-sided print and their bytes, the advice for the
// turn of the pile, and the failures on each side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/paper_fit.h"
#include "run/messages.h"
#include "run_fixture.h"

namespace quireset::testing {
namespace {

// A print system that keeps every job in memory, notes the title each one
// started with, and can refuse any step of any job.
class fake_print_system : public print_system {
 public:
  // One job as the run drove it. The fields are filled by position in start_job, which gives five
  // values, so handed_over keeps its default of false.
  struct job {
    print_job_kind kind;
    std::string title;
    std::string bytes;
    bool ended = false;
    bool cancelled = false;
    bool handed_over = false;  // the turn's to handle
  };
  // Kept in the order of starting. The handle given out by start_job is the index here, from 0,
  // while the refuse_ fields and last_single_job count from 1, so handle 0 is job 1.
  std::vector<job> jobs;
  // The pointer is kept as given, not the text, so what it points to must still be alive at each
  // start_job.
  const char* title = nullptr;
  // What failure_detail returns. Tests set it before the run, and both null and "" are cases the
  // run must cope with.
  const char* detail = nullptr;
  // The job (by the order of starting, from 1) whose start, write or end
  // fails.
  int refuse_start = 0;
  // Refusing the write of a job also makes its end fail: with 2 here, write_job(1) returns -1 and
  // end_job(1) cancels the job and returns false. The value 0 matches no job in any of the three
  // refuse_ fields, since they are compared with numbers from 1.
  int refuse_write = 0;
  int refuse_end = 0;
  bool can_print_two_sided = true;
  // What turn_pile returns once it has noted the advice. The default lets a two-sided run go
  // through to success.
  turn_result turn_ends = turn_result::done;
  // The paper path: what the server says, and a stored one (when stored).
  bool knows_path = false;
  // Given out when the caller does not allow a stored path, or when stored_path does not have its
  // own stored flag set.
  paper_path server_path = {};
  paper_path stored_path = {};
  // Counts every question, including those answered with false, so that a test can show that a run
  // did not ask at all.
  int paths_asked = 0;
  // The use_stored argument of the latest question. It is also false before any question, so it
  // tells something only when paths_asked is above 0.
  bool stored_allowed = false;
  std::vector<std::string> advice_given;

  void set_job_title(const char* t) override { title = t; }
  bool two_sided() const override { return can_print_two_sided; }
  // Returns the index of the new job, or -1. A refused start adds nothing to jobs, so the count
  // stays the same and another try would be refused again.
  int start_job(print_job_kind kind) override {
    if (static_cast<int>(jobs.size()) + 1 == refuse_start) return -1;
    // The title is copied into the job here, so a later set_job_title affects just the jobs
    // started after it. "(none)" makes a start without a title show up in a comparison.
    jobs.push_back({kind, title == nullptr ? "(none)" : title, "", false, false});
    return static_cast<int>(jobs.size()) - 1;
  }
  // Takes all the bytes or none: a refused write leaves the job's bytes as they were. Several
  // writes to one job add up in order, which lets a test compare the whole with a file.
  int64_t write_job(int j, const uint8_t* bytes, size_t n) override {
    if (j + 1 == refuse_write) return -1;
    jobs[j].bytes.append(reinterpret_cast<const char*>(bytes), n);
    return static_cast<int64_t>(n);
  }
  // A job ends once as ended or cancelled. A refused end cancels this job alone; the jobs started
  // before it stay as they are until cancel_jobs is called.
  bool end_job(int j) override {
    if (jobs[j].cancelled) return false;
    if (j + 1 == refuse_end || j + 1 == refuse_write) {
      jobs[j].cancelled = true;
      return false;
    }
    jobs[j].ended = true;
    return true;
  }
  // Reaches jobs that have already ended too, as long as no turn has taken them over. So side A,
  // ended without trouble, can still be withdrawn when side B fails, while after turn_pile this
  // call changes nothing.
  void cancel_jobs() override {
    for (job& j : jobs)
      j.cancelled = j.cancelled || !j.handed_over;
  }
  // Every job passes to the turn before the result is returned, so a turn that fails or is
  // interrupted also keeps its jobs from a later cancel_jobs.
  turn_result turn_pile(const char* advice) override {
    advice_given.push_back(advice);
    for (job& j : jobs)
      j.handed_over = true;
    return turn_ends;
  }
  // When the path is not known, the caller's path is left untouched and false is returned. A
  // stored path wins over the server's if two things hold: the caller allows it, and its stored
  // flag is set.
  bool find_paper_path(bool use_stored, paper_path& path) override {
    ++paths_asked;
    stored_allowed = use_stored;
    if (!knows_path) return false;
    path = use_stored && stored_path.stored ? stored_path : server_path;
    return true;
  }
  const char* failure_detail() override { return detail; }
  // The number, from 1, of the latest single job that ended, or 0 when there is none; the
  // destination is set in both cases. With one ended single job this gives "office" and 1, the
  // words the tests expect on standard error.
  int last_single_job(const char** destination) override {
    *destination = "office";
    // Counts down from the size and looks at j - 1, because an unsigned index that went below zero
    // would wrap round and the loop would not stop.
    for (size_t j = jobs.size(); j > 0; --j)
      if (jobs[j - 1].kind == print_job_kind::single && jobs[j - 1].ended)
        return static_cast<int>(j);
    return 0;
  }
};

// A memory host and the fake the run prints on.
struct printing_host : memory_host {
  fake_print_system printer;
};

using testing::run_job;
// Stands beside the fixture's run_job, which the using declaration above keeps visible. The
// compiler chooses by the declared type of the host: a printing_host matches this one exactly and
// prints on its own fake, while a memory_host goes to the fixture's.
run_result run_job(printing_host& h, const std::vector<std::string>& words) {
  return testing::run_job(h, words, nullptr, &h.printer);
}

// An odd number of pages, split by form feeds, so a two-sided print of it has a side with no page
// and needs a blank sheet.
const std::string three_pages = "P1\fP2\fP3";

// The expected bytes are not spelled out: the same input is first run to a file on a plain host,
// and the print job must match that file.
TEST(printer_device, the_job_is_called_after_the_input_and_gets_the_bytes_a_file_would_hold) {
  memory_host to_file;
  to_file.put("notes.txt", three_pages);
  ASSERT_EQ(run_job(to_file, {"notes.txt", "OUT"}).status, 0);

  printing_host h;
  h.put("notes.txt", three_pages);
  const run_result r = run_job(h, {"notes.txt", "PRN:"});
  ASSERT_EQ(r.status, 0) << r.console;
  ASSERT_EQ(h.printer.jobs.size(), 1u);
  EXPECT_EQ(h.printer.jobs[0].kind, print_job_kind::single);
  EXPECT_EQ(h.printer.jobs[0].title, "notes.txt");
  EXPECT_EQ(h.printer.jobs[0].bytes, to_file.get("OUT"));
  EXPECT_TRUE(h.printer.jobs[0].ended);
  EXPECT_TRUE(h.printer.advice_given.empty());
  EXPECT_TRUE(h.printer_bytes.empty()) << "the printer port is not used with a print system";
  // Standard error names the job, which lpstat lists by its number.
  EXPECT_EQ(h.error_text, "quireset: sent to printer office as job 1.\n");
}

// A queue's job hands its own title to the run it starts: every job the run
// makes carries it, single or both sides, and the input's name nowhere.
TEST(printer_device, a_title_given_to_the_run_names_its_jobs_in_place_of_the_input) {
  // The two lists differ in /B alone, and their lengths, 3 and 4, are used below to tell the
  // single print from the two-sided one.
  for (const std::vector<const char*>& words :
       {std::vector<const char*>{"quireset", "doc.txt", "PRN:"},
        std::vector<const char*>{"quireset", "doc.txt", "PRN:", "/B"}}) {
    SCOPED_TRACE(words.size());
    printing_host h;
    h.put("doc.txt", three_pages);
    // The state is set up by hand because the run_job helper above has no place for a title. The
    // words start with the program's name, as in argv.
    auto s = std::make_unique<run_state>();
    s->sys = &h;
    s->printer = &h.printer;
    const int status = status_of(
        [&] { run(*s, static_cast<int>(words.size()), words.data(), "quarterly report"); });
    ASSERT_EQ(status, 0) << h.console_text << h.error_text;
    // Three words are the single print with one job, four are the two-sided print with two.
    ASSERT_EQ(h.printer.jobs.size(), words.size() == 3 ? 1u : 2u);
    for (const auto& j : h.printer.jobs)
      EXPECT_EQ(j.title, "quarterly report");
  }
}

struct detail_case {
  const char* name;
  std::vector<std::string> words;
  // Numbers of the jobs to refuse, from 1, with 0 for no refusal; they are copied straight into
  // the fake.
  int refuse_start, refuse_write, refuse_end;
  // Null stands for a print system that has nothing to say and "" for one that says nothing in
  // words. The run must add no extra line for either.
  const char* detail;
  // Compared with the end of the console text, since what the run prints before the failure is not
  // the matter here.
  std::string expected_tail;
};

TEST(printer_device, the_print_systems_words_follow_the_failure_on_a_line_of_their_own) {
  // The cases cover start, write and end, for single jobs and for each side. In the last one, job
  // 1 has no refusal of its own and end_job(1) cancels just job 2, so job 1 can be found cancelled
  // only if the run calls cancel_jobs.
  const std::vector<detail_case> cases = {
      {"open refused, with words",
       {"notes.txt", "PRN:"},
       1,
       0,
       0,
       "No default destination.",
       std::string(msg::output_not_created) + "PRN:\nNo default destination.\n"},
      {"open refused, silent",
       {"notes.txt", "LPT1:"},
       1,
       0,
       0,
       nullptr,
       std::string(msg::output_not_created) + "LPT1:\n"},
      {"open refused, empty words",
       {"notes.txt", "lst:"},
       1,
       0,
       0,
       "",
       std::string(msg::output_not_created) + "lst:\n"},
      {"stream refused",
       {"notes.txt", "PRN:"},
       0,
       1,
       0,
       "Request Entity Too Large",
       std::string(msg::write_failed) + "Request Entity Too Large\n"},
      {"job refused at the end",
       {"notes.txt", "PRN:", "/C"},
       0,
       0,
       1,
       "The printer is not accepting jobs.",
       std::string(msg::write_failed) + "The printer is not accepting jobs.\n"},
      {"side A refused",
       {"notes.txt", "PRN:", "/B"},
       1,
       0,
       0,
       "No default destination.",
       std::string(msg::output_a_not_created) + "PRN:\nNo default destination.\n"},
      {"side B refused",
       {"notes.txt", "lpt:", "/B"},
       2,
       0,
       0,
       "Destination \"cap\" is not accepting jobs.",
       std::string(msg::output_b_not_created) +
           "lpt:\nDestination \"cap\" is not accepting jobs.\n"},
      {"side B's stream refused",
       {"notes.txt", "PRN:", "/B", "/C"},
       0,
       2,
       0,
       "The connection to the print server broke.",
       std::string(msg::write_failed) + "The connection to the print server broke.\n"},
      {"side A refused at the end",
       {"notes.txt", "PRN:", "/B"},
       0,
       0,
       1,
       "server-error-internal-error",
       std::string(msg::write_failed) + "server-error-internal-error\n"},
      {"side B refused at the end",
       {"notes.txt", "PRN:", "/B"},
       0,
       0,
       2,
       "server-error-internal-error",
       std::string(msg::write_failed) + "server-error-internal-error\n"},
  };
  for (const detail_case& c : cases) {
    SCOPED_TRACE(c.name);
    printing_host h;
    h.put("notes.txt", three_pages);
    h.printer.detail = c.detail;
    h.printer.refuse_start = c.refuse_start;
    h.printer.refuse_write = c.refuse_write;
    h.printer.refuse_end = c.refuse_end;
    const run_result r = run_job(h, c.words);
    EXPECT_EQ(r.status, 1);
    // Must stop the case when the console text is shorter than the tail: the subtraction in the
    // next check would wrap round, and substr would throw for a start beyond the end.
    ASSERT_GE(r.console.size(), c.expected_tail.size()) << r.console;
    EXPECT_EQ(r.console.substr(r.console.size() - c.expected_tail.size()), c.expected_tail);
    // A failed run prints no part of any job, and turns no pile.
    for (const fake_print_system::job& j : h.printer.jobs)
      EXPECT_TRUE(j.cancelled) << j.title;
    EXPECT_TRUE(h.printer.advice_given.empty());
    // The input is the sole name left on the host, so the failed print has left no output file
    // behind.
    EXPECT_EQ(h.names(), std::vector<std::string>{"notes.txt"});
  }
}

struct two_sided_case {
  const char* name;
  std::string text;
  std::vector<std::string> switches;
  std::vector<std::string> advice;  // parts the advice must hold
};

// Each case runs twice, to files on a plain host and to the printer. The files out.A and out.B are
// the measure for the first and second job, so a change to the page layout needs no change here.
TEST(printer_device, two_sided_to_the_printer_is_two_jobs_with_the_bytes_of_the_two_files) {
  const std::string four_pages = "P1\fP2\fP3\fP4";
  // The steps, one line each, in the same words for the same movement of
  // the hand in every mode: side A's job prints the blank sheet an odd
  // count needs, and no header sheet, so none is added or taken away.
  const std::string blank_on_top =
      "1. Take side A's sheets out of the output tray as they lie, with the blank sheet it "
      "printed last for side B's last page: leave it on top.\n";
  const std::string blank_at_bottom =
      "1. Take side A's sheets out of the output tray as they lie, with the blank sheet it "
      "printed first for side B's last page: leave it at the bottom.\n";
  const std::string as_they_lie =
      "1. Take the printed sheets out of the output tray as they lie.\n";
  // The sentence goes on in the next piece, so the pieces end in a comma and a space. They are
  // joined below into the exact wording of the advice.
  const std::string same_order =
      "2. Put them in the paper tray without turning the pile over, the top sheet still on top, ";
  const std::string opposite_order =
      "2. Put them in the paper tray in the opposite order, the top sheet now at the bottom, "
      "without turning any sheet over, ";
  const std::string unknown_face =
      "the printed side facing the way it lay in the output tray (quireset --calibrate learns "
      "once how this printer stacks), ";
  const std::string face_down = "the printed side facing down, ";
  const std::string edge =
      "the edge that went into the printer first going in first again (for these pages: their "
      "top edge).\n";
  // Each expected advice is one joined string, so it is found only if the steps follow each other
  // without a gap. The last case has two pages, since its final form feed starts no third one;
  // that is why its advice speaks of no blank sheet.
  const std::vector<two_sided_case> cases = {
      {"odd, face up", three_pages, {"/B"}, {blank_on_top + same_order + unknown_face + edge}},
      {"even, face up", four_pages, {"/B"}, {as_they_lie + same_order + unknown_face + edge}},
      {"odd, collating", three_pages, {"/B", "/C"}, {blank_at_bottom + same_order + face_down}},
      {"even, collating", four_pages, {"/B", "/C"}, {as_they_lie + same_order + face_down + edge}},
      {"odd, collating with a sheet feeder",
       three_pages,
       {"/B", "/C", "/F"},
       {blank_on_top + opposite_order + face_down + edge}},
      {"even, collating with a sheet feeder",
       four_pages,
       {"/B", "/C", "/F"},
       {as_they_lie + opposite_order + face_down + edge}},
      {"a final form feed, double spaced", "P1\nx\fP2\f", {"/B", "/D"}, {as_they_lie}},
  };
  // Two names for the printer, in upper and lower case, must lead to the same jobs.
  for (const char* printer : {"PRN:", "lpt1:"}) {
    for (const two_sided_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " to " + printer);
      memory_host to_files;
      to_files.put("notes.txt", c.text);
      const run_result files = run_job(to_files, job("notes.txt", c.switches, "out"));
      ASSERT_EQ(files.status, 0);

      printing_host h;
      h.put("notes.txt", c.text);
      const run_result r = run_job(h, job("notes.txt", c.switches, printer));
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.console, files.console) << "the console texts are the same as for files";
      // Has to stop the case on a wrong count, since the checks below index both jobs.
      ASSERT_EQ(h.printer.jobs.size(), 2u);
      EXPECT_EQ(h.printer.jobs[0].kind, print_job_kind::side_a);
      EXPECT_EQ(h.printer.jobs[1].kind, print_job_kind::side_b);
      EXPECT_EQ(shown(h.printer.jobs[0].bytes), shown(to_files.get("out.A")));
      EXPECT_EQ(shown(h.printer.jobs[1].bytes), shown(to_files.get("out.B")));
      EXPECT_EQ(h.printer.jobs[0].title, "notes.txt");
      for (const fake_print_system::job& j : h.printer.jobs)
        EXPECT_TRUE(j.ended && !j.cancelled);
      EXPECT_EQ(h.names(), std::vector<std::string>{"notes.txt"}) << "no file is written";
      // Exactly one turn is asked for in a two-sided print. This too must stop the case, because
      // the parts are looked up in the first advice.
      ASSERT_EQ(h.printer.advice_given.size(), 1u);
      for (const std::string& part : c.advice)
        EXPECT_NE(h.printer.advice_given[0].find(part), std::string::npos)
            << part << " in\n"
            << h.printer.advice_given[0];
    }
  }
}

// With /B given but a single page, the run is expected to fall back to one job of kind single and
// leave turn_pile uncalled. The files run still serves as the measure for the console and the
// bytes.
TEST(printer_device, a_text_of_one_page_two_sided_is_one_job_of_its_page_and_no_turn) {
  const std::vector<two_sided_case> cases = {
      {"face up", "P1", {"/B"}, {}},
      {"collating: no blank sheet goes with it", "P1", {"/B", "/C"}, {}},
      {"collating with a sheet feeder", "P1", {"/B", "/C", "/F"}, {}},
      {"a page and a final form feed", "P1\f", {"/B"}, {}},
  };
  for (const two_sided_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_host to_files;
    to_files.put("one.txt", c.text);
    const run_result files = run_job(to_files, job("one.txt", c.switches, "out"));
    ASSERT_EQ(files.status, 0);

    printing_host h;
    h.put("one.txt", c.text);
    const run_result r = run_job(h, job("one.txt", c.switches, "PRN:"));
    EXPECT_EQ(r.status, 0);
    // The warning and the notes, as for files.
    EXPECT_EQ(r.console, files.console);
    EXPECT_NE(r.console.find(msg::single_page_warning), std::string::npos);
    ASSERT_EQ(h.printer.jobs.size(), 1u);
    EXPECT_EQ(h.printer.jobs[0].kind, print_job_kind::single);
    // The lone page is found in the side B file, not in side A's, so out.B is what the single job
    // must equal.
    EXPECT_EQ(shown(h.printer.jobs[0].bytes), shown(to_files.get("out.B")));
    EXPECT_TRUE(h.printer.jobs[0].ended && !h.printer.jobs[0].cancelled);
    EXPECT_TRUE(h.printer.advice_given.empty()) << "nothing to turn, nothing asked";
    EXPECT_EQ(h.error_text, "quireset: its one page went to printer office alone, as job 1.\n");
    EXPECT_EQ(h.names(), std::vector<std::string>{"one.txt"});
  }
}

TEST(printer_device, the_turns_end_is_the_runs_exit_status) {
  // Interrupted gives 130, the usual shell status for a program stopped by an interrupt, 128 plus
  // signal number 2.
  const std::vector<std::pair<turn_result, int>> cases = {
      {turn_result::done, 0}, {turn_result::failed, 1}, {turn_result::interrupted, 130}};
  for (const auto& [ends, status] : cases) {
    SCOPED_TRACE(status);
    printing_host h;
    h.put("notes.txt", three_pages);
    h.printer.turn_ends = ends;
    EXPECT_EQ(run_job(h, {"notes.txt", "PRN:", "/B"}).status, status);
    // The jobs are the turn's to handle: the run's end cancels none.
    for (const fake_print_system::job& j : h.printer.jobs)
      EXPECT_FALSE(j.cancelled);
  }
}

TEST(printer_device, without_a_print_system_two_sided_printing_is_refused_and_writes_no_file) {
  for (bool attached : {false, true}) {
    SCOPED_TRACE(attached ? "a print system that cannot" : "no print system");
    printing_host with;
    memory_host without;
    memory_host& h = attached ? static_cast<memory_host&>(with) : without;
    with.printer.can_print_two_sided = false;
    h.put("notes.txt", three_pages);
    const run_result r = run_job(h, {"notes.txt", "PRN:", "/B"});
    EXPECT_EQ(r.status, 1);
    // The whole console text is compared, not just its end: the page count for three pages comes
    // first, so the input has been read before the output is refused.
    EXPECT_EQ(r.console, page_count_line(3) + msg::output_a_not_created +
                             "PRN:\nThis build prints without a print server: two-sided printing "
                             "needs the .A and .B files, so name a file as the output.\n");
    // No .A or .B file may be left by the refused run.
    EXPECT_EQ(h.names(), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(h.printer_bytes.empty());
  }
}

// Fills paper_path by position, so a change in the order of its fields must be followed here. The
// two texts are the same for every path, and the expected lines below contain them.
paper_path path_of(bool collating, bool stored = false, bool sheet_feeder = false) {
  paper_path p = {collating, stored, sheet_feeder, true, "office", "printer office says so"};
  return p;
}

struct type_case {
  const char* name;
  std::vector<std::string> switches;  // after PRN: /B
  bool knows;
  paper_path server;
  paper_path stored;
  // The switches that, given by hand with /B for files, must produce the same bytes as the printer
  // run, which names just those in switches.
  std::vector<std::string> as_files;  // the switches whose files the jobs get
  bool asked;
  std::string said;  // the line on standard error, or "" for none
};

TEST(printer_device, a_print_job_that_names_no_type_takes_the_printers_own) {
  const std::string face_down = "quireset: printing for /C, the first page first: ";
  // In the case with /F named, both paths are on offer and differ: the server's says collating,
  // the stored one does not. The run must ask with use_stored false, so it gets the server's path
  // and prints as /C /F. With no switch named, the stored path wins and brings its own sheet
  // feeder setting.
  const std::vector<type_case> cases = {
      {"face up: /N",
       {},
       true,
       path_of(false),
       {},
       {"/N"},
       true,
       "quireset: printing for /N, the last page first: printer office says so; if it stacks "
       "the other way, name /C, or learn its paper path once: quireset --calibrate office\n"},
      {"face down: /C", {}, true, path_of(true), {}, {"/C"}, true, face_down},
      {"the stored path, sheet feeder and all",
       {},
       true,
       path_of(false),
       path_of(true, true, true),
       {"/C", "/F"},
       true,
       "quireset: printing for /C /F: printer office says so; name /C, /N or /F to print "
       "otherwise, or remove it: lpoptions -p office -r quireset-paper-path\n"},
      {"/N named: not asked", {"/N"}, true, path_of(true), {}, {"/N"}, false, ""},
      {"/C named, after /N: not asked", {"/N", "/C"}, true, path_of(false), {}, {"/C"}, false, ""},
      {"/F named: the printer's word for the type, never the stored path",
       {"/F"},
       true,
       path_of(true),
       path_of(false, true, false),
       {"/C", "/F"},
       true,
       face_down},
      {"the print system cannot tell: /N as ever", {}, false, {}, {}, {}, true, ""},
  };
  for (const type_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_host to_files;
    to_files.put("notes.txt", three_pages);
    // The reference run names the expected type outright, and the printer run below has to reach
    // it by asking.
    std::vector<std::string> file_switches = {"/B"};
    file_switches.insert(file_switches.end(), c.as_files.begin(), c.as_files.end());
    const run_result files = run_job(to_files, job("notes.txt", file_switches, "out"));
    ASSERT_EQ(files.status, 0);

    printing_host h;
    h.put("notes.txt", three_pages);
    h.printer.knows_path = c.knows;
    h.printer.server_path = c.server;
    h.printer.stored_path = c.stored;
    std::vector<std::string> switches = {"/B"};
    switches.insert(switches.end(), c.switches.begin(), c.switches.end());
    const run_result r = run_job(h, job("notes.txt", switches, "PRN:"));
    EXPECT_EQ(r.status, 0);
    // The notes on standard output are those of the type used.
    EXPECT_EQ(r.console, files.console);
    ASSERT_EQ(h.printer.jobs.size(), 2u);
    EXPECT_EQ(shown(h.printer.jobs[0].bytes), shown(to_files.get("out.A")));
    EXPECT_EQ(shown(h.printer.jobs[1].bytes), shown(to_files.get("out.B")));
    // One question at most: asked once when the type is open, and not at all when /C or /N was
    // named.
    EXPECT_EQ(h.printer.paths_asked, c.asked ? 1 : 0);
    if (c.asked) {
      // A stored path is allowed only if no switch besides /B was given; /F alone is enough to
      // rule it out.
      EXPECT_EQ(h.printer.stored_allowed, c.switches.empty());
    }
    if (c.said.empty()) {
      // Standard error may hold other lines, so the check is for the absence of this phrase and
      // not for an empty text.
      EXPECT_EQ(h.error_text.find("printing for"), std::string::npos) << h.error_text;
    } else {
      // Compares the beginning alone, which is why face_down above can stop after the colon.
      EXPECT_EQ(h.error_text.substr(0, c.said.size()), c.said);
    }
  }
}

TEST(printer_device, output_to_files_and_devices_keeps_the_default_type_and_asks_no_printer) {
  for (const char* output : {"out", "NUL:", "CON:"}) {
    SCOPED_TRACE(output);
    memory_host plain;
    plain.put("notes.txt", three_pages);
    ASSERT_EQ(run_job(plain, {"notes.txt", output}).status, 0);
    printing_host h;
    h.put("notes.txt", three_pages);
    // The fake is ready to answer with collating, which is not what these runs should use, so a
    // run that took its answer could show it in the output as well as in the count.
    h.printer.knows_path = true;
    h.printer.server_path = path_of(true);
    ASSERT_EQ(run_job(h, {"notes.txt", output}).status, 0);
    EXPECT_EQ(h.printer.paths_asked, 0);
    EXPECT_EQ(h.console_text, plain.console_text);
    EXPECT_EQ(h.get("out"), plain.get("out"));
    EXPECT_TRUE(h.printer.jobs.empty());
  }
}

// The first four fields say how the test sheets were printed and what was seen on them, the rest
// what must come out. The expected collating and sheet_feeder are not looked at when fits is
// false.
struct fit_case {
  bool printed_collating, printed_feeder, face_up;
  paper::landing seen;
  bool fits, collating, sheet_feeder;
};

TEST(test_sheets, the_setting_that_fits_follows_from_the_stacking_and_the_sheet_fed_first) {
  using paper::landing;
  // The rows follow one pattern. Face down asks for /C and face up for /N, whatever was printed.
  // The feeder setting stays as printed when the sheets landed right and flips for other_sheets.
  // If that calls for a feeder with the face up, nothing fits: printed without /F, face up,
  // other_sheets would need /F with /N, so fits is false. Printed with /C /F, face down,
  // other_sheets drops the /F and leaves /C.
  const std::vector<fit_case> cases = {
      // Printed for /N or /C, the advice feeds the sheet printed last first.
      {false, false, true, landing::right, true, false, false},
      {true, false, true, landing::right, true, false, false},
      {true, false, false, landing::right, true, true, false},
      {false, false, false, landing::right, true, true, false},
      {true, false, false, landing::other_sheets, true, true, true},
      {false, false, true, landing::other_sheets, false, false, false},
      // Printed for /C /F, it feeds the sheet printed first first.
      {true, true, false, landing::right, true, true, true},
      {true, true, false, landing::other_sheets, true, true, false},
      {true, true, true, landing::other_sheets, true, false, false},
      {true, true, true, landing::right, false, false, false},
      // A page turned round, or side B not on the backs, no setting mends.
      {true, false, false, landing::upside_down, false, false, false},
      {false, false, true, landing::not_on_backs, false, false, false},
  };
  for (const fit_case& c : cases) {
    // The leading colons are needed: inside quireset::testing, a plain testing would name this
    // namespace and not the one of GoogleTest.
    SCOPED_TRACE(::testing::Message()
                 << "printed " << (c.printed_collating ? "/C" : "/N")
                 << (c.printed_feeder ? " /F" : "") << ", face " << (c.face_up ? "up" : "down")
                 << ", seen " << static_cast<char>(c.seen));
    const paper::fitting f = paper::fit(c.printed_collating, c.printed_feeder, c.face_up, c.seen);
    EXPECT_EQ(f.fits, c.fits);
    // The setting is checked and stored just for a fit; otherwise the result must carry advice
    // instead.
    if (c.fits) {
      EXPECT_EQ(f.collating, c.collating);
      EXPECT_EQ(f.sheet_feeder, c.sheet_feeder);
      // What the next run reads back is what was stored.
      bool collating = !f.collating;
      // Both variables start at the opposite of the fitted values, so a read that returned true
      // without setting them would fail the two checks below.
      bool feeder = !f.sheet_feeder;
      EXPECT_TRUE(paper::read_option_value(paper::option_value(f.collating, f.sheet_feeder),
                                           collating, feeder));
      EXPECT_EQ(collating, f.collating);
      EXPECT_EQ(feeder, f.sheet_feeder);
    } else {
      EXPECT_NE(f.advice, nullptr);
    }
  }
}

}  // namespace
}  // namespace quireset::testing
