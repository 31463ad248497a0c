/*
 * Gives a PDF library random access to the run's input and makes sure that input stays the same
 * until the outputs are done. take_whole_input settles the size first, open_input_pdf then hands
 * the library a source whose reads come back through read_at, and check_input_kept is asked once
 * pages have been written. They share the pdf_input: read_at and the writing code leave failures
 * and warnings in it, which are judged at the end. close_input_pdf resets it for the next
 * document.
 */
#include "pdfrun/pdf_input.h"

#include <cstdio>

#include "output/output_files.h"
#include "pdf/pdf_library.h"
#include "run/hint.h"
#include "run/messages.h"
#include "run/progress.h"
#include "run/run_end.h"

namespace quireset {

namespace {

// The document as the library sees it: from its "%PDF-" on, as a reader
// takes one that has bytes ahead of it.
int read_at(void* context, uint64_t offset, uint8_t* buffer, size_t n) {
  pdf_input& from = *static_cast<pdf_input*>(context);
  host& sys = *from.r->sys;
  // The first test keeps start + offset from wrapping past 64 bits. With start 24, the library's
  // offset 0 is byte 24 of the file. A short read counts as a failure, since the library must get
  // all n bytes.
  if (offset <= UINT64_MAX - from.start && sys.seek(from.file, from.start + offset) &&
      sys.read(from.file, buffer, n) == static_cast<int64_t>(n)) {
    progress_record& p = *from.progress;
    // The library reads through here while outputs are written too; that pass counts the bytes
    // written, so reads are added only in the reading pass.
    if (p.progress_pass == static_cast<uint8_t>(progress_pass::reading_document)) {
      progress_bytes(*from.r, p, n);
    }
    return 0;
  }
  // The library may pass over a failed read; the run does not.
  from.source_failed = true;
  return -1;
}

}  // namespace

void close_input_pdf(pdf_input& in) {
  // Clearing the pointer below makes a second call harmless: run_pdf lets go at its start, at its
  // end and again from the run's end step.
  if (in.document != nullptr) in.api->close(in.document);
  in.document = nullptr;
  in.source_failed = false;
  in.warnings = 0;
  in.warning[0] = '\0';
}

void take_whole_input(run_context& r, const job& j, text_pages& p, output_files& f,
                      progress_record& progress) {
  // The progress line goes on from the scan's start: the document's read,
  // then its outputs.
  progress_begin(r, j, progress, progress_pass::reading_document);
  if (p.input_versioned) {
    p.input_size = p.input_version.size;
    check_input_unchanged(r, j, p, f);
    return;
  }
  // The size grows from what input_size already holds, so bytes counted before this call stay
  // counted. The page buffer is only scratch space here.
  for (;;) {
    const int64_t got = r.sys->read(f.input_file, p.page_buffer, sizeof p.page_buffer);
    if (got < 0) fail_run(r, msg::input_unreadable, j.input_name);
    if (got == 0) break;
    p.input_size += static_cast<uint64_t>(got);
    progress_bytes(r, progress, static_cast<uint64_t>(got));
  }
  r.sys->close(f.input_file);
  // Cleared before the reopening, which may end the run, so that f does not keep a closed handle.
  f.input_file = 0;
  f.input_file = open_read_or_fail(r, j.input_name, msg::input_not_found, j.input_name);
  check_input_unchanged(r, j, p, f);
}

bool open_input_pdf(run_context& r, const job& j, const text_pages& p, const output_files& f,
                    progress_record& progress, pdf_input& in) {
  char why[512];
  char said[1024];
  in.api = load_pdf_module(why, sizeof why);
  if (in.api == nullptr) {
    std::snprintf(said, sizeof said, "%s is a PDF, and the PDF module cannot be loaded: %s",
                  j.input_name, why);
    fail_run_because(r, msg::input_unreadable, j.input_name, said);
  }
  in.r = &r;
  in.file = f.input_file;
  in.start = p.pdf_start;
  in.progress = &progress;
  // The size is what remains after the header's start: 1000 bytes with start 24 give 976. The
  // address of in is the read context, so in must stay in place while the document is open.
  const quireset_pdf_source source{&in, p.input_size - p.pdf_start, read_at};
  quireset_pdf_report report{};
  in.document = in.api->open(&source, &report);
  if (in.document == nullptr) {
    // Only a damaged report turns a guess back into a text; a failed read or a password ends the
    // run even then.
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

long page_count_of_document(run_context& r, const job& j, const pdf_input& in) {
  const long pages = in.api->page_count(in.document);
  // Tested before run_pdf narrows the count to 16 bits: 65534 passes, 65535 is refused.
  if (pages > max_pdf_pages) {
    char said[1024];
    std::snprintf(said, sizeof said, "%s has %ld pages: a PDF may have up to %ld", j.input_name,
                  pages, max_pdf_pages);
    fail_run_because(r, msg::over_capacity, nullptr, said);
  }
  return pages;
}

void check_input_kept(run_context& r, const job& j, const text_pages& p, const pdf_input& in) {
  // One failed read since the opening is enough, even if the library went on without it. An input
  // without a version has only this and the warnings to go by.
  bool changed = in.source_failed;
  if (p.input_versioned) {
    file_version now{};
    changed = changed || r.sys->version(in.file, now) != version_result::known ||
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
  if (in.warnings > 0) {
    std::snprintf(why, sizeof why,
                  "%s changed during the run, or cannot be read again as it was read: %s",
                  j.input_name, in.warning);
    fail_run_because(r, msg::input_unreadable, j.input_name, why);
  }
}

}  // namespace quireset
