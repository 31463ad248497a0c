// The PDF module on the PDF library's own classes: the document is read
// once and every page of it checked; each output is then written from the
// document itself, its page tree made of the output's pages for the time
// of the writing, so that what pages share (fonts, images, form fields) is
// written once an output and what the document holds besides its pages
// (bookmarks, layers, attachments, its information, its encryption) comes
// along.
//
// This file holds the entries and the one trap their work runs in; the
// work is in the file of its concept: pdf_source_sink.cc (the source's
// reads, the sink's writes), pdf_open.cc (the open and its checks),
// pdf_write.cc (an output of pages), pdf_faces.cc (booklets).
#include "pdf/pdf_module.h"

#include <qpdf/Constants.h>
#include <qpdf/QPDFExc.hh>

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "pdf/pdf_document.h"
#include "pdf/pdf_parts.h"

namespace quireset::pdf {

void set_reason(quireset_pdf_report* report, const std::string& text) {
  std::snprintf(report->reason, sizeof report->reason, "%s", text.c_str());
}

std::string library_words(const QPDFExc& e) {
  return e.getMessageDetail().empty() ? std::string(e.what()) : e.getMessageDetail();
}

namespace {

// The work of one entry, inside the trap.
using entry_work = void (*)(void* context, quireset_pdf_report* report);

// Every entry of the module does its work here, and whatever that work
// throws (the library's exceptions, anything else) becomes a status and a
// reason in the report: nothing crosses into the program. otherwise is the
// status of a failure that tells nothing more of itself; while open reads
// the pages (report->page_number set), it is that page's. Returns the
// status.
int trap(quireset_pdf_report* report, int otherwise, entry_work work, void* context) noexcept {
  *report = {};
  // The words are copied inside each handler: what an exception says lives
  // only as long as the exception does.
  auto keep = [report](int status, const char* words) {
    report->status = status;
    std::snprintf(report->reason, sizeof report->reason, "%s", words);
  };
  try {
    work(context, report);
    return report->status;
  } catch (const source_failed& e) {
    keep(quireset_pdf_read_failed, e.what());
  } catch (const sink_failed& e) {
    keep(quireset_pdf_write_failed, e.what());
  } catch (const QPDFExc& e) {
    keep(e.getErrorCode() == qpdf_e_password ? quireset_pdf_password : otherwise,
         e.getMessageDetail().empty() ? e.what() : e.getMessageDetail().c_str());
  } catch (const std::bad_alloc&) {
    keep(otherwise, "there is not enough memory");
  } catch (const std::exception& e) {
    keep(otherwise, e.what());
  } catch (...) {
    keep(otherwise, "the PDF library failed in a way it does not tell");
  }
  if (report->status == quireset_pdf_damaged && report->page_number > 0)
    report->status = quireset_pdf_page_unreadable;
  return report->status;
}

quireset_pdf_document* open_entry(const quireset_pdf_source* source, quireset_pdf_report* report) {
  open_call call{source, nullptr};
  trap(report, quireset_pdf_damaged, open_document, &call);
  return call.document;
}

long count_pages(const quireset_pdf_document* document) {
  return static_cast<long>(document->pages.size());
}

int shown_size_entry(const quireset_pdf_document* document, long page, double* width,
                     double* height) {
  if (page < 1 || page > static_cast<long>(document->pages.size())) return -1;
  size_call call{document, static_cast<size_t>(page - 1), 0, 0};
  quireset_pdf_report report;
  if (trap(&report, quireset_pdf_failed, find_shown_size, &call) != quireset_pdf_ok) return -1;
  *width = call.width;
  *height = call.height;
  return 0;
}

int write_faces_entry(quireset_pdf_document* document, const quireset_pdf_face* faces, size_t count,
                      const quireset_pdf_sink* sink, quireset_pdf_report* report) {
  faces_call call{document, faces, count, sink};
  return trap(report, quireset_pdf_failed, write_face_document, &call);
}

int write_entry(quireset_pdf_document* document, const uint32_t* pages, size_t count,
                const quireset_pdf_sink* sink, quireset_pdf_report* report) {
  write_call call{document, pages, count, sink};
  return trap(report, quireset_pdf_failed, write_document, &call);
}

void close_document(void* context, quireset_pdf_report*) {
  delete static_cast<quireset_pdf_document*>(context);
}

void close_entry(quireset_pdf_document* document) {
  quireset_pdf_report ignored;
  trap(&ignored, quireset_pdf_failed, close_document, document);
}

}  // namespace
}  // namespace quireset::pdf

extern "C" __attribute__((visibility("default")))
const quireset_pdf_api quireset_pdf_interface = {quireset_pdf_version,
                                                 sizeof(quireset_pdf_api),
                                                 quireset::pdf::open_entry,
                                                 quireset::pdf::count_pages,
                                                 quireset::pdf::write_entry,
                                                 quireset::pdf::close_entry,
                                                 quireset::pdf::shown_size_entry,
                                                 quireset::pdf::write_faces_entry};
