// Every raw file operation of a run made to fail, and made short, in turn.
//
// Each case is run once on the in-memory host to learn its operations, then
// once more per operation with that one failing (and, for reads and writes,
// transferring fewer bytes than asked). What the faulted run must do follows
// from the kind of operation and where the run was: the message of that
// failure with its name line, status 1, every output file holding a prefix of
// what the good run wrote and nothing lost that was flushed before the fault,
// and no work at all after the fault beyond closing what is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "output/page_emission.h"
#include "run/messages.h"
#include "run_fixture.h"
#include "video/screen_model.h"

namespace quireset {
namespace {

using testing::run_job;
using testing::run_result;

struct fault_case {
  const char* label;
  std::vector<std::string> words;
  std::string text;                  // the input file's bytes, or the console's
  std::string input;                 // the input as the log names it
  bool two_sided;                    // which read message pass 2 gives
  std::vector<std::string> outputs;  // output files as the log names them
  bool copies = false;               // the host copies between files itself
  bool stream = false;               // the input is a FIFO: it can be read once
  std::string stdout_file{};         // standard output is this (empty) file
};

// Names the case in test output, in place of a dump of its bytes.
void PrintTo(const fault_case& c, std::ostream* os) {
  *os << c.label;
}

std::string pages(std::initializer_list<std::string> texts) {
  std::string out;
  bool first = true;
  for (const std::string& t : texts) {
    if (!first) out += '\f';
    out += t;
    first = false;
  }
  return out;
}

const std::string three = pages({"P1 one\r\n", "P2 two\r\n", "P3 three"});
const std::string four = pages({"P1 one\r\n", "P2 two\r\n", "P3 three\r\n", "P4"});
const std::string lines = "a\nb\nc\n\fd\ne\nf\ng\nh";
// A page longer than page_buffer on each side of a short one, and enough in
// all that the host's write buffer is flushed in the middle of the run.
const size_t long_page = std::max<size_t>(page_buffer_size, host::write_buffer_size) + 5000;
const std::string long_pages =
    std::string(long_page, 'x') + "\n\f" + "short\n\f" + std::string(long_page / 2, 'z') + "\n";

// Pages long enough to be copied inside the host, around a short one that
// goes through the buffer; two-sided, the last page of a side has its last
// byte edited, so its copy stops one byte short.
const std::string copied_pages = std::string(copy_threshold + 3000, 'c') + "\n\f" + "mid\n\f" +
                                 std::string(copy_threshold + 1000, 'd') + "\n\f";
// Pages to the console that fill its buffer more than once.
const std::string console_pages = pages({std::string(host::console_buffer_size - 100, 'a'),
                                         std::string(host::console_buffer_size, 'b'), "c"});

std::vector<fault_case> fault_cases() {
  const std::vector<std::string> ab = {"OUT.A", "OUT.B"};
  return {
      {"single_non_collating", {"IN.TXT", "OUT.TXT"}, three, "IN.TXT", false, {"OUT.TXT"}},
      {"single_collating", {"IN.TXT", "OUT.TXT", "/C"}, three, "IN.TXT", false, {"OUT.TXT"}},
      {"temp_file", {"IN.TXT"}, three, "IN.TXT", false, {"temp0.fil"}},
      {"two_sided_odd", {"IN.TXT", "OUT", "/B"}, three, "IN.TXT", true, ab},
      {"two_sided_even", {"IN.TXT", "OUT", "/B"}, four, "IN.TXT", true, ab},
      {"two_sided_feeder_odd", {"IN.TXT", "OUT", "/B", "/F"}, three, "IN.TXT", true, ab},
      {"two_sided_feeder_even", {"IN.TXT", "OUT", "/B", "/F"}, four, "IN.TXT", true, ab},
      {"two_sided_collating_odd", {"IN.TXT", "OUT", "/B", "/C"}, three, "IN.TXT", true, ab},
      {"two_sided_collating_even", {"IN.TXT", "OUT", "/B", "/C"}, four, "IN.TXT", true, ab},
      {"two_sided_collating_feeder_odd",
       {"IN.TXT", "OUT", "/B", "/C", "/F"},
       three,
       "IN.TXT",
       true,
       ab},
      {"two_sided_collating_feeder_even",
       {"IN.TXT", "OUT", "/B", "/C", "/F"},
       four,
       "IN.TXT",
       true,
       ab},
      {"two_sided_single_page", {"IN.TXT", "OUT", "/B", "/C"}, "only", "IN.TXT", true, ab},
      {"double_spaced", {"IN.TXT", "OUT.TXT", "/D"}, lines, "IN.TXT", false, {"OUT.TXT"}},
      {"double_spaced_two_sided", {"IN.TXT", "OUT", "/B", "/D"}, lines, "IN.TXT", true, ab},
      {"page_length", {"IN.TXT", "OUT.TXT", "/L=2"}, lines, "IN.TXT", false, {"OUT.TXT"}},
      {"page_length_two_sided", {"IN.TXT", "OUT", "/B", "/C", "/L=2"}, lines, "IN.TXT", true, ab},
      {"long_pages", {"IN.TXT", "OUT.TXT"}, long_pages, "IN.TXT", false, {"OUT.TXT"}},
      {"long_pages_double_spaced_two_sided",
       {"IN.TXT", "OUT", "/B", "/D"},
       long_pages,
       "IN.TXT",
       true,
       ab},
      {"printer_output", {"IN.TXT", "PRN:"}, three, "IN.TXT", false, {"printer:"}},
      {"console_output", {"IN.TXT", "CON:"}, three, "IN.TXT", false, {}},
      // Named, but standard output's file: written through the console.
      {"standard_output_by_name",
       {"IN.TXT", "OUT.TXT"},
       three,
       "IN.TXT",
       false,
       {},
       false,
       false,
       "OUT.TXT"},
      {"console_input", {"CON:", "OUT.TXT", "/C"}, three, "console:", false, {"OUT.TXT"}},
      {"console_input_two_sided", {"CON:", "OUT", "/B"}, four, "console:", true, ab},
      {"copied", {"IN.TXT", "OUT.TXT"}, copied_pages, "IN.TXT", false, {"OUT.TXT"}, true},
      {"copied_two_sided", {"IN.TXT", "OUT", "/B"}, copied_pages, "IN.TXT", true, ab, true},
      {"copied_from_console",
       {"CON:", "OUT.TXT"},
       copied_pages,
       "console:",
       false,
       {"OUT.TXT"},
       true},
      {"console_output_over_its_buffer",
       {"IN.TXT", "CON:", "/C"},
       console_pages,
       "IN.TXT",
       false,
       {}},
      {"fifo_input", {"IN.TXT", "OUT.TXT"}, three, "IN.TXT", false, {"OUT.TXT"}, false, true},
      {"fifo_input_two_sided", {"IN.TXT", "OUT", "/B"}, four, "IN.TXT", true, ab, false, true},
      {"copied_from_fifo",
       {"IN.TXT", "OUT.TXT"},
       copied_pages,
       "IN.TXT",
       false,
       {"OUT.TXT"},
       true,
       true},
  };
}

// What a run leaves that the checks look at.
struct outcome {
  run_result result;
  std::string errors;  // standard error
  long console_waits;
  std::vector<op_record> log;
  std::map<std::string, std::string> files;  // output name -> bytes, when present
  std::string printer;
};

outcome run_case(const fault_case& c, long fail_at, long short_at, bool copy_fails_reading = false,
                 long again_at = 0) {
  memory_host h;
  if (c.input == "console:") {
    h.stdin_bytes = c.text;
  } else if (c.stream) {
    h.put_stream(c.input, c.text);
  } else {
    h.put(c.input, c.text);
  }
  if (!c.stdout_file.empty()) {
    h.put(c.stdout_file, "");
    h.stdout_is(c.stdout_file);
  }
  h.copy_supported = c.copies;
  h.copy_fails_reading = copy_fails_reading;
  h.console_ops = true;
  h.fail_at = fail_at;
  h.short_at = short_at;
  h.console_again_at = again_at;
  outcome o;
  o.result = run_job(h, c.words);
  o.errors = h.error_text;
  o.console_waits = h.console_waits;
  o.log = h.log;
  for (const std::string& name : c.outputs) {
    if (h.exists(name)) o.files[name] = h.get(name);
  }
  o.printer = h.printer_bytes;
  return o;
}

bool is_output(const fault_case& c, const std::string& target) {
  for (const std::string& name : c.outputs) {
    if (name == target) return true;
  }
  return false;
}

// The failure that the operation at index i (from 0) of the good run's log
// must give when it fails; an empty message when its failure is not checked
// (the closes of the input), so the run must succeed as if nothing happened.
struct expected_failure {
  std::string message;     // with the name line
  std::string errors{};    // what standard error holds, when the run says more there
  bool on_stderr = false;  // standard output failed: the message is on standard error
};

const std::string spool_note =
    "quireset: cannot keep a copy of the input in /tmp: No space left on device\n";
const std::string console_note =
    "quireset: cannot write to standard output: No space left on device\n";

// A console write that fails with a message fails the run with that message;
// with page bytes, it is the write failure.
expected_failure console_failure(const std::vector<op_record>& log, size_t i,
                                 const std::string& console) {
  size_t offset = 0;
  for (size_t k = 0; k < i; ++k) {
    if (log[k].kind == op_kind::console_write) offset += log[k].size;
  }
  const std::string carried = console.substr(offset, log[i].size);
  const bool message = carried.rfind(testing::page_count_line(0).substr(0, 20), 0) == 0 ||
                       carried == msg::single_page_warning || carried == msg::note_remove_blank ||
                       carried == msg::note_remove_headers || carried == msg::note_keep_blank ||
                       carried == msg::note_add_blank;
  const std::string shown_instead = message ? carried : msg::write_failed;
  return {shown_instead, shown_instead + console_note, true};
}

expected_failure failure_of(const fault_case& c, const std::vector<op_record>& log, size_t i,
                            const std::string& console) {
  // The scan ends by closing the input; the next operation on the input
  // opens it again for the second pass.
  size_t scan_end = 0;
  while (log[scan_end].kind != op_kind::close)
    ++scan_end;
  const std::string input_name = c.words[0];
  const std::string output_name = c.words.size() > 1 ? c.words[1] : "";
  const op_record& op = log[i];
  const bool in_scan = i < scan_end;
  // The page count comes between the two.
  size_t reopen = scan_end + 1;
  while (reopen < log.size() && log[reopen].kind == op_kind::console_write)
    ++reopen;
  const bool reopening = i == reopen;
  const std::string name_line = "\n";

  // The input's spool: making it, filling it in the scan, rewinding it.
  const bool spooled = c.input == "console:" || c.stream;
  switch (op.kind) {
    case op_kind::open_spool:
      return {msg::input_not_found + input_name + name_line, spool_note};
    case op_kind::open_read:
      return {msg::input_not_found + input_name + name_line};
    case op_kind::open_device:
      if (op.size == 0) return {msg::input_not_found + input_name + name_line};
      return {msg::output_not_created + output_name + name_line};
    case op_kind::open_write:
      if (op.target == "temp0.fil") return {msg::temp_not_opened};
      if (op.target == "OUT.A") return {msg::output_a_not_created + op.target + name_line};
      if (op.target == "OUT.B") return {msg::output_b_not_created + op.target + name_line};
      return {msg::output_not_created + output_name + name_line};
    case op_kind::read:
      if (in_scan) return {msg::input_unreadable + input_name + name_line};
      return {c.two_sided ? msg::read_failed_two_sided : msg::read_failed_single};
    case op_kind::write:
      // During the scan the only write keeps device input for the second pass:
      // its failure is a failure to read the input.
      if (in_scan) return {msg::input_unreadable + input_name + name_line, spool_note};
      return {msg::write_failed};
    case op_kind::copy:
      // The bytes go on through read and write, and the output, broken,
      // takes none of them (unless made to fail on its input side).
      return {msg::write_failed};
    case op_kind::seek:
      // Input that cannot be read twice is opened again by rewinding what
      // the scan kept.
      if (reopening && spooled) return {msg::input_not_found + input_name + name_line, spool_note};
      return {msg::seek_failed};
    case op_kind::close:
      if (is_output(c, op.target)) return {msg::write_failed};
      return {""};
    case op_kind::reserve:
      // Room not set aside loses nothing: the writes go on as before.
      return {""};
    case op_kind::cut:
      return {msg::write_failed};
    case op_kind::console_write:
      return console_failure(log, i, console);
    case op_kind::version:
      // What the first pass read is noted as it opens the text; the second
      // pass compares with it as it opens the text and as it ends.
      if (in_scan) return {msg::input_unreadable + input_name + name_line};
      return {c.two_sided ? msg::read_failed_two_sided : msg::read_failed_single};
    case op_kind::lock:
      if (op.target == "temp0.fil") return {msg::temp_not_opened};
      if (op.target == "OUT.A") return {msg::output_a_not_created + op.target + name_line};
      if (op.target == "OUT.B") return {msg::output_b_not_created + op.target + name_line};
      return {msg::output_not_created + output_name + name_line};
    case op_kind::console_read:
    case op_kind::remove:
    case op_kind::open_replacing:
    case op_kind::sync:
    case op_kind::put_in_place:
      break;  // these runs have words, so no answers are read; texts remove nothing,
              // and are written in place
  }
  return {"?"};
}

// The name the run opened a file of the log by: a device by its reserved
// name, the console by its stream, the input's spool by the input's name.
std::string run_name_of(const fault_case& c, const std::string& target) {
  const bool console_input = c.words[0] == "CON:";
  if (target == "printer:") return "PRN:";
  if (target == "console:") return console_input ? "standard input" : "standard output";
  if (target == "spool:") return console_input ? "standard input" : c.words[0];
  return target;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Bytes that the good run had handed to the system for this output before
// the operation at index i.
size_t flushed_before(const std::vector<op_record>& log, size_t i, const std::string& target) {
  size_t n = 0;
  for (size_t k = 0; k < i; ++k) {
    const bool moves = log[k].kind == op_kind::write || log[k].kind == op_kind::copy;
    if (moves && log[k].target == target) n += log[k].size;
  }
  return n;
}

class fault_injection : public ::testing::TestWithParam<fault_case> {};

TEST_P(fault_injection, every_operation_failing_ends_the_run_cleanly) {
  const fault_case& c = GetParam();
  const outcome good = run_case(c, 0, 0);
  ASSERT_EQ(good.result.status, 0) << good.result.console;
  for (const std::string& name : c.outputs) {
    if (name == "printer:") {
      ASSERT_TRUE(ends_with(good.printer, "\x1a"));
    } else {
      ASSERT_TRUE(good.files.count(name)) << name;
      ASSERT_TRUE(ends_with(good.files.at(name), "\x1a")) << name;
    }
  }

  // Once the outputs are being finished their end-of-text bytes have been
  // written, so a later fault may leave a file whole: from the last flush
  // ahead of the first output's cut or close.
  size_t finishing = good.log.size();
  for (size_t k = 0; k < good.log.size(); ++k) {
    const op_record& op = good.log[k];
    if ((op.kind == op_kind::cut || op.kind == op_kind::close) && is_output(c, op.target)) {
      finishing =
          k > 0 && good.log[k - 1].kind == op_kind::write && good.log[k - 1].target == op.target
              ? k - 1
              : k;
      break;
    }
  }

  for (size_t i = 0; i < good.log.size(); ++i) {
    const op_record& op = good.log[i];
    SCOPED_TRACE("failing operation " + std::to_string(i + 1) + " on " + op.target);
    const outcome bad = run_case(c, static_cast<long>(i + 1), 0);
    const expected_failure want = failure_of(c, good.log, i, good.result.console);

    // The run is the same up to the fault.
    ASSERT_GT(bad.log.size(), i);
    for (size_t k = 0; k <= i; ++k) {
      ASSERT_EQ(bad.log[k].kind, good.log[k].kind) << k;
      ASSERT_EQ(bad.log[k].target, good.log[k].target) << k;
    }

    if (want.message.empty()) {
      // A failed close of the input, or room not set aside, loses nothing:
      // the run succeeds as before.
      EXPECT_EQ(bad.result.status, 0);
      EXPECT_EQ(bad.result.console, good.result.console);
      EXPECT_EQ(bad.files, good.files);
      EXPECT_EQ(bad.printer, good.printer);
      continue;
    }

    EXPECT_EQ(bad.result.status, 1);
    if (want.on_stderr) {
      EXPECT_TRUE(starts_with(good.result.console, bad.result.console)) << bad.result.console;
    } else {
      ASSERT_TRUE(ends_with(bad.result.console, want.message)) << bad.result.console;
      const std::string before =
          bad.result.console.substr(0, bad.result.console.size() - want.message.size());
      EXPECT_TRUE(starts_with(good.result.console, before)) << before;
    }
    if (!want.errors.empty()) {
      EXPECT_EQ(bad.errors, want.errors);
    } else {
      // The system's reason follows, naming the file as the run named it.
      const std::string name = run_name_of(c, op.target);
      const std::string colon = name.back() == ':' ? " " : ": ";
      EXPECT_EQ(bad.errors, "quireset: " + name + colon + "No space left on device\n");
    }

    // After the fault nothing is opened, read or positioned, and each output
    // gets at most the one last flush of what was written before the fault,
    // ahead of the message; after a failed copy, the rest of its page is read
    // and written instead.
    std::map<std::string, int> late_writes;
    for (size_t k = i + 1; k < bad.log.size(); ++k) {
      const op_record& late = bad.log[k];
      const bool falls_back =
          op.kind == op_kind::copy && (late.kind == op_kind::seek || late.kind == op_kind::read);
      EXPECT_TRUE(late.kind == op_kind::write || late.kind == op_kind::close ||
                  late.kind == op_kind::console_write || falls_back)
          << "operation " << k + 1 << " on " << late.target << " after the fault";
      const bool output_failed = op.kind == op_kind::write;
      if (late.kind == op_kind::write) {
        EXPECT_TRUE(is_output(c, late.target)) << late.target;
        EXPECT_EQ(++late_writes[late.target], 1) << late.target;
        EXPECT_FALSE(output_failed && late.target == op.target)
            << "written again after its write failed";
      }
    }

    for (const std::string& name : c.outputs) {
      const std::string& full = name == "printer:" ? good.printer : good.files.at(name);
      std::string got;
      if (name == "printer:") {
        got = bad.printer;
      } else {
        // A file exists once its open has been reached.
        bool opened = false;
        for (size_t k = 0; k < i; ++k) {
          if (good.log[k].kind == op_kind::open_write && good.log[k].target == name) opened = true;
        }
        ASSERT_EQ(bad.files.count(name) != 0, opened) << name;
        if (!opened) continue;
        got = bad.files.at(name);
      }
      // What is there is what the good run wrote, cut short, with no
      // end-of-text byte of a finished file unless it was written before.
      EXPECT_TRUE(starts_with(full, got)) << name << " holds bytes the good run did not write";
      EXPECT_GE(got.size(), flushed_before(good.log, i, name)) << name << " lost flushed bytes";
      if (i < finishing) {
        EXPECT_LT(got.size(), full.size()) << name << " is whole";
      }
      // Nor is a file finished after another output failed to take bytes
      // written before its byte 26, unless it was closed before that.
      const bool other_failed = (op.kind == op_kind::write || op.kind == op_kind::copy) &&
                                is_output(c, op.target) && op.target != name;
      bool closed = false;
      for (size_t k = 0; k < i; ++k)
        closed = closed || (good.log[k].kind == op_kind::close && good.log[k].target == name);
      if (other_failed && !closed) {
        EXPECT_LT(got.size(), full.size())
            << name << " is finished after " << op.target << " failed";
      }
    }
  }
}

TEST_P(fault_injection, short_transfers_are_carried_on) {
  // A read, write or copy that moves fewer bytes than asked is continued, and
  // a console that takes nothing for now is waited for: the run ends exactly
  // as it does without the short transfer.
  const fault_case& c = GetParam();
  const outcome good = run_case(c, 0, 0);
  for (size_t i = 0; i < good.log.size(); ++i) {
    const op_record& op = good.log[i];
    if (op.kind != op_kind::read && op.kind != op_kind::write && op.kind != op_kind::copy &&
        op.kind != op_kind::console_write) {
      continue;
    }
    SCOPED_TRACE("short operation " + std::to_string(i + 1) + " on " + op.target);
    const long at = static_cast<long>(i + 1);
    std::vector<outcome> bad{run_case(c, 0, at)};
    if (op.kind == op_kind::console_write) bad.push_back(run_case(c, 0, 0, false, at));
    for (const outcome& b : bad) {
      EXPECT_EQ(b.result.status, 0);
      EXPECT_EQ(b.result.console, good.result.console);
      EXPECT_EQ(b.errors, good.errors);
      EXPECT_EQ(b.files, good.files);
      EXPECT_EQ(b.printer, good.printer);
    }
    if (bad.size() == 2) {
      EXPECT_EQ(bad[1].console_waits, 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(runs, fault_injection, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<fault_case>& info) {
                           return std::string(info.param.label);
                         });

// A copy inside the host that fails on its input side is a read failure of
// the second pass.
class copy_faults : public ::testing::TestWithParam<fault_case> {};

TEST_P(copy_faults, failing_on_the_input_side_is_a_read_failure) {
  const fault_case& c = GetParam();
  const outcome good = run_case(c, 0, 0);
  size_t copies = 0;
  const std::string read_failed =
      c.two_sided ? msg::read_failed_two_sided : msg::read_failed_single;
  for (size_t i = 0; i < good.log.size(); ++i) {
    if (good.log[i].kind != op_kind::copy) continue;
    ++copies;
    SCOPED_TRACE("copy " + std::to_string(i + 1) + " to " + good.log[i].target);
    const outcome bad = run_case(c, static_cast<long>(i + 1), 0, true);
    EXPECT_EQ(bad.result.status, 1);
    ASSERT_TRUE(ends_with(bad.result.console, read_failed)) << bad.result.console;
    // The rest of the page is read instead, and that read finds the fault.
    for (size_t k = i + 1; k < bad.log.size(); ++k) {
      const op_kind kind = bad.log[k].kind;
      EXPECT_TRUE(kind == op_kind::write || kind == op_kind::close || kind == op_kind::seek ||
                  kind == op_kind::read || kind == op_kind::console_write)
          << "operation " << k + 1 << " on " << bad.log[k].target << " after the fault";
    }
    for (const auto& [name, bytes] : bad.files) {
      EXPECT_TRUE(starts_with(good.files.at(name), bytes)) << name;
      EXPECT_GE(bytes.size(), flushed_before(good.log, i, name)) << name;
      EXPECT_LT(bytes.size(), good.files.at(name).size()) << name << " is whole";
    }
  }
  EXPECT_GT(copies, 0u) << "the case no longer copies";
}

std::vector<fault_case> copying_cases() {
  std::vector<fault_case> kept;
  for (const fault_case& c : fault_cases()) {
    if (c.copies) kept.push_back(c);
  }
  return kept;
}

INSTANTIATE_TEST_SUITE_P(runs, copy_faults, ::testing::ValuesIn(copying_cases()),
                         [](const ::testing::TestParamInfo<fault_case>& info) {
                           return std::string(info.param.label);
                         });

// Pages written before a failure in the middle of the output loop are in the
// files, byte for byte, though they were still in the write buffer.
struct mid_run_case {
  const char* label;
  std::vector<std::string> words;
  // Each slot of the second pass begins by positioning the input at its
  // page: the operation that fails is the nth such seek, or the first read
  // after it.
  std::vector<testing::op_step> failing;
  std::string message;
  std::map<std::string, std::string> files;
};

void PrintTo(const mid_run_case& c, std::ostream* os) {
  *os << c.label;
}

class failure_keeps_written_pages : public ::testing::TestWithParam<mid_run_case> {};

TEST_P(failure_keeps_written_pages, files_hold_the_pages_of_earlier_slots) {
  const mid_run_case& c = GetParam();
  const testing::host_setup setup = testing::with_input("P1\fP2\fP3", "IN.TXT");
  std::vector<testing::op_step> steps{testing::second_pass};
  steps.insert(steps.end(), c.failing.begin(), c.failing.end());
  memory_host h;
  setup(h);
  h.fail_at = testing::operation_number(setup, c.words, steps);
  ASSERT_NE(h.fail_at, 0);
  const run_result r = run_job(h, c.words);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ends_with(r.console, c.message)) << r.console;
  for (const auto& [name, bytes] : c.files)
    EXPECT_EQ(h.get(name), bytes) << name;
}

testing::op_step seek_of_slot(int n) {
  return {op_kind::seek, "IN.TXT", n};
}
const testing::op_step read_of_input{op_kind::read, "IN.TXT", 1};

INSTANTIATE_TEST_SUITE_P(cases, failure_keeps_written_pages,
                         ::testing::Values(
                             // Collating: pages 1 and 2 are out when the third slot cannot seek.
                             mid_run_case{"seek_of_third_slot_single",
                                          {"IN.TXT", "OUT.TXT", "/C"},
                                          {seek_of_slot(3)},
                                          msg::seek_failed,
                                          {{"OUT.TXT", "P1\fP2\f"}}},
                             // Non collating: page 3 with its eject, then page 2.
                             mid_run_case{"read_of_third_slot_single",
                                          {"IN.TXT", "OUT.TXT"},
                                          {seek_of_slot(3), read_of_input},
                                          msg::read_failed_single,
                                          {{"OUT.TXT", "P3\f\r\nP2\f"}}},
                             // Two-sided, non collating: slot 0 is page 3 for the .B file, slot 1
                             // page 2 for the .A file, made the last of its side.
                             mid_run_case{"read_of_third_slot_two_sided",
                                          {"IN.TXT", "OUT", "/B"},
                                          {seek_of_slot(3), read_of_input},
                                          msg::read_failed_two_sided,
                                          {{"OUT.A", "P2 "}, {"OUT.B", "P3\f\r\n"}}},
                             // Collating without a feeder: the blank sheet is already in the .A
                             // file when the first page cannot be read.
                             mid_run_case{"read_of_first_slot_blank_sheet",
                                          {"IN.TXT", "OUT", "/B", "/C"},
                                          {seek_of_slot(1), read_of_input},
                                          msg::read_failed_two_sided,
                                          {{"OUT.A", "\f\r\n"}, {"OUT.B", ""}}}),
                         [](const ::testing::TestParamInfo<mid_run_case>& info) {
                           return std::string(info.param.label);
                         });

// Answers typed at the entry screen: a read of standard input that fails
// ends input there for good, just as a byte 26 in that place would.
struct typed_case {
  const char* label;
  std::string answers;
};

void PrintTo(const typed_case& c, std::ostream* os) {
  *os << c.label;
}

struct typed_outcome {
  run_result result;
  std::vector<op_record> log;
  std::map<std::string, std::string> files;
  bool screen_as_found;
};

typed_outcome run_typed(const std::string& answers, long fail_at) {
  memory_host h;
  h.put("IN.TXT", three);
  h.stdin_bytes = answers;
  h.fail_at = fail_at;
  screen_model screen(3, 0);
  for (int r = 0; r < screen_model::rows; ++r) {
    for (int col = 0; col < screen_model::columns; ++col)
      screen.cells[r][col] = {static_cast<uint8_t>('0' + (r + col) % 64), 0x1e};
  }
  typed_outcome o;
  o.result = testing::run_typed(h, &screen);
  o.log = h.log;
  for (const std::string& name : h.names())
    o.files[name] = h.get(name);
  o.screen_as_found = true;
  for (int r = 0; r < screen_model::rows; ++r) {
    for (int col = 0; col < screen_model::columns; ++col) {
      const screen_cell want{static_cast<uint8_t>('0' + (r + col) % 64), 0x1e};
      if (!(screen.cells[r][col] == want)) o.screen_as_found = false;
    }
  }
  return o;
}

class typed_answers_failing : public ::testing::TestWithParam<typed_case> {};

TEST_P(typed_answers_failing, failed_read_ends_input_where_it_happens) {
  const typed_case& c = GetParam();
  const typed_outcome good = run_typed(c.answers, 0);
  ASSERT_EQ(good.result.status, 0) << good.result.console;
  size_t taken = 0;  // bytes of standard input read a line at a time so far
  for (size_t i = 0; i < good.log.size(); ++i) {
    if (good.log[i].kind != op_kind::console_read) continue;
    SCOPED_TRACE("failing read " + std::to_string(i + 1) + " after " + std::to_string(taken) +
                 " bytes");
    const typed_outcome bad = run_typed(c.answers, static_cast<long>(i + 1));
    std::string cut = c.answers;
    cut.insert(taken, 1, testing::SUB);
    const typed_outcome ended = run_typed(cut, 0);
    EXPECT_EQ(bad.result.status, ended.result.status);
    EXPECT_EQ(bad.result.console, ended.result.console);
    EXPECT_EQ(bad.files, ended.files);
    EXPECT_EQ(bad.screen_as_found, ended.screen_as_found);
    // Nothing more is read from standard input a line at a time.
    for (size_t k = i + 1; k < bad.log.size(); ++k)
      EXPECT_NE(bad.log[k].kind, op_kind::console_read) << "operation " << k + 1;
    ++taken;
  }
}

INSTANTIATE_TEST_SUITE_P(
    answers, typed_answers_failing,
    ::testing::Values(typed_case{"two_sided", "IN.TXT\nOUT\n/B\n\n"},
                      typed_case{"options_then_exit", "IN.TXT\r\nOUT.TXT\r\n/C\r\n/D\r\nexit\r\n"},
                      typed_case{"no_output_answer", "IN.TXT\n\n"},
                      typed_case{"console_input", "CON:\nOUT.TXT\n\nP1\fP2\fP3"}),
    [](const ::testing::TestParamInfo<typed_case>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quireset
