// Drives whole runs in-process on the in-memory host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/memory_host.h"
#include "run/run_sequence.h"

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
  for (const std::string& w : words) argv.push_back(w.c_str());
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

}  // namespace quireset::testing
