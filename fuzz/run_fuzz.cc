// Whole runs on the in-memory host from arbitrary bytes.
//
// The input is laid out as: one control byte, then the command-line words
// separated by line feeds, then a NUL, then the text of the input file. The
// control byte picks a raw operation to fail (low six bits, 0 for none) and
// whether it fails outright or comes up short (bit 6); bit 7 asks for the
// run to be compared with one that takes every page through the run's own
// buffer rather than reading it straight into the output's. The text is stored
// under the names the words most likely use, and is also what the console
// gives when read, so that device input is reached too.
//
// A run with a fault is checked against the same run without one: a short
// transfer changes nothing, and a failure leaves every output holding the
// first bytes of what the good run wrote over whatever the file held before
// (a file is shortened only by the cut that ends a run that succeeded), with
// no work after the fault but the last flushes and closes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/memory_host.h"
#include "run_fixture.h"

namespace {

constexpr size_t max_words = 40;

// Ends the fuzzer with a finding when a promise is broken.
void require(bool ok) {
  if (!ok) std::abort();
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

struct outcome {
  int status = -1;
  std::string console;
  std::string error;
  std::string printer;
  std::string aux;
  std::map<std::string, std::string> files;  // every name a word can lead to
  std::vector<quireset::op_record> log;
};

// The files there before the run: the input under two names, and an older,
// longer file to overwrite.
std::map<std::string, std::string> files_before(const std::string& text) {
  return {{"IN.TXT", text}, {"in", text}, {"OUT.TXT", std::string(300, 'o')}};
}

bool is_host_label(const std::string& name) {
  for (const char* label : {"none:", "console:", "printer:", "aux:", "null:", "spool:", "?"}) {
    if (name == label) return true;
  }
  return false;
}

// Whether the file of this name was cut to the length written.
bool was_cut(const std::vector<quireset::op_record>& log, const std::string& name) {
  for (const quireset::op_record& r : log) {
    if (r.kind == quireset::op_kind::cut && r.target == name && !r.failed) return true;
  }
  return false;
}

// Bytes the system took for the file of this name, as the log shows.
size_t written_to(const std::vector<quireset::op_record>& log, const std::string& name) {
  size_t n = 0;
  for (const quireset::op_record& r : log) {
    const bool moves = r.kind == quireset::op_kind::write || r.kind == quireset::op_kind::copy;
    if (moves && r.target == name && !r.failed) n += r.size;
  }
  return n;
}

outcome run_once(const std::vector<std::string>& words, const std::string& text, long fail_at,
                 long short_at, bool direct_reads = true) {
  quireset::memory_host h;
  for (const auto& [name, bytes] : files_before(text))
    h.put(name, bytes);
  h.stdin_bytes = text;
  h.direct_reads = direct_reads;
  h.fail_at = fail_at;
  h.short_at = short_at;

  // A run never comes back from the entry point: it always ends through the
  // host, with status 0 or 1.
  const int status = quireset::testing::run_words(h, words);
  require(status == 0 || status == 1);

  outcome o;
  o.status = h.exit_status;
  o.console = h.console_text;
  o.error = h.error_text;
  o.printer = h.printer_bytes;
  o.aux = h.aux_bytes;
  o.log = h.log;
  std::vector<std::string> names{"IN.TXT", "in", "OUT.TXT", "temp0.fil"};
  for (const std::string& w : words) {
    names.push_back(w);
    names.push_back(w + ".A");
    names.push_back(w + ".B");
    const size_t dot = w.rfind('.');
    if (dot != std::string::npos) {
      names.push_back(w.substr(0, dot) + ".A");
      names.push_back(w.substr(0, dot) + ".B");
    }
  }
  for (const std::string& n : names) {
    // The log names devices and the spool by labels of the host's own, so
    // the bytes written to a user file of such a name cannot be told apart.
    if (is_host_label(n)) continue;
    if (h.exists(n)) o.files[n] = h.get(n);
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = rest.find('\0');
  const std::string line = rest.substr(0, split);
  const std::string text = split == std::string::npos ? std::string() : rest.substr(split + 1);
  // A PDF is no text: its run is the PDF target's.
  if (text.compare(0, 5, "%PDF-") == 0) return 0;

  std::vector<std::string> words;
  for (size_t begin = 0; begin <= line.size() && words.size() < max_words;) {
    size_t end = line.find('\n', begin);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(begin, end - begin));
    begin = end + 1;
  }
  if (line.empty()) words.clear();

  const long fault = control & 0x3f;
  const bool short_transfer = (control & 0x40) != 0;
  const outcome good = run_once(words, text, 0, 0);
  // A failed run says why (a refusal of a switch the program added says it
  // on standard error alone); a run that succeeds printed the page count.
  if (good.status == 1) require(!good.console.empty() || !good.error.empty());
  if (good.status == 0) {
    require(good.console.find(" ... number of pages to process = ") != std::string::npos);
  }
  if (control & 0x80) {
    // The direct path is a way of moving the bytes, not other bytes.
    const outcome plain = run_once(words, text, 0, 0, false);
    require(good.status == plain.status && good.console == plain.console);
    require(good.files == plain.files && good.printer == plain.printer && good.aux == plain.aux);
  }
  if (fault == 0 || static_cast<size_t>(fault) > good.log.size()) return 0;

  const outcome bad =
      short_transfer ? run_once(words, text, 0, fault) : run_once(words, text, fault, 0);
  // The two runs are the same up to the fault.
  require(bad.log.size() >= static_cast<size_t>(fault));
  for (size_t k = 0; k < static_cast<size_t>(fault); ++k) {
    require(bad.log[k].kind == good.log[k].kind && bad.log[k].target == good.log[k].target);
  }

  if (short_transfer) {
    // Short reads and writes are carried on to the same end.
    require(bad.status == good.status && bad.console == good.console);
    require(bad.files == good.files && bad.printer == good.printer && bad.aux == good.aux);
    return 0;
  }

  if (bad.status == 1) require(!bad.console.empty() || !bad.error.empty());
  // A failing close may be of the input, which loses nothing and is let
  // pass; after any other failed operation nothing is opened, read or
  // positioned.
  const quireset::op_record& failed = bad.log[static_cast<size_t>(fault) - 1];
  if (failed.kind != quireset::op_kind::close) {
    require(bad.status == 1);
    for (size_t k = static_cast<size_t>(fault); k < bad.log.size(); ++k) {
      require(bad.log[k].kind == quireset::op_kind::write ||
              bad.log[k].kind == quireset::op_kind::close);
    }
  }
  // Each file holds the first bytes the good run wrote to it, then what was
  // there before, unless a run that went on to succeed cut it.
  const std::map<std::string, std::string> before = files_before(text);
  for (const auto& [name, bytes] : bad.files) {
    auto it = good.files.find(name);
    require(it != good.files.end());
    const size_t n = written_to(bad.log, name);
    require(n <= written_to(good.log, name));
    auto old = before.find(name);
    const bool keeps_tail =
        old != before.end() && old->second.size() > n && !was_cut(bad.log, name);
    const std::string rest = keeps_tail ? old->second.substr(n) : std::string();
    require(bytes == it->second.substr(0, n) + rest);
  }
  require(starts_with(good.printer, bad.printer) && starts_with(good.aux, bad.aux));
  return 0;
}
