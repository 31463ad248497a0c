#include "pdfrun/pdf_run.h"

#include <cstdio>
#include <cstring>

#include "host/device_names.h"
#include "output/booklet_plan.h"
#include "output/guided_print.h"
#include "output/output_files.h"
#include "output/output_hints.h"
#include "output/output_open.h"
#include "output/page_order.h"
#include "pages/page_scanner.h"
#include "pdf/pdf_library.h"
#include "run/heap_array.h"
#include "run/hint.h"
#include "run/messages.h"
#include "run/progress.h"
#include "run/run_end.h"

namespace quireset {

namespace {

// What the library reads the document through, for as long as it holds
// it: the open input, where its "%PDF-" stands, and the progress line of
// the reading pass.
struct input_reader {
  run_context* r;
  file_handle input;
  uint64_t start;
  progress_record* progress;
};

// What a PDF run holds beyond the run state, let go of by the run's end
// step however the run ends; the next run in the same process (tests) lets
// the last one's go first all the same.
struct pdf_work {
  const quireset_pdf_api* api;
  input_reader reader;
  quireset_pdf_document* document;
  heap_array<plan_slot> slots;  // the plan's storage: a PDF may have more pages than a text
  heap_array<uint32_t> chosen;  // the pages (a booklet's faces) of the output being written
  heap_array<quireset_pdf_face>
      faces;   // a booklet's faces of that output, as the module takes them
  long pages;  // the document's
  // While the outputs are written: a read of the input that failed, and
  // the library's warnings (the first one's words).
  bool source_failed;
  long warnings;
  char warning[512];
};
pdf_work work;

void let_go() {
  if (work.document != nullptr) work.api->close(work.document);
  work.document = nullptr;
  work.slots.clear();
  work.chosen.clear();
  work.faces.clear();
  work.source_failed = false;
  work.warnings = 0;
  work.warning[0] = '\0';
}

// Ends the run after the line on standard error that says why: nothing
// more on standard output.
[[noreturn]] void refuse(run_context& r) {
  fail_run(r, "", nullptr, "");
}

// The input's size in input_size. A file that can be read twice (the host
// tells its version) is read in place, where the library asks for its
// bytes; any other input is read to its end first, so that it is all in
// the host's spool, and opened again from its first byte.
void take_whole_input(run_state& s) {
  // The progress line goes on from the scan's start: the document's read,
  // then its outputs.
  progress_begin(s, s, s, progress_pass::reading_document);
  if (s.input_versioned) {
    s.input_size = s.input_version.size;
    check_input_unchanged(s);
    return;
  }
  for (;;) {
    const int64_t got = s.sys->read(s.input_file, s.page_buffer, sizeof s.page_buffer);
    if (got < 0) fail_run(s, msg::input_unreadable, s.input_name);
    if (got == 0) break;
    s.input_size += static_cast<uint64_t>(got);
    progress_bytes(s, s, static_cast<uint64_t>(got));
  }
  s.sys->close(s.input_file);
  s.input_file = 0;
  s.input_file = open_read_or_fail(s, s.input_name, msg::input_not_found, s.input_name);
  check_input_unchanged(s);
}

// The document as the library sees it: from its "%PDF-" on, as a reader
// takes one that has bytes ahead of it.
int read_at(void* context, uint64_t offset, uint8_t* buffer, size_t n) {
  const input_reader& from = *static_cast<const input_reader*>(context);
  host& sys = *from.r->sys;
  if (offset <= UINT64_MAX - from.start && sys.seek(from.input, from.start + offset) &&
      sys.read(from.input, buffer, n) == static_cast<int64_t>(n)) {
    progress_record& p = *from.progress;
    if (p.progress_pass == static_cast<uint8_t>(progress_pass::reading_document)) {
      progress_bytes(*from.r, p, n);
    }
    return 0;
  }
  // The library may pass over a failed read; the run does not.
  work.source_failed = true;
  return -1;
}

// False for an input that only looked like a PDF (pdf_guessed) where the
// library finds none: it is a text.
bool open_input_pdf(run_context& r, const job& j, const text_pages& p, const output_files& f,
                    progress_record& progress) {
  char why[512];
  char said[1024];
  work.api = load_pdf_module(why, sizeof why);
  if (work.api == nullptr) {
    std::snprintf(said, sizeof said, "%s is a PDF, and the PDF module cannot be loaded: %s",
                  j.input_name, why);
    fail_run_because(r, msg::input_unreadable, j.input_name, said);
  }
  work.reader = {&r, f.input_file, p.pdf_start, &progress};
  const quireset_pdf_source source{&work.reader, p.input_size - p.pdf_start, read_at};
  quireset_pdf_report report{};
  work.document = work.api->open(&source, &report);
  if (work.document == nullptr) {
    if (p.pdf_guessed && report.status == quireset_pdf_damaged) return false;
    switch (report.status) {
      case quireset_pdf_read_failed:
        fail_run(r, msg::input_unreadable, j.input_name);
      case quireset_pdf_password:
        std::snprintf(said, sizeof said,
                      "%s needs a password: it is encrypted, and it is not read without one",
                      j.input_name);
        break;
      case quireset_pdf_no_pages:
        std::snprintf(said, sizeof said,
                      "%s is a PDF without a page: there is nothing to put in order", j.input_name);
        break;
      case quireset_pdf_pages_missing:
        std::snprintf(said, sizeof said, "%s cannot be read whole: %ld of its %ld pages were found",
                      j.input_name, report.pages_found, report.pages_counted);
        break;
      case quireset_pdf_page_unreadable:
        std::snprintf(said, sizeof said, "%s: page %ld cannot be read: %s", j.input_name,
                      report.page_number, report.reason);
        break;
      default:
        std::snprintf(said, sizeof said, "%s cannot be read as a PDF: %s", j.input_name,
                      report.reason);
        break;
    }
    // The input's own failure text on standard output, as for a text that
    // cannot be read; why, on standard error.
    fail_run_because(r, msg::input_unreadable, j.input_name, said);
  }
  if (report.repaired) {
    hint(r, "%s is damaged and was repaired to be read (%s); every page was read", j.input_name,
         report.reason);
  }
  if (report.encrypted) {
    hint(r,
         "%s is encrypted, and was read without a password: every output is written with the "
         "same encryption, so that the restrictions its owner set hold in them too",
         j.input_name);
  }
  if (p.pdf_start > 0) {
    hint(r, "%s has %llu bytes ahead of its PDF header, which were passed over", j.input_name,
         static_cast<unsigned long long>(p.pdf_start));
  }
  return true;
}

// An input that looked like a PDF and is none: it is scanned again from its
// first byte as the text it is.
void read_as_text(run_state& s) {
  let_go();
  s.sys->close(s.input_file);
  s.input_file = 0;
  s.input_is_pdf = 0;
  s.pdf_guessed = 0;
  s.pdf_start = 0;
  s.input_size = 0;
  s.pdf_declined = 1;
  scan_pages(s, s, s, s, s, s);
}

// Whether the single output is standard output: the console by name, or a
// file name that leads to it.
bool output_is_standard_output(run_context& r, const job& j) {
  if (j.two_sided || !j.output_named) return false;
  if (device_named(j.output_name) == device_kind::console) return true;
  file_identity named{};
  file_identity standard_output{};
  return device_named(j.output_name) == device_kind::none &&
         r.sys->identify_name(j.output_name, named) &&
         r.sys->identify_standard(standard_stream::output, standard_output) &&
         named == standard_output;
}

// Where an output's bytes go, and the progress line they count on.
struct sink_target {
  run_context* r;
  progress_record* progress;
  file_handle h;
};

int write_to_host(void* context, const uint8_t* bytes, size_t n) {
  const sink_target& t = *static_cast<const sink_target*>(context);
  if (!t.r->sys->write(t.h, bytes, n)) return -1;
  progress_bytes(*t.r, *t.progress, n);
  return 0;
}

// The pages of the outputs written before this one, for the progress line.
uint32_t pages_before = 0;

void pages_written(void* context, size_t pages) {
  const sink_target& t = *static_cast<const sink_target*>(context);
  progress_record& p = *t.progress;
  if (!p.progress_on) return;
  p.progress_pages = static_cast<uint16_t>(pages_before + pages);
  progress_update(*t.r, p);
}

// The outputs hold what the input held all along only if it is the file it
// was (the same device, inode, size, modification and change times, and
// still under its name) and every read of it while they were written gave
// what was asked; else the run fails, the older outputs kept.
void check_input_kept(run_context& r, const job& j, const text_pages& p, const output_files& f) {
  bool changed = work.source_failed;
  if (p.input_versioned) {
    file_version now{};
    changed = changed || r.sys->version(f.input_file, now) != version_result::known ||
              !(now == p.input_version);
    // And its name still names it: one renamed over it is another input.
    file_identity named{};
    changed = changed || !r.sys->identify_name(j.input_name, named) ||
              named.device != p.input_version.device || named.inode != p.input_version.inode;
  }
  char why[1024];
  if (changed) {
    std::snprintf(why, sizeof why, "%s changed during the run", j.input_name);
    fail_run_because(r, msg::input_unreadable, j.input_name, why);
  }
  if (work.warnings > 0) {
    std::snprintf(why, sizeof why,
                  "%s changed during the run, or cannot be read again as it was read: %s",
                  j.input_name, work.warning);
    fail_run_because(r, msg::input_unreadable, j.input_name, why);
  }
}

// Writes the plan's pages of one output as one PDF to the open output, a
// blank page after them where asked, and ends it.
void write_pdf(run_state& s, file_handle& h, plan_output which, const char* name,
               bool blank_page_last = false) {
  heap_array<uint32_t>& pages = work.chosen;
  pages.resize(s.plan.length);
  pages.resize(pages_of(s.plan, which, pages.data()));
  if (blank_page_last) pages.push_back(0);
  if (s.progress_pass != static_cast<uint8_t>(progress_pass::writing_document)) {
    progress_begin(s, s, s, progress_pass::writing_document, s.plan.length);
    pages_before = 0;
  }
  if (blank_page_last) ++s.progress_total;
  s.sys->use_small_buffer(h);
  sink_target target{&s, &s, h};
  const quireset_pdf_sink sink{&target, write_to_host, pages_written};
  quireset_pdf_report r{};
  int status = 0;
  if (s.booklet) {
    // A booklet's entries are its faces; those of side B are turned a half
    // turn, for the pile goes back in with the same edge first.
    heap_array<quireset_pdf_face>& faces = work.faces;
    faces.resize(0);
    faces.reserve(pages.size());
    const int turned = which == plan_output::side_b ? 1 : 0;
    for (const uint32_t face : pages) {
      const booklet_face f =
          face == 0 ? booklet_face{0, 0} : booklet_face_pages(work.pages, s.quire_sheets, face);
      faces.push_back({f.left, f.right, turned});
    }
    status = work.api->write_faces(work.document, faces.data(), faces.size(), &sink, &r);
  } else {
    status = work.api->write(work.document, pages.data(), pages.size(), &sink, &r);
  }
  if (status == quireset_pdf_ok && r.warnings > 0) {
    if (work.warnings == 0) std::snprintf(work.warning, sizeof work.warning, "%s", r.reason);
    work.warnings += r.warnings;
  }
  if (status == quireset_pdf_write_failed) {
    fail_run(s, msg::write_failed);
  }
  // A document that could not be written because the input changed under
  // it is told as that.
  if (status != quireset_pdf_ok) check_input_kept(s, s, s, s);
  if (status != quireset_pdf_ok) {
    char said[1024];
    std::snprintf(said, sizeof said, "%s: its pages could not be written to %s: %s", s.input_name,
                  name, r.reason);
    fail_run_because(s, msg::write_failed, nullptr, said);
  }
  pages_before += static_cast<uint32_t>(pages.size());
  cut_and_close(s, h);
}

// "out.A" and "out.B", as a text's pair is named, become "out.A.pdf" and
// "out.B.pdf".
void form_pdf_pair_names(run_state& s) {
  form_two_sided_names(s);
  static constexpr char ending[] = ".pdf";
  const size_t length = std::strlen(s.name_a);
  if (length + sizeof ending > sizeof s.name_a) {
    fail_name_too_long(s,
                       "each name of the pair (the output's name to its first full stop, then "
                       ".A.pdf)",
                       length + sizeof ending - 1);
  }
  std::memcpy(s.name_a + length, ending, sizeof ending);
  std::memcpy(s.name_b + length, ending, sizeof ending);
}

// One page with nothing for side A: no .A.pdf. One left from an earlier run
// would be printed with this .B.pdf as its pair, so it goes.
void no_side_a(run_context& r, const job& j, const output_files& f) {
  file_identity old_a{};
  if (!r.sys->identify_name(f.name_a, old_a)) {
    hint(r, "side A has no page, so no %s was written: the one page is in %s, print it alone",
         f.name_a, f.name_b);
    return;
  }
  file_identity input{};
  const bool is_input = identify_input(*r.sys, j.input_name, f.input_file, input) && input == old_a;
  if (!is_input && r.sys->remove(f.name_a)) {
    hint(r,
         "side A has no page: %s from an earlier run was removed, as it would pair with this %s; "
         "the one page is in %s, print it alone",
         f.name_a, f.name_b, f.name_b);
  } else {
    hint(r,
         "side A has no page, and %s from an earlier run could not be removed: do not print it "
         "with %s; the one page is in %s, print it alone",
         f.name_a, f.name_b, f.name_b);
  }
}

// Whether the pair is what the output's name leads one to expect: "out" or
// "out.pdf" gives "out.A.pdf" and "out.B.pdf".
bool pdf_pair_as_named(const job& j, const output_files& f) {
  const size_t stem = std::strlen(f.name_a) - std::strlen(".A.pdf");
  if (std::strncmp(j.output_name, f.name_a, stem) != 0) return false;
  const char* rest = j.output_name + stem;
  return rest[0] == '\0' || std::strcmp(rest, ".pdf") == 0;
}

// Every output is written: checked, then put in place, a pair both at once.
void finish_pdf_outputs(run_state& s) {
  check_input_kept(s, s, s, s);
  put_outputs_in_place(s);
}

void write_single(run_state& s, bool to_standard_output) {
  open_single_output(s, to_standard_output ? "CON:" : nullptr);
  write_pdf(s, s.output_file, plan_output::single, s.output_named ? s.output_name : temp_name);
  finish_pdf_outputs(s);
}

// Two jobs on the printer, side B held until side A's pile is back in the tray; one page
// has no back, and goes to the printer alone.
void print_two_sides(run_state& s) {
  open_print_jobs(s, s, s, s, s);
  print_two_sided_notes(s);
  if (s.printing_one_page) {
    close_or_fail(s, s.file_a);  // the null device: side A holds no page to print
    write_pdf(s, s.file_b, plan_output::side_b, s.output_name);
    finish_pdf_outputs(s);
    hint_print_job(s, s);
    return;
  }
  // Where the notes would have the user add a blank sheet for side B's
  // last page, side A's job prints it: a blank page, last.
  const bool blank_last = s.plan.sheets % 2 == 1 && s.plan.blank_first == 0;
  write_pdf(s, s.file_a, plan_output::side_a, s.output_name, blank_last);
  write_pdf(s, s.file_b, plan_output::side_b, s.output_name);
  finish_pdf_outputs(s);
}

// NUL: takes both sides, and keeps neither: the run goes as it would to
// files, with no file made.
void discard_two_sides(run_state& s) {
  const bool with_a = slots_of(s.plan, plan_output::side_a) > 0;
  if (with_a) s.file_a = open_output(s, s.output_name, msg::output_a_not_created, s.output_name);
  s.file_b = open_output(s, s.output_name, msg::output_b_not_created, s.output_name);
  print_two_sided_notes(s);
  if (with_a) write_pdf(s, s.file_a, plan_output::side_a, s.output_name);
  write_pdf(s, s.file_b, plan_output::side_b, s.output_name);
  finish_pdf_outputs(s);
}

void write_two_sided(run_state& s) {
  const int sheets = s.plan.sheets;
  if (sheets < 2) print_message(s, msg::single_page_warning);
  if (s.output_named && device_named(s.output_name) == device_kind::null) {
    discard_two_sides(s);
    return;
  }
  form_pdf_pair_names(s);
  if (prints_two_sided(s)) {
    print_two_sides(s);
    return;
  }
  // One page and no blank sheet before it: side A holds nothing.
  const bool with_a = slots_of(s.plan, plan_output::side_a) > 0;
  open_pair(s, with_a);
  print_two_sided_notes(s);
  if (with_a) write_pdf(s, s.file_a, plan_output::side_a, s.name_a);
  write_pdf(s, s.file_b, plan_output::side_b, s.name_b);
  finish_pdf_outputs(s);
  if (!with_a) {
    no_side_a(s, s, s);
    return;
  }
  if (!pdf_pair_as_named(s, s)) hint(s, "the pages went to %s and %s", s.name_a, s.name_b);
  if (sheets < 2) hint(s, "the one page is in %s: print %s alone", s.name_b, s.name_b);
}

// A booklet's own checks, before anything is written: its bound, and
// portrait pages.
void check_booklet(run_context& r, const job& j, long pages) {
  char said[1024];
  if (pages > max_booklet_pages) {
    std::snprintf(said, sizeof said, "%s has %ld pages: a booklet may have up to %ld", j.input_name,
                  pages, max_booklet_pages);
    fail_run_because(r, msg::over_capacity, nullptr, said);
  }
  double width = 0;
  double height = 0;
  if (work.api->shown_size(work.document, 1, &width, &height) == 0 && width > height) {
    hint(r,
         "%s: the first page of %s is landscape (%.0f x %.0f points), and booklets here bind "
         "portrait pages side by side; nothing was written",
         j.booklet_option, j.input_name, width, height);
    refuse(r);
  }
}

// PRN: /Q: one job on a printer that prints both sides itself, else the
// two passes of a two-sided print.
bool booklet_on_duplex_printer(run_state& s) {
  if (s.two_sided || s.printer == nullptr || !s.output_named ||
      device_named(s.output_name) != device_kind::printer) {
    return false;
  }
  if (s.printer->prints_short_edge()) return true;
  s.two_sided = 1;
  hint(s,
       "the printer does not say it prints both sides flipped on the short edge "
       "(two-sided-short-edge): the booklet is printed in two passes, side A and then side B "
       "on its backs, as with /Q /B");
  return false;
}

// The faces in the order a printer that prints both sides takes them:
// outer 1, inner 1, outer 2, ...
void write_booklet_file(run_state& s, bool to_printer, bool to_standard_output) {
  if (s.type_named || s.feeder_named) {
    hint(s,
         "/N, /C and /F mean nothing for a booklet in one file: a printer that prints both sides "
         "has its own order and stacking");
  }
  work.slots.resize(s.page_count);
  make_plan_in_order(s, work.slots.data(), static_cast<uint32_t>(work.slots.size()), s.page_count);
  if (to_printer) {
    s.output_file = open_print_job(s, s, print_job_kind::short_edge);
    if (s.output_file == 0) fail_run(s, msg::output_not_created, s.output_name);
    write_pdf(s, s.output_file, plan_output::single, s.output_name);
    finish_pdf_outputs(s);
    hint(s,
         "the booklet went to the printer as one job printed on both sides, flipped on the short "
         "edge; then fold the sheets in half as they come out, sheet 1 outside");
    return;
  }
  write_single(s, to_standard_output);
  if (to_standard_output || (s.output_named && device_named(s.output_name) != device_kind::none))
    return;
  const char* name = s.output_named ? s.output_name : temp_name;
  hint(s, "print it on both sides, flipped on the short edge: lp -o sides=two-sided-short-edge %s",
       name);
}

// What a PDF cannot go to, refused before its document is read: a terminal
// as its output (by the console's name or by another), and one stream for
// the two documents of a pair.
void refuse_outputs_a_pdf_cannot_take(run_context& r, const job& j, bool to_standard_output) {
  if (to_standard_output && r.sys->console_to_terminal()) {
    hint(r,
         "%s is a PDF: its bytes are not shown on a terminal; send them into a pipe or a file "
         "(quireset %s CON: | lp -o outputorder=normal)",
         j.input_name, j.input_name);
    refuse(r);
  }
  // A name that leads to a terminal (/dev/tty, a /dev/pts/N) is refused as
  // the console on one is.
  if (!j.two_sided && j.output_named && !to_standard_output &&
      device_named(j.output_name) == device_kind::none && r.sys->name_is_terminal(j.output_name)) {
    hint(r,
         "%s is a PDF: its bytes are not shown on a terminal, and %s is one; name a file, or send "
         "them into a pipe (quireset %s CON: | lp -o outputorder=normal)",
         j.input_name, j.output_name, j.input_name);
    refuse(r);
  }
  // A pair cannot go to one stream: the two sides are two documents.
  if (j.two_sided && j.output_name[0] != '\0' &&
      (device_named(j.output_name) == device_kind::console ||
       device_named(j.output_name) == device_kind::aux)) {
    hint(r,
         "%s /B: %s is a PDF, whose two sides are two documents, and one stream cannot hold both; "
         "name a file (out.pdf makes out.A.pdf and out.B.pdf) or the printer, PRN:; nothing was "
         "written",
         j.output_name, j.input_name);
    refuse(r);
  }
}

// The document's page count, refused past what the order counts.
long page_count_of_document(run_context& r, const job& j) {
  const long pages = work.api->page_count(work.document);
  if (pages > max_pdf_pages) {
    char said[1024];
    std::snprintf(said, sizeof said, "%s has %ld pages: a PDF may have up to %ld", j.input_name,
                  pages, max_pdf_pages);
    fail_run_because(r, msg::over_capacity, nullptr, said);
  }
  return pages;
}

}  // namespace

bool run_pdf(run_state& s) {
  let_go();
  // However the run ends from here on, the document goes with it.
  at_run_end(let_go);
  // An input with bytes ahead of its "%PDF-" is a PDF only if the library
  // finds one there: asked before anything is said of it as a PDF.
  const bool guessed = s.pdf_guessed != 0;
  if (guessed) {
    take_whole_input(s);
    if (!open_input_pdf(s, s, s, s, s)) {
      read_as_text(s);
      return false;
    }
  }
  if (s.text_option != nullptr) {
    s.sys->close(s.input_file);
    s.input_file = 0;
    hint(s,
         "%s: %s is a PDF, whose pages are carried over as they are: /D and /L are for texts; "
         "nothing was written",
         s.text_option, s.input_name);
    refuse(s);
  }
  // Print jobs of a PDF are PDFs: the print server turns them into what the
  // printer takes.
  if (s.printer != nullptr) s.printer->set_document_format("application/pdf");
  const bool to_standard_output = output_is_standard_output(s, s);
  refuse_outputs_a_pdf_cannot_take(s, s, to_standard_output);
  if (!guessed) {
    take_whole_input(s);
    open_input_pdf(s, s, s, s, s);
  }
  const long pages = page_count_of_document(s, s);
  if (s.booklet) check_booklet(s, s, pages);
  work.pages = pages;
  // The pages alone on standard output: the console's texts go to standard
  // error from here on.
  if (to_standard_output) s.sys->console_text_to_error();

  char line[64];
  std::snprintf(line, sizeof line, msg::page_count_format, static_cast<int>(pages));
  print_message(s, line);

  s.page_count = static_cast<uint16_t>(pages);
  if (s.booklet) {
    // From here on the booklet's entries are its faces, in place of pages:
    // two-sided, the order of a document of that many pages.
    s.page_count = static_cast<uint16_t>(booklet_faces(pages, s.quire_sheets));
    const bool duplex_printer = booklet_on_duplex_printer(s);
    if (!s.two_sided) {
      write_booklet_file(s, duplex_printer, to_standard_output);
      s.sys->close(s.input_file);
      s.input_file = 0;
      let_go();
      return true;
    }
  }
  s.slot_count = s.page_count;
  work.slots.resize(static_cast<size_t>(s.page_count) + 1);
  make_plan(s, work.slots.data(), static_cast<uint32_t>(work.slots.size()), s.page_count, 0);
  if (s.two_sided) {
    write_two_sided(s);
  } else {
    write_single(s, to_standard_output);
    if (s.output_named) hint_print_job(s, s);
  }
  s.sys->close(s.input_file);
  s.input_file = 0;
  let_go();
  return true;
}

}  // namespace quireset
