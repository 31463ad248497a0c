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
#include "pdfrun/pdf_input.h"
#include "run/heap_array.h"
#include "run/hint.h"
#include "run/messages.h"
#include "run/progress.h"
#include "run/run_end.h"

namespace quireset {

namespace {

// What a PDF run holds beyond the run state, let go of by the run's end
// step however the run ends; the next run in the same process (tests) lets
// the last one's go first all the same.
struct pdf_work {
  pdf_input input;
  heap_array<plan_slot> slots;  // the plan's storage: a PDF may have more pages than a text
  heap_array<uint32_t> chosen;  // the pages (a booklet's faces) of the output being written
  heap_array<quireset_pdf_face>
      faces;   // a booklet's faces of that output, as the module takes them
  long pages;  // the document's
};
pdf_work work;

void let_go() {
  close_input_pdf(work.input);
  work.slots.clear();
  work.chosen.clear();
  work.faces.clear();
}

// Ends the run after the line on standard error that says why: nothing
// more on standard output.
[[noreturn]] void refuse(run_context& r) {
  fail_run(r, "", nullptr, "");
}

// An input that looked like a PDF and is none: it is scanned again from its
// first byte as the text it is.
void read_as_text(run_context& r, const job& j, text_pages& p, output_files& f, failure_record& fr,
                  progress_record& progress) {
  let_go();
  r.sys->close(f.input_file);
  f.input_file = 0;
  p.input_is_pdf = 0;
  p.pdf_guessed = 0;
  p.pdf_start = 0;
  p.input_size = 0;
  p.pdf_declined = 1;
  scan_pages(r, j, p, f, fr, progress);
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
    status =
        work.input.api->write_faces(work.input.document, faces.data(), faces.size(), &sink, &r);
  } else {
    status = work.input.api->write(work.input.document, pages.data(), pages.size(), &sink, &r);
  }
  if (status == quireset_pdf_ok && r.warnings > 0) {
    pdf_input& in = work.input;
    if (in.warnings == 0) std::snprintf(in.warning, sizeof in.warning, "%s", r.reason);
    in.warnings += r.warnings;
  }
  if (status == quireset_pdf_write_failed) {
    fail_run(s, msg::write_failed);
  }
  // A document that could not be written because the input changed under
  // it is told as that.
  if (status != quireset_pdf_ok) check_input_kept(s, s, s, work.input);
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
  form_two_sided_names(s, s, s, s);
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
  check_input_kept(s, s, s, work.input);
  put_outputs_in_place(s);
}

void write_single(run_state& s, bool to_standard_output) {
  open_single_output(s, s, s, s, to_standard_output ? "CON:" : nullptr);
  write_pdf(s, s.output_file, plan_output::single, s.output_named ? s.output_name : temp_name);
  finish_pdf_outputs(s);
}

// Two jobs on the printer, side B held until side A's pile is back in the tray; one page
// has no back, and goes to the printer alone.
void print_two_sides(run_state& s) {
  open_print_jobs(s, s, s, s, s);
  print_two_sided_notes(s, s.plan);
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
  if (with_a)
    s.file_a = open_output(s, s, s, s, s.output_name, msg::output_a_not_created, s.output_name);
  s.file_b = open_output(s, s, s, s, s.output_name, msg::output_b_not_created, s.output_name);
  print_two_sided_notes(s, s.plan);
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
  open_pair(s, s, s, s, with_a);
  print_two_sided_notes(s, s.plan);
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
  if (work.input.api->shown_size(work.input.document, 1, &width, &height) == 0 && width > height) {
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
    if (!open_input_pdf(s, s, s, s, s, work.input)) {
      read_as_text(s, s, s, s, s, s);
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
    open_input_pdf(s, s, s, s, s, work.input);
  }
  const long pages = page_count_of_document(s, s, work.input);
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
  work.slots.resize(static_cast<size_t>(s.page_count) + 1);
  make_plan(s, s.page_count, s, work.slots.data(), static_cast<uint32_t>(work.slots.size()),
            s.page_count, 0);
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
