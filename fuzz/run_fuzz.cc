// Whole runs on the in-memory host from arbitrary bytes.
//
// The input is laid out as: one control byte, then the command-line words
// separated by line feeds, then a NUL, then the text of the input file. The
// control byte picks a raw operation to fail (low six bits, 0 for none) and
// whether it fails outright or comes up short (bit 6). The text is stored
// under the names the words most likely use, and is also what the console
// gives when read, so that device input is reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/memory_host.h"
#include "run/run_sequence.h"

namespace {

constexpr size_t max_words = 40;

// Ends the fuzzer with a finding when a promise is broken.
void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = rest.find('\0');
  const std::string line = rest.substr(0, split);
  const std::string text = split == std::string::npos ? std::string() : rest.substr(split + 1);

  std::vector<std::string> words;
  for (size_t begin = 0; begin <= line.size() && words.size() < max_words;) {
    size_t end = line.find('\n', begin);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(begin, end - begin));
    begin = end + 1;
  }
  if (line.empty()) words.clear();

  quireset::memory_host h;
  h.put("IN.TXT", text);
  h.put("in", text);
  h.put("OUT.TXT", std::string(300, 'o'));  // an older, longer file to overwrite
  h.stdin_bytes = text;
  const long fault = control & 0x3f;
  if (control & 0x40) {
    h.short_at = fault;
  } else {
    h.fail_at = fault;
  }

  auto s = std::make_unique<quireset::run_state>();
  s->sys = &h;
  std::vector<const char*> argv{"quireset"};
  for (const std::string& w : words)
    argv.push_back(w.c_str());
  bool ended = false;
  try {
    quireset::run(*s, static_cast<int>(argv.size()), argv.data());
  } catch (const quireset::run_ended& e) {
    ended = true;
    require(e.status == 0 || e.status == 1);
  }
  // A run never comes back from the entry point: it always ends through the
  // host.
  require(ended);
  // A failed run says why; a run without a fault that succeeds printed the
  // page count.
  if (h.exit_status == 1) require(!h.console_text.empty());
  if (h.exit_status == 0) {
    require(h.console_text.find(" ... number of pages to process = ") != std::string::npos);
  }
  return 0;
}
