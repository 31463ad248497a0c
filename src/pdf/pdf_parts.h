// What the module's own files share: the two failures the trap knows by
// name, and each entry's work with what it hands that work. The entries
// and the trap are in pdf_module.cc; the work is in the file of its
// concept (pdf_open.cc, pdf_write.cc, pdf_faces.cc).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <stdexcept>
#include <string>

class QPDFExc;
class QPDFWriter;
struct quireset_pdf_document;
struct quireset_pdf_face;
struct quireset_pdf_report;
struct quireset_pdf_sink;
struct quireset_pdf_source;

namespace quireset::pdf {

// The source failed: not the document's fault.
constexpr char source_failed_words[] = "the file could not be read";
struct source_failed : std::runtime_error {
  source_failed() : std::runtime_error(source_failed_words) {}
};

// The sink failed: nothing more goes to it.
struct sink_failed : std::runtime_error {
  sink_failed() : std::runtime_error("the output could not be written") {}
};

// The report's reason: text, cut to fit.
void set_reason(quireset_pdf_report* report, const std::string& text);

// The library's words on a warning or failure, without the name it gives
// the input.
std::string library_words(const QPDFExc& e);

// Each entry's work runs inside the trap: what it is handed, and gets
// back, in context; what went wrong, in the report or thrown.

// What open hands its work inside the trap, and gets back.
struct open_call {
  const quireset_pdf_source* source;
  quireset_pdf_document* document;
};
// Reads the source, checks every page; call.document the document read.
void open_document(void* context, quireset_pdf_report* report);

// What write hands its work inside the trap.
struct write_call {
  quireset_pdf_document* document;
  const uint32_t* pages;
  size_t count;
  const quireset_pdf_sink* sink;
};
// The document written with a page tree of the output's pages and a
// catalogue made for them; the pages left out are null meanwhile, so that
// nothing that still points to one (a link, a structure element) brings it
// into the output. Then the document is as it was read.
void write_document(void* context, quireset_pdf_report* report);

// What write_faces hands its work inside the trap.
struct faces_call {
  quireset_pdf_document* document;
  const quireset_pdf_face* faces;
  size_t count;
  const quireset_pdf_sink* sink;
};
// The faces are laid out within the document itself: each page's content
// stream becomes the form its face places, and the booklet is written from
// a catalog of its own whose page tree holds the faces, so that nothing of
// a page is copied and what is on no face is not written.
void write_face_document(void* context, quireset_pdf_report* report);

// What shown_size hands its work inside the trap, and gets back.
struct size_call {
  const quireset_pdf_document* document;
  size_t index;
  double width;
  double height;
};
// The size of the page at index as a viewer shows it.
void find_shown_size(void* context, quireset_pdf_report* report);

// How many of the warnings the library gave while it wrote (from the
// from-th on) say that the source could not be read again as it was read:
// a read of it failed, or what was read was not what the open found there;
// the first one's words go in the report. A stream whose filter the writer
// could not undo, and which it wrote as it is stored instead, is the
// document's own damage, found the same on every read: not counted.
long read_warnings(quireset_pdf_document& d, size_t from, uint64_t failures_before,
                   quireset_pdf_report* report);

// The writer's progress, a percentage of the objects written, told to the
// sink as pages.
void tell_progress(QPDFWriter& writer, const quireset_pdf_sink& sink, size_t pages);

}  // namespace quireset::pdf
