// The output files: their names, the cut of an older file's tail, the leading
// blank sheet, the operator notes, devices and the open failures.
#include "output/output_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "run/messages.h"
#include "run_fixture.h"

namespace quireset {
namespace {

using testing::EOT;
using testing::page_count_line;
using testing::run_job;

struct names_case {
  std::vector<std::string> words;
  std::vector<std::string> files;  // every file the run leaves besides IN
};

void PrintTo(const names_case& c, std::ostream* os) {
  *os << testing::shown(c.words);
}

class output_file_names : public ::testing::TestWithParam<names_case> {};

TEST_P(output_file_names, are_formed_from_the_filespec) {
  const names_case& c = GetParam();
  memory_host h;
  h.put("IN", "P1\fP2");
  const auto r = run_job(h, c.words);
  ASSERT_EQ(r.status, 0) << r.console;
  for (const std::string& f : c.files)
    EXPECT_TRUE(h.exists(f)) << f;
  size_t opened = 0;
  for (const op_record& op : h.log)
    opened += op.kind == op_kind::open_write;
  EXPECT_EQ(opened, c.files.size());
}

INSTANTIATE_TEST_SUITE_P(
    cases, output_file_names,
    ::testing::Values(
        names_case{{"IN", "OUT.TXT"}, {"OUT.TXT"}}, names_case{{"IN"}, {"temp0.fil"}},
        names_case{{"IN", "/C"}, {"temp0.fil"}},
        names_case{{"IN", "OUT.TXT", "/B"}, {"OUT.A", "OUT.B"}},
        names_case{{"IN", "REPORT", "/B"}, {"REPORT.A", "REPORT.B"}},
        names_case{{"IN", "OUT.A", "/B"}, {"OUT.A", "OUT.B"}},
        names_case{{"IN", "C:\\MY.DIR\\JAN.PRN", "/B"}, {"C:\\MY.A", "C:\\MY.B"}},
        names_case{{"IN", "/B"}, {".A", ".B"}},
        // Neither a blank nor a line feed of a command-line word ends the
        // stem: only the first full stop after the last "/" does.
        names_case{{"IN", "my report.txt", "/B"}, {"my report.A", "my report.B"}},
        names_case{{"IN", "keep\nevil.prn", "/B"}, {"keep\nevil.A", "keep\nevil.B"}},
        // The search starts after the last "/": files stay in the
        // folder asked for.
        names_case{{"IN", "./out.txt", "/B"}, {"./out.A", "./out.B"}},
        names_case{{"IN", "dir.d/report", "/B"}, {"dir.d/report.A", "dir.d/report.B"}},
        names_case{{"IN", "/tmp/v1.2/out.txt", "/B"}, {"/tmp/v1.2/out.A", "/tmp/v1.2/out.B"}},
        names_case{{"IN", "a.b/c.d/e.f.g", "/B"}, {"a.b/c.d/e.A", "a.b/c.d/e.B"}}));

// An existing file that was longer loses its old tail after a run that
// succeeds: no reader finds the old pages behind the new byte 26.
TEST(output_files, existing_longer_files_end_at_their_end_of_text_byte) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{"IN", "OUT.TXT", "/C"},
                                                {"IN", "OUT", "/B"},
                                                {"IN", "OUT", "/B", "/D"}}) {
    SCOPED_TRACE(testing::shown(words));
    memory_host fresh;
    fresh.put("IN", "P1\fP2\fP3");
    ASSERT_EQ(run_job(fresh, words).status, 0);
    memory_host h;
    h.put("IN", "P1\fP2\fP3");
    const std::vector<std::string> outputs = words.size() == 3 && words[2] == "/C"
                                                 ? std::vector<std::string>{"OUT.TXT"}
                                                 : std::vector<std::string>{"OUT.A", "OUT.B"};
    for (const std::string& name : outputs)
      h.put(name, std::string(1000, 'o'));
    ASSERT_EQ(run_job(h, words).status, 0);
    for (const std::string& name : outputs)
      EXPECT_EQ(h.get(name), fresh.get(name)) << name;
    // Each file is cut after its byte 26 and then closed, the .A file first.
    std::vector<std::string> ends;
    for (const op_record& op : h.log) {
      if (op.kind == op_kind::cut) ends.push_back("cut " + op.target);
      if (op.kind == op_kind::close && op.target != "IN") ends.push_back("close " + op.target);
    }
    std::vector<std::string> want;
    for (const std::string& name : outputs) {
      want.push_back("cut " + name);
      want.push_back("close " + name);
    }
    EXPECT_EQ(ends, want);
  }
}

TEST(output_files, a_failed_run_leaves_the_old_bytes_behind_the_new_ones) {
  // The second slot cannot position the input: the first page is out, over
  // the old bytes, and nothing is cut or ended.
  memory_host probe;
  probe.put("IN", "P1\fP2\fP3");
  ASSERT_EQ(run_job(probe, {"IN", "OUT.TXT", "/C"}).status, 0);
  long second_slot = 0;
  int seeks = 0;
  for (size_t i = static_cast<size_t>(testing::second_pass_open(probe)); i < probe.log.size();
       ++i) {
    if (probe.log[i].kind == op_kind::seek && ++seeks == 2) second_slot = static_cast<long>(i) + 1;
  }
  ASSERT_GT(second_slot, 0);
  memory_host h;
  h.put("IN", "P1\fP2\fP3");
  const std::string old(1000, 'o');
  h.put("OUT.TXT", old);
  h.fail_at = second_slot;
  EXPECT_EQ(run_job(h, {"IN", "OUT.TXT", "/C"}).status, 1);
  EXPECT_EQ(h.get("OUT.TXT"), "P1\f" + old.substr(3));
  for (const op_record& op : h.log)
    EXPECT_NE(op.kind, op_kind::cut);
}

TEST(output_files, a_file_without_a_length_of_its_own_is_left_as_it_is) {
  memory_host h;
  h.put("IN", "new");
  h.put("FIFO", std::string(10, 'o'));
  h.make_special("FIFO");
  ASSERT_EQ(run_job(h, {"IN", "FIFO", "/C"}).status, 0);
  EXPECT_EQ(h.get("FIFO"), "new" + EOT + std::string(6, 'o'));
}

// The cut is the last write of a file: failing, it fails the run, and the
// files are left as a failed run leaves them, uncut.
TEST(output_files, a_failed_cut_is_a_write_failure) {
  struct cut_case {
    std::vector<std::string> words;
    std::string failing;
    std::map<std::string, std::string> files;  // what each file holds after
  };
  const std::string old(20, 'o');
  const std::vector<cut_case> cases = {
      {{"IN", "OUT.TXT", "/C"}, "OUT.TXT", {{"OUT.TXT", "P1\fP2\fP3" + EOT + old.substr(9)}}},
      {{"IN", "OUT", "/B"},
       "OUT.A",
       {{"OUT.A", "P2 " + EOT + old.substr(4)}, {"OUT.B", "P3\f\r\nP1 " + EOT + old.substr(9)}}},
      {{"IN", "OUT", "/B"},
       "OUT.B",
       {{"OUT.A", "P2 " + EOT}, {"OUT.B", "P3\f\r\nP1 " + EOT + old.substr(9)}}},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.failing);
    memory_host probe;
    probe.put("IN", "P1\fP2\fP3");
    const auto good = run_job(probe, c.words);
    ASSERT_EQ(good.status, 0);
    memory_host h;
    h.put("IN", "P1\fP2\fP3");
    for (const auto& [name, bytes] : c.files)
      h.put(name, old);
    for (size_t i = 0; i < probe.log.size(); ++i) {
      if (probe.log[i].kind == op_kind::cut && probe.log[i].target == c.failing)
        h.fail_at = static_cast<long>(i) + 1;
    }
    ASSERT_GT(h.fail_at, 0);
    const auto r = run_job(h, c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, good.console + msg::write_failed);
    for (const auto& [name, bytes] : c.files)
      EXPECT_EQ(h.get(name), bytes) << name;
  }
}

struct notes_case {
  std::string text;
  std::vector<std::string> options;
  bool blank_sheet;
  std::string notes;  // what follows the page count line
};

void PrintTo(const notes_case& c, std::ostream* os) {
  *os << testing::shown(c.text) + " " + testing::shown(c.options);
}

const std::string W = msg::single_page_warning;
const std::string N1 = msg::note_remove_blank;
const std::string N2 = msg::note_remove_headers;
const std::string N3 = msg::note_keep_blank;
const std::string N4 = msg::note_add_blank;

class output_files_notes : public ::testing::TestWithParam<notes_case> {};

TEST_P(output_files_notes, tell_the_operator_what_to_do) {
  const notes_case& c = GetParam();
  memory_host h;
  h.put("IN", c.text);
  std::vector<std::string> switches{"/B"};
  switches.insert(switches.end(), c.options.begin(), c.options.end());
  const auto r = run_job(h, testing::job("IN", switches));
  ASSERT_EQ(r.status, 0);
  int pages = 1;
  for (char ch : c.text)
    pages += ch == '\f';
  EXPECT_EQ(r.console, page_count_line(pages) + c.notes);
  EXPECT_EQ(h.get("OUT.A").rfind("\f\r\n", 0) == 0, c.blank_sheet);
}

INSTANTIATE_TEST_SUITE_P(
    cases, output_files_notes,
    ::testing::Values(
        notes_case{"P1\fP2\fP3", {}, false, N3 + N4 + N2},
        notes_case{"P1\fP2\fP3", {"/F"}, false, N3 + N4 + N2},
        notes_case{"P1\fP2\fP3", {"/C"}, true, N1 + N2},
        notes_case{"P1\fP2\fP3", {"/C", "/F"}, false, N3 + N4 + N2},
        notes_case{"P1\fP2", {}, false, N1 + N2}, notes_case{"P1\fP2", {"/C"}, false, N1 + N2},
        notes_case{"P1\fP2", {"/C", "/F"}, false, N1 + N2},
        notes_case{"P1", {}, false, W + N3 + N4 + N2}, notes_case{"P1", {"/C"}, true, W + N1 + N2},
        // A text ending in a form feed: its empty last page makes no sheet, so
        // the notes, the warning and the blank sheet go by the pages that hold
        // text.
        notes_case{"P1\fP2\fP3\f", {}, false, N3 + N4 + N2},
        notes_case{"P1\fP2\fP3\f", {"/C"}, true, N1 + N2},
        notes_case{"P1\fP2\fP3\f", {"/C", "/F"}, false, N3 + N4 + N2},
        notes_case{"P1\fP2\f", {}, false, N1 + N2}, notes_case{"P1\fP2\f", {"/C"}, false, N1 + N2},
        notes_case{"P1\f", {}, false, W + N3 + N4 + N2}, notes_case{"", {}, false, W + N1 + N2}));

// Two-sided for a collating printer without a sheet feeder, an odd page
// count: the .A file begins with a blank sheet, ahead of every page.
struct blank_sheet_case {
  std::string text, a, b;
};

void PrintTo(const blank_sheet_case& c, std::ostream* os) {
  *os << testing::shown(c.text);
}

class output_files_blank_sheet : public ::testing::TestWithParam<blank_sheet_case> {};

TEST_P(output_files_blank_sheet, comes_ahead_of_every_page) {
  const blank_sheet_case& c = GetParam();
  memory_host h;
  h.put("IN", c.text);
  ASSERT_EQ(run_job(h, {"IN", "OUT", "/B", "/C"}).status, 0);
  EXPECT_EQ(h.get("OUT.A"), c.a + EOT);
  EXPECT_EQ(h.get("OUT.B"), c.b + EOT);
}

INSTANTIATE_TEST_SUITE_P(cases, output_files_blank_sheet,
                         ::testing::Values(blank_sheet_case{"P1\fP2\fP3", "\f\r\nP2 ", "P1\fP3"},
                                           // A single page leaves the .A file only its blank sheet.
                                           blank_sheet_case{"P1", "\f\r\n", "P1"}));

struct open_failure_case {
  std::vector<std::string> words;
  std::string read_only;  // the file that cannot be opened for writing
  std::string message;
  std::vector<std::string> absent;
};

void PrintTo(const open_failure_case& c, std::ostream* os) {
  *os << testing::shown(c.words);
}

class output_files_open_failures : public ::testing::TestWithParam<open_failure_case> {};

TEST_P(output_files_open_failures, name_the_file) {
  const open_failure_case& c = GetParam();
  memory_host h;
  h.put("IN", "P1\fP2");
  h.put(c.read_only, "old");
  h.make_read_only(c.read_only);
  const auto r = run_job(h, c.words);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, page_count_line(2) + c.message);
  for (const std::string& f : c.absent)
    EXPECT_FALSE(h.exists(f)) << f;
  EXPECT_EQ(h.get(c.read_only), "old");
}

INSTANTIATE_TEST_SUITE_P(
    cases, output_files_open_failures,
    ::testing::Values(
        open_failure_case{{"IN"}, "temp0.fil", msg::temp_not_opened, {}},
        open_failure_case{
            {"IN", "OUT.TXT"}, "OUT.TXT", msg::output_not_created + std::string("OUT.TXT\n"), {}},
        open_failure_case{{"IN", "OUT", "/B"},
                          "OUT.A",
                          msg::output_a_not_created + std::string("OUT.A\n"),
                          {"OUT.B"}},
        open_failure_case{
            {"IN", "OUT", "/B"}, "OUT.B", msg::output_b_not_created + std::string("OUT.B\n"), {}}));

TEST(output_files, a_failed_b_leaves_the_a_file_created_empty) {
  memory_host h;
  h.put("IN", "P1\fP2\fP3");
  h.put("OUT.B", "");
  h.make_read_only("OUT.B");
  EXPECT_EQ(run_job(h, {"IN", "OUT", "/B", "/C"}).status, 1);
  ASSERT_TRUE(h.exists("OUT.A"));
  EXPECT_EQ(h.get("OUT.A"), "") << "no blank sheet before both files are open";
}

TEST(output_files, the_input_reopened_for_the_second_pass_must_be_found) {
  memory_host h;
  h.put("IN", "text");
  h.fail_at =
      testing::operation_number(testing::with_input("text"), {"IN", "OUT"}, {testing::second_pass});
  ASSERT_GT(h.fail_at, 0);
  const auto r = run_job(h, {"IN", "OUT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, page_count_line(1) + msg::input_not_found + "IN\n");
  EXPECT_FALSE(h.exists("OUT"));
}

// Writing over the text while reading it back would destroy it.
struct same_file_case {
  std::vector<std::string> words;
  std::string alias;  // a second name for IN
  std::string name_line;
};

void PrintTo(const same_file_case& c, std::ostream* os) {
  *os << testing::shown(c.words);
}

class output_files_same_as_input : public ::testing::TestWithParam<same_file_case> {};

TEST_P(output_files_same_as_input, is_refused_before_any_byte_is_written) {
  const same_file_case& c = GetParam();
  memory_host h;
  h.put("IN", "P1\fP2\fP3");
  if (!c.alias.empty()) h.link("IN", c.alias);
  const auto r = run_job(h, c.words);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console.substr(r.console.find(msg::output_is_input)),
            msg::output_is_input + c.name_line + "\n");
  EXPECT_EQ(h.get("IN"), "P1\fP2\fP3");
}

INSTANTIATE_TEST_SUITE_P(cases, output_files_same_as_input,
                         ::testing::Values(same_file_case{{"IN", "IN"}, "", "IN"},
                                           same_file_case{{"IN", "LINK"}, "LINK", "LINK"},
                                           same_file_case{{"temp0.fil"}, "temp0.fil", "temp0.fil"},
                                           same_file_case{{"IN", "X", "/B"}, "X.A", "X.A"},
                                           same_file_case{{"IN", "X", "/B", "/C"}, "X.B", "X.B"}));

// Standard input and output are files too: the console as the input or the
// output is the file behind it, and the guard compares that file.
struct stream_case {
  const char* label;
  std::vector<std::string> words;
  std::string stdin_file;   // standard input is this file, or a pipe when empty
  std::string stdout_file;  // standard output likewise
  std::string name_line;
};

void PrintTo(const stream_case& c, std::ostream* os) {
  *os << c.label;
}

class output_files_standard_streams : public ::testing::TestWithParam<stream_case> {};

TEST_P(output_files_standard_streams, are_refused_as_the_input) {
  const stream_case& c = GetParam();
  memory_host h;
  const std::string text = "P1\fP2\fP3";
  for (const std::string& name : {c.stdin_file, c.stdout_file}) {
    if (!name.empty()) h.put(name, text);
  }
  if (c.words.size() > 0 && c.words[0] != "CON:") h.put(c.words[0], text);
  if (!c.stdin_file.empty()) h.stdin_is(c.stdin_file);
  if (!c.stdout_file.empty()) {
    h.stdout_is(c.stdout_file);
    h.link(c.stdout_file, "/dev/stdout");  // as the system's own name for it
  }
  const std::vector<std::string> before = h.names();
  const auto r = run_job(h, c.words);
  EXPECT_EQ(r.status, 1);
  const std::string refusal = msg::output_is_input + c.name_line + "\n";
  EXPECT_EQ(h.file_writes(), 0);
  if (!c.stdout_file.empty()) {
    // Standard output is the text itself (in every row that names it): it
    // takes nothing, not even the page count, and the refusal is on
    // standard error.
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(h.error_text, refusal);
    for (const std::string& name : before)
      EXPECT_EQ(h.get(name), text) << name;
    return;
  }
  EXPECT_EQ(r.console, page_count_line(3) + refusal);
  for (const std::string& name : before)
    EXPECT_EQ(h.get(name), text) << name;
}

INSTANTIATE_TEST_SUITE_P(
    cases, output_files_standard_streams,
    ::testing::Values(
        stream_case{"console_output_is_the_input", {"IN", "CON:"}, "", "IN", "CON:"},
        stream_case{"console_input_is_the_output", {"CON:", "VICTIM"}, "VICTIM", "", "VICTIM"},
        stream_case{"console_input_is_the_temp_file", {}, "temp0.fil", "", "temp0.fil"},
        stream_case{"console_input_is_a_two_sided_file", {"CON:", "X", "/B"}, "X.B", "", "X.B"},
        stream_case{"console_both_ways", {"CON:", "CON:"}, "F", "F", "CON:"},
        stream_case{"stdout_by_name_is_the_input", {"IN", "/dev/stdout"}, "", "IN", "/dev/stdout"},
        stream_case{"console_output_by_another_spelling", {"IN", "con:"}, "", "IN", "con:"},
        stream_case{"stdout_is_the_input_of_a_file_output", {"IN", "OUT"}, "", "IN", "CON:"},
        stream_case{"stdout_is_the_input_of_the_temp_file", {"IN"}, "", "IN", "CON:"},
        stream_case{"stdout_is_the_input_of_two_sided", {"IN", "X", "/B"}, "", "IN", "CON:"},
        stream_case{"stdout_is_the_console_input", {"CON:", "OUT"}, "F", "F", "CON:"}),
    [](const ::testing::TestParamInfo<stream_case>& info) {
      return std::string(info.param.label);
    });

TEST(output_files, standard_streams_that_are_other_files_are_no_clash) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"IN", "CON:", "/C"}, {"CON:", "OUT", "/C"}}) {
    SCOPED_TRACE(testing::shown(words));
    memory_host h;
    h.put("IN", "A\fB");
    h.put("OTHER", "A\fB");
    h.put("STDIN", "A\fB");
    h.stdin_is("STDIN");
    h.stdout_is("OTHER");
    const auto r = run_job(h, words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console.substr(0, page_count_line(2).size()), page_count_line(2));
  }
}

// An output that is the file behind standard output, by whatever name, is
// written through the console: after the messages, not over them.
TEST(output_files, an_output_that_is_standard_output_follows_the_messages) {
  for (const char* name : {"OUT", "ALIAS"}) {
    SCOPED_TRACE(name);
    memory_host h;
    h.put("IN", "A\fB");
    h.put("OUT", "");
    h.link("OUT", "ALIAS");
    h.stdout_is("OUT");
    const auto r = run_job(h, {"IN", name, "/C"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.console, page_count_line(2) + "A\fB" + EOT);
    EXPECT_EQ(h.get("OUT"), r.console);
    EXPECT_EQ(h.file_writes(), 0);
  }
}

// The two sides in one file would lose the pages of one of them: the second
// is refused before a byte is written to either, the blank sheet included.
TEST(output_files, a_b_file_that_is_the_a_file_is_refused) {
  for (const bool through_stdout : {false, true}) {
    SCOPED_TRACE(through_stdout ? "both standard output" : "linked");
    memory_host h;
    h.put("IN", "P1\fP2\fP3");
    h.put("OUT.A", "old");
    h.link("OUT.A", "OUT.B");
    if (through_stdout) h.stdout_is("OUT.A");
    const auto r = run_job(h, {"IN", "OUT", "/B", "/C"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, page_count_line(3) + msg::output_b_not_created + "OUT.B\n" +
                             msg::same_file_as + "OUT.A\n");
    EXPECT_EQ(h.file_writes(), 0);
    EXPECT_EQ(h.get("OUT.A"), through_stdout ? r.console : "old");
  }
}

TEST(output_files, a_formed_name_too_long_for_its_field_is_refused) {
  memory_host h;
  h.put("IN", "P1\fP2");
  const std::string fits(252, 'n'), too_long(253, 'n');
  EXPECT_EQ(run_job(h, {"IN", fits, "/B"}).status, 0);
  EXPECT_TRUE(h.exists(fits + ".A"));
  memory_host h2;
  h2.put("IN", "P1");
  const auto r = run_job(h2, {"IN", too_long, "/B"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, page_count_line(1) + W + msg::filespec_too_long);
  for (const op_record& op : h2.log)
    EXPECT_NE(op.kind, op_kind::open_write);
}

TEST(output_files, devices_take_the_pages_and_the_end_of_text_byte) {
  memory_host h;
  h.put("IN", "A\fB");
  ASSERT_EQ(run_job(h, {"IN", "PRN:"}).status, 0);
  EXPECT_EQ(h.printer_bytes, "B\f\r\nA\f" + EOT);

  memory_host aux;
  aux.put("IN", "A");
  ASSERT_EQ(run_job(aux, {"IN", "COM1:", "/C"}).status, 0);
  EXPECT_EQ(aux.aux_bytes, "A" + EOT);

  memory_host null;
  null.put("IN", "A");
  ASSERT_EQ(run_job(null, {"IN", "NUL:"}).status, 0);
  for (const op_record& op : null.log)
    EXPECT_NE(op.kind, op_kind::open_write);
}

TEST(output_files, the_console_device_is_in_order_with_the_messages) {
  memory_host h;
  h.put("IN", "A\fB");
  const auto r = run_job(h, {"IN", "CON:", "/C"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.console, page_count_line(2) + "A\fB" + EOT);
}

TEST(output_files, only_the_exact_device_names_are_devices) {
  memory_host h;
  h.put("IN", "A");
  for (const char* name : {"Prn:", "PRN", "nul", "Con:"}) {
    ASSERT_EQ(run_job(h, {"IN", name}).status, 0);
    EXPECT_TRUE(h.exists(name)) << name;
  }
  EXPECT_TRUE(h.printer_bytes.empty());
}

TEST(output_files, a_device_the_host_cannot_open_fails_like_a_file) {
  memory_host h;
  h.devices_fail = true;
  h.put("IN", "A");
  const auto r = run_job(h, {"IN", "LPT1:"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, page_count_line(1) + msg::output_not_created + "LPT1:\n");
}

// Standard error that is one of the run's files gets nothing in the run,
// the hint due before the names were known included; another file gets it
// once the names are known.
TEST(output_files, standard_error_that_is_a_file_of_the_run_gets_nothing) {
  struct error_case {
    std::vector<std::string> words;
    std::string error_file;
    bool written;
  };
  for (const error_case& c :
       {error_case{{"IN", "OUT", "/X"}, "IN", false}, error_case{{"IN", "OUT", "/X"}, "OUT", false},
        error_case{{"IN", "/X"}, "temp0.fil", false},
        error_case{{"IN", "OUT", "/B", "/X"}, "OUT.B", false},
        error_case{{"IN", "OUT", "/X"}, "errors.log", true}}) {
    SCOPED_TRACE(c.error_file);
    memory_host h;
    h.put("IN", "P1\fP2");
    h.put(c.error_file == "IN" ? "unused" : c.error_file, "");
    h.stderr_is(c.error_file);
    const auto r = run_job(h, c.words);
    standard_error::set_writable(true);  // for the runs after this one
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(h.error_text.empty(), !c.written) << h.error_text;
    if (c.written) {
      EXPECT_EQ(h.error_text.rfind("quireset: /X is not an option", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace quireset
