// Drives whole runs, or the entry screen alone, in-process on the in-memory host.
#pragma once

#include <memory>
#include <string>
#include <vector>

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

// Runs the job with these command-line words (the program's own name is
// added) and returns how it ended. The state is left for inspection.
inline run_result run_job(memory_host& h, const std::vector<std::string>& words,
                          std::unique_ptr<run_state>* keep = nullptr) {
  auto s = std::make_unique<run_state>();
  s->sys = &h;
  std::vector<const char*> argv{"quireset"};
  for (const std::string& w : words)
    argv.push_back(w.c_str());
  int status = -1;
  try {
    run(*s, static_cast<int>(argv.size()), argv.data());
  } catch (const run_ended& e) {
    status = e.status;
  }
  if (keep != nullptr) *keep = std::move(s);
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

// The number of the operation that opened the input again for the second
// pass, in a host's log of a run; 0 when no run got that far.
inline long second_pass_open(const memory_host& h) {
  int opens = 0;
  for (size_t i = 0; i < h.log.size(); ++i) {
    if (h.log[i].kind == op_kind::open_read && ++opens == 2) return static_cast<long>(i) + 1;
  }
  return 0;
}

// A state as pick-up leaves it with no words on the command line, for the
// entry screen alone.
inline std::unique_ptr<run_state> picked_up(host& h, video* screen) {
  auto s = std::make_unique<run_state>();
  s->sys = &h;
  s->screen = screen;
  s->argument_count = 1;
  s->argument_list[0] = "quireset";
  s->input_arg = "";
  s->second_arg = "";
  lay_out_help_rows(*s);
  return s;
}

// Runs the entry screen alone; the status is -1 when it returned.
inline int run_entry(run_state& s) {
  try {
    entry_screen(s);
  } catch (const run_ended& e) {
    return e.status;
  }
  return -1;
}

}  // namespace quireset::testing
