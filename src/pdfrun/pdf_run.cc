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
void write_pdf(run_context& r, const job& j, const text_pages& p, const order_cursor& o,
               progress_record& progress, file_handle& h, plan_output which, const char* name,
               bool blank_page_last = false) {
  heap_array<uint32_t>& pages = work.chosen;
  pages.resize(o.plan.length);
  pages.resize(pages_of(o.plan, which, pages.data()));
  if (blank_page_last) pages.push_back(0);
  if (progress.progress_pass != static_cast<uint8_t>(progress_pass::writing_document)) {
    progress_begin(r, j, progress, progress_pass::writing_document, o.plan.length);
    pages_before = 0;
  }
  if (blank_page_last) ++progress.progress_total;
  r.sys->use_small_buffer(h);
  sink_target target{&r, &progress, h};
  const quireset_pdf_sink sink{&target, write_to_host, pages_written};
  quireset_pdf_report report{};
  int status = 0;
  if (j.booklet) {
    // A booklet's entries are its faces; those of side B are turned a half
    // turn, for the pile goes back in with the same edge first.
    heap_array<quireset_pdf_face>& faces = work.faces;
    faces.resize(0);
    faces.reserve(pages.size());
    const int turned = which == plan_output::side_b ? 1 : 0;
    for (const uint32_t face : pages) {
      const booklet_face halves =
          face == 0 ? booklet_face{0, 0} : booklet_face_pages(work.pages, j.quire_sheets, face);
      faces.push_back({halves.left, halves.right, turned});
    }
    status = work.input.api->write_faces(work.input.document, faces.data(), faces.size(), &sink,
                                         &report);
  } else {
    status = work.input.api->write(work.input.document, pages.data(), pages.size(), &sink, &report);
  }
  if (status == quireset_pdf_ok && report.warnings > 0) {
    pdf_input& in = work.input;
    if (in.warnings == 0) std::snprintf(in.warning, sizeof in.warning, "%s", report.reason);
    in.warnings += report.warnings;
  }
  if (status == quireset_pdf_write_failed) {
    fail_run(r, msg::write_failed);
  }
  // A document that could not be written because the input changed under
  // it is told as that.
  if (status != quireset_pdf_ok) check_input_kept(r, j, p, work.input);
  if (status != quireset_pdf_ok) {
    char said[1024];
    std::snprintf(said, sizeof said, "%s: its pages could not be written to %s: %s", j.input_name,
                  name, report.reason);
    fail_run_because(r, msg::write_failed, nullptr, said);
  }
  pages_before += static_cast<uint32_t>(pages.size());
  cut_and_close(r, h);
}

// "out.A" and "out.B", as a text's pair is named, become "out.A.pdf" and
// "out.B.pdf".
void form_pdf_pair_names(run_context& r, const job& j, const entry_buffers& e, output_files& f) {
  form_two_sided_names(r, j, e, f);
  static constexpr char ending[] = ".pdf";
  const size_t length = std::strlen(f.name_a);
  if (length + sizeof ending > sizeof f.name_a) {
    fail_name_too_long(r,
                       "each name of the pair (the output's name to its first full stop, then "
                       ".A.pdf)",
                       length + sizeof ending - 1);
  }
  std::memcpy(f.name_a + length, ending, sizeof ending);
  std::memcpy(f.name_b + length, ending, sizeof ending);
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
void finish_pdf_outputs(run_context& r, const job& j, const text_pages& p) {
  check_input_kept(r, j, p, work.input);
  put_outputs_in_place(r);
}

void write_single(run_context& r, const job& j, const text_pages& p, output_files& f,
                  const order_cursor& o, progress_record& progress, bool to_standard_output) {
  open_single_output(r, j, p, f, to_standard_output ? "CON:" : nullptr);
  write_pdf(r, j, p, o, progress, f.output_file, plan_output::single,
            j.output_named ? j.output_name : temp_name);
  finish_pdf_outputs(r, j, p);
}

// Two jobs on the printer, side B held until side A's pile is back in the tray; one page
// has no back, and goes to the printer alone.
void print_two_sides(run_context& r, const job& j, const text_pages& p, output_files& f,
                     const order_cursor& o, progress_record& progress) {
  open_print_jobs(r, j, p, f, o);
  print_two_sided_notes(r, o.plan);
  if (f.printing_one_page) {
    close_or_fail(r, f.file_a);  // the null device: side A holds no page to print
    write_pdf(r, j, p, o, progress, f.file_b, plan_output::side_b, j.output_name);
    finish_pdf_outputs(r, j, p);
    hint_print_job(r, f);
    return;
  }
  // Where the notes would have the user add a blank sheet for side B's
  // last page, side A's job prints it: a blank page, last.
  const bool blank_last = o.plan.sheets % 2 == 1 && o.plan.blank_first == 0;
  write_pdf(r, j, p, o, progress, f.file_a, plan_output::side_a, j.output_name, blank_last);
  write_pdf(r, j, p, o, progress, f.file_b, plan_output::side_b, j.output_name);
  finish_pdf_outputs(r, j, p);
}

// NUL: takes both sides, and keeps neither: the run goes as it would to
// files, with no file made.
void discard_two_sides(run_context& r, const job& j, const text_pages& p, output_files& f,
                       const order_cursor& o, progress_record& progress) {
  const bool with_a = slots_of(o.plan, plan_output::side_a) > 0;
  if (with_a) {
    f.file_a = open_output(r, j, p, f, j.output_name, msg::output_a_not_created, j.output_name);
  }
  f.file_b = open_output(r, j, p, f, j.output_name, msg::output_b_not_created, j.output_name);
  print_two_sided_notes(r, o.plan);
  if (with_a) write_pdf(r, j, p, o, progress, f.file_a, plan_output::side_a, j.output_name);
  write_pdf(r, j, p, o, progress, f.file_b, plan_output::side_b, j.output_name);
  finish_pdf_outputs(r, j, p);
}

void write_two_sided(run_context& r, const job& j, const entry_buffers& e, const text_pages& p,
                     output_files& f, const order_cursor& o, progress_record& progress) {
  const int sheets = o.plan.sheets;
  if (sheets < 2) print_message(r, msg::single_page_warning);
  if (j.output_named && device_named(j.output_name) == device_kind::null) {
    discard_two_sides(r, j, p, f, o, progress);
    return;
  }
  form_pdf_pair_names(r, j, e, f);
  if (prints_two_sided(j)) {
    print_two_sides(r, j, p, f, o, progress);
    return;
  }
  // One page and no blank sheet before it: side A holds nothing.
  const bool with_a = slots_of(o.plan, plan_output::side_a) > 0;
  open_pair(r, j, p, f, with_a);
  print_two_sided_notes(r, o.plan);
  if (with_a) write_pdf(r, j, p, o, progress, f.file_a, plan_output::side_a, f.name_a);
  write_pdf(r, j, p, o, progress, f.file_b, plan_output::side_b, f.name_b);
  finish_pdf_outputs(r, j, p);
  if (!with_a) {
    no_side_a(r, j, f);
    return;
  }
  if (!pdf_pair_as_named(j, f)) hint(r, "the pages went to %s and %s", f.name_a, f.name_b);
  if (sheets < 2) hint(r, "the one page is in %s: print %s alone", f.name_b, f.name_b);
}

// The plan of a document of the page count's entries (a booklet's faces),
// and its outputs written: one, or the two sides.
void write_outputs(run_context& r, const job& j, const entry_buffers& e, const text_pages& p,
                   output_files& f, order_cursor& o, progress_record& progress,
                   bool to_standard_output) {
  work.slots.resize(static_cast<size_t>(p.page_count) + 1);
  make_plan(j, p.page_count, o, work.slots.data(), static_cast<uint32_t>(work.slots.size()),
            p.page_count, 0);
  if (j.two_sided) {
    write_two_sided(r, j, e, p, f, o, progress);
  } else {
    write_single(r, j, p, f, o, progress, to_standard_output);
    if (j.output_named) hint_print_job(r, f);
  }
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

// Where a booklet goes: its one file (a named file, the temporary file,
// a device or standard output), one job on a printer that prints both
// sides flipped on the short edge itself, or the two passes of a two-sided
// print, side A and then side B on its backs: asked for by /B, or the way
// to a printer that does not print both sides so.
enum class booklet_way : uint8_t { one_file, one_job, two_passes };

booklet_way booklet_way_of(run_context& r, const job& j) {
  if (j.two_sided) return booklet_way::two_passes;
  if (r.printer == nullptr || !j.output_named ||
      device_named(j.output_name) != device_kind::printer) {
    return booklet_way::one_file;
  }
  if (r.printer->prints_short_edge()) return booklet_way::one_job;
  hint(r,
       "the printer does not say it prints both sides flipped on the short edge "
       "(two-sided-short-edge): the booklet is printed in two passes, side A and then side B "
       "on its backs, as with /Q /B");
  return booklet_way::two_passes;
}

// The faces in the order a printer that prints both sides takes them:
// outer 1, inner 1, outer 2, ...
void write_booklet_file(run_context& r, const job& j, const text_pages& p, output_files& f,
                        order_cursor& o, progress_record& progress, bool to_printer,
                        bool to_standard_output) {
  if (j.type_named || j.feeder_named) {
    hint(r,
         "/N, /C and /F mean nothing for a booklet in one file: a printer that prints both sides "
         "has its own order and stacking");
  }
  work.slots.resize(p.page_count);
  make_plan_in_order(o, work.slots.data(), static_cast<uint32_t>(work.slots.size()), p.page_count);
  if (to_printer) {
    f.output_file = open_print_job(r, j, print_job_kind::short_edge);
    if (f.output_file == 0) fail_run(r, msg::output_not_created, j.output_name);
    write_pdf(r, j, p, o, progress, f.output_file, plan_output::single, j.output_name);
    finish_pdf_outputs(r, j, p);
    hint(r,
         "the booklet went to the printer as one job printed on both sides, flipped on the short "
         "edge; then fold the sheets in half as they come out, sheet 1 outside");
    return;
  }
  write_single(r, j, p, f, o, progress, to_standard_output);
  if (to_standard_output || (j.output_named && device_named(j.output_name) != device_kind::none))
    return;
  const char* name = j.output_named ? j.output_name : temp_name;
  hint(r, "print it on both sides, flipped on the short edge: lp -o sides=two-sided-short-edge %s",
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

bool run_pdf(run_context& r, const job& j, const entry_buffers& e, text_pages& p, output_files& f,
             order_cursor& o, failure_record& fr, progress_record& progress) {
  let_go();
  // However the run ends from here on, the document goes with it.
  at_run_end(let_go);
  // An input with bytes ahead of its "%PDF-" is a PDF only if the library
  // finds one there: asked before anything is said of it as a PDF.
  const bool guessed = p.pdf_guessed != 0;
  if (guessed) {
    take_whole_input(r, j, p, f, progress);
    if (!open_input_pdf(r, j, p, f, progress, work.input)) {
      read_as_text(r, j, p, f, fr, progress);
      return false;
    }
  }
  if (j.text_option != nullptr) {
    r.sys->close(f.input_file);
    f.input_file = 0;
    hint(r,
         "%s: %s is a PDF, whose pages are carried over as they are: /D and /L are for texts; "
         "nothing was written",
         j.text_option, j.input_name);
    refuse(r);
  }
  // Print jobs of a PDF are PDFs: the print server turns them into what the
  // printer takes.
  if (r.printer != nullptr) r.printer->set_document_format("application/pdf");
  const bool to_standard_output = output_is_standard_output(r, j);
  refuse_outputs_a_pdf_cannot_take(r, j, to_standard_output);
  if (!guessed) {
    take_whole_input(r, j, p, f, progress);
    open_input_pdf(r, j, p, f, progress, work.input);
  }
  const long pages = page_count_of_document(r, j, work.input);
  if (j.booklet) check_booklet(r, j, pages);
  work.pages = pages;
  // The pages alone on standard output: the console's texts go to standard
  // error from here on.
  if (to_standard_output) r.sys->console_text_to_error();

  char line[64];
  std::snprintf(line, sizeof line, msg::page_count_format, static_cast<int>(pages));
  print_message(r, line);

  p.page_count = static_cast<uint16_t>(pages);
  if (!j.booklet) {
    write_outputs(r, j, e, p, f, o, progress, to_standard_output);
  } else {
    // From here on the booklet's entries are its faces, in place of pages:
    // two-sided, the order of a document of that many pages.
    p.page_count = static_cast<uint16_t>(booklet_faces(pages, j.quire_sheets));
    const booklet_way way = booklet_way_of(r, j);
    if (way != booklet_way::two_passes) {
      write_booklet_file(r, j, p, f, o, progress, way == booklet_way::one_job, to_standard_output);
    } else if (j.two_sided) {
      write_outputs(r, j, e, p, f, o, progress, to_standard_output);
    } else {
      // The two passes in place of a printer's both sides: the job this
      // route carries out is the one asked for with /B, the plan, the
      // outputs, the notes and the steps all those of /Q /B. The run's job
      // stays as it was asked. The print system keeps the title it is
      // given as a pointer: the run's own, not this copy's.
      job two_passes = j;
      two_passes.two_sided = 1;
      two_passes.job_title = j.job_title != nullptr ? j.job_title : j.input_name;
      write_outputs(r, two_passes, e, p, f, o, progress, to_standard_output);
    }
  }
  r.sys->close(f.input_file);
  f.input_file = 0;
  let_go();
  return true;
}

}  // namespace quireset
