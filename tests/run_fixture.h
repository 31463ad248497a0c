// Drives whole runs, or parts of them, in-process on the in-memory host (a
// whole run on any host), and finds the operation of a run to make fail.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entry/command_line.h"
#include "entry/entry_screen.h"
#include "entry/help_panel.h"
#include "host/memory_host.h"
#include "run/run_end.h"
#include "run_sequence.h"

namespace quireset::testing {

struct run_result {
  int status;
  std::string console;
};

// The status a part of the run ended with (it ends by throwing run_ended
// on the in-memory host), or `returned` when it came back.
inline constexpr int returned = -1;
template <typename part>
int status_of(part&& run_part) {
  try {
    run_part();
  } catch (const run_ended& e) {
    return e.status;
  }
  return returned;
}

// Runs the program on any host as the command line with these words (the
// program's own name added) would, with this screen for the entry screen
// and this print system for the printer names, and returns how it ended. The
// state is left for inspection in *keep.
inline int run_words(host& h, const std::vector<std::string>& words, video* screen = nullptr,
                     std::unique_ptr<run_state>* keep = nullptr, print_system* printer = nullptr) {
  auto s = std::make_unique<run_state>();
  s->sys = &h;
  s->screen = screen;
  s->printer = printer;
  std::vector<const char*> argv{"quireset"};
  for (const std::string& w : words)
    argv.push_back(w.c_str());
  const int status = status_of([&] { run(*s, static_cast<int>(argv.size()), argv.data()); });
  if (keep != nullptr) *keep = std::move(s);
  return status;
}

// Runs the job with these command-line words on the in-memory host and
// returns how it ended. The state is left for inspection.
inline run_result run_job(memory_host& h, const std::vector<std::string>& words,
                          std::unique_ptr<run_state>* keep = nullptr,
                          print_system* printer = nullptr) {
  const int status = run_words(h, words, nullptr, keep, printer);
  return {status, h.console_text};
}

// Runs a whole job with no words, so that the entry screen asks for it on
// this screen and the answers come from standard input.
inline run_result run_typed(memory_host& h, video* screen,
                            std::unique_ptr<run_state>* keep = nullptr) {
  const int status = run_words(h, {}, screen, keep);
  return {status, h.console_text};
}

// Letters for the byte sequences of the examples.
inline constexpr char FF = '\f';
inline constexpr char CR = '\r';
inline constexpr char LF = '\n';
inline constexpr char SUB = '\x1a';
inline const std::string EOT(1, '\x1a');

inline std::string page_count_line(int n) {
  return "\n ... number of pages to process = " + std::to_string(n) + "\n";
}

// Byte strings as the examples write them, for test names and failures.
inline std::string shown(const std::string& bytes, size_t most = 40) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < most; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\f')
      out += "<FF>";
    else if (c == '\n')
      out += "<LF>";
    else if (c == '\r')
      out += "<CR>";
    else if (c < 32 || c > 126)
      out += "<" + std::to_string(c) + ">";
    else
      out += static_cast<char>(c);
  }
  if (bytes.size() > most) out += "...(" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

inline std::string shown(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words)
    out += (out.empty() ? "" : " ") + shown(w, 24);
  return out.empty() ? "(no words)" : out;
}

// The words of a job: the input, the output, then the switches.
inline std::vector<std::string> job(const std::string& input,
                                    const std::vector<std::string>& switches,
                                    const std::string& output = "OUT") {
  std::vector<std::string> words{input, output};
  words.insert(words.end(), switches.begin(), switches.end());
  return words;
}

// The in-memory host made ready for a run: its files, its standard input,
// what it supports. Faults are set on top of it.
using host_setup = std::function<void(memory_host&)>;

// A host holding the text as the file IN (or another name).
inline host_setup with_input(const std::string& text, const std::string& name = "IN") {
  return [text, name](memory_host& h) { h.put(name, text); };
}

// One step on the way to an operation in a run's log: the nth operation of
// this kind on this target (any target when it is empty), counted after the
// operation the step before it found.
struct op_step {
  op_kind kind;
  std::string target = "";
  int nth = 1;
};

// The second pass of a run from a file begins where the input is opened
// again: the second open of a file for reading.
inline const op_step second_pass{op_kind::open_read, "", 2};

// The number (from 1) of the operation that the steps lead to in a log, or
// 0 when they lead to none.
inline long operation_number(const std::vector<op_record>& log, const std::vector<op_step>& steps) {
  long at = 0;
  for (const op_step& step : steps) {
    int seen = 0;
    long found = 0;
    for (size_t i = static_cast<size_t>(at); i < log.size() && found == 0; ++i) {
      const bool on_target = step.target.empty() || log[i].target == step.target;
      if (log[i].kind == step.kind && on_target && ++seen == step.nth) {
        found = static_cast<long>(i) + 1;
      }
    }
    if (found == 0) return 0;
    at = found;
  }
  return at;
}

// The log of a run of these words without faults, on a host that `setup`
// makes ready: what a faulted run alike is compared with, and where its
// fault is placed.
inline std::vector<op_record> clean_log(const host_setup& setup,
                                        const std::vector<std::string>& words) {
  memory_host probe;
  setup(probe);
  run_job(probe, words);
  return probe.log;
}

// The number of the operation that the steps lead to in a run of these
// words without faults, on a host that `setup` makes ready; 0 when none.
// A second run alike with fail_at (or short_at, ...) set to it faults that
// very operation.
inline long operation_number(const host_setup& setup, const std::vector<std::string>& words,
                             const std::vector<op_step>& steps) {
  return operation_number(clean_log(setup, words), steps);
}

// The number of the operation that opened the input again for the second
// pass, in a host's log of a run; 0 when no run got that far.
inline long second_pass_open(const memory_host& h) {
  return operation_number(h.log, {second_pass});
}

// A state as pick-up leaves it for these command-line words; with none, for
// the entry screen alone. The words must outlive the state.
inline std::unique_ptr<run_state> picked_up(host& h, video* screen,
                                            const std::vector<std::string>& words = {}) {
  auto s = std::make_unique<run_state>();
  s->sys = &h;
  s->screen = screen;
  std::vector<const char*> list{"quireset"};
  for (const std::string& w : words)
    list.push_back(w.c_str());
  pick_up_words(*s, static_cast<int>(list.size()), list.data(), nullptr);
  lay_out_help_rows(*s);
  return s;
}

// Runs the entry screen alone; the status is `returned` when it returned.
inline int run_entry(run_state& s) {
  return status_of([&] { entry_screen(s, s, s); });
}

}  // namespace quireset::testing
