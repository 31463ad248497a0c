// An output of the document's pages, in any order, written from the
// document itself with a page tree of its pages for the time of the
// writing.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf/pdf_document.h"
#include "pdf/pdf_module.h"
#include "pdf/pdf_parts.h"
#include "pdf/pdf_source_sink.h"

namespace quireset::pdf {
namespace {

// A page with nothing on it, the size and rotation of the source's last page.
QPDFObjectHandle blank_page(QPDF& to, QPDFObjectHandle last) {
  QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  // Only a box that is a proper rectangle is taken over. A malformed one is dropped, and for
  // /MediaBox the fallback below then steps in.
  for (const char* box : {"/MediaBox", "/CropBox"}) {
    QPDFObjectHandle value = last.getKey(box);
    if (value.isRectangle()) {
      page.replaceKey(box, QPDFObjectHandle::newArray(value.getArrayAsRectangle()));
    }
  }
  if (!page.hasKey("/MediaBox")) {
    page.replaceKey("/MediaBox",
                    QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 612, 792)));
  }
  QPDFObjectHandle rotate = last.getKey("/Rotate");
  if (rotate.isInteger())
    page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate.getIntValue()));
  QPDFObjectHandle unit = last.getKey("/UserUnit");
  if (unit.isNumber())
    page.replaceKey("/UserUnit", QPDFObjectHandle::newReal(unit.getNumericValue(), 6));
  page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&to, ""));
  // Each call makes a new indirect object, so two zeros in the list give two separate pages. The
  // page has no /Parent yet; write_document sets it together with the other kids'.
  return to.makeIndirectObject(page);
}

}  // namespace

long read_warnings(quireset_pdf_document& d, size_t from, uint64_t failures_before,
                   quireset_pdf_report* report) {
  const bool source_failed = d.source_failures > failures_before;
  std::vector<QPDFExc> warnings = d.pdf.getWarnings();
  long counted = 0;
  for (size_t i = from; i < warnings.size(); ++i) {
    const std::string& detail = warnings[i].getMessageDetail();
    const bool undecodable = detail.rfind("error decoding stream data", 0) == 0 ||
                             detail.rfind("stream will be re-processed", 0) == 0;
    // A decoding complaint is passed over only if no source read failed during this write. After a
    // failed read it may be the result of that failure, so it counts.
    if (undecodable && !source_failed) continue;
    if (counted++ == 0) set_reason(report, library_words(warnings[i]));
  }
  // A failed read that left no countable warning still gives 1, so the caller never takes such an
  // output for complete.
  if (counted == 0 && source_failed) {
    counted = 1;
    set_reason(report, source_failed_words);
  }
  return counted;
}

void tell_progress(QPDFWriter& writer, const quireset_pdf_sink& sink, size_t pages) {
  if (sink.written == nullptr) return;
  writer.registerProgressReporter(
      std::make_shared<QPDFWriter::FunctionProgressReporter>([sink, pages](int percent) {
        // Multiplied before divided, rounding down: of 7 pages, 50 percent tells 3 and 100 percent
        // tells 7.
        sink.written(sink.context, pages * static_cast<size_t>(percent) / 100);
      }));
}

void write_document(void* context, quireset_pdf_report* report) {
  const write_call& call = *static_cast<const write_call*>(context);
  quireset_pdf_document& d = *call.document;
  // Set while an earlier write was changing the document and never cleared, because that write
  // threw before its undo.
  if (d.unusable) throw std::logic_error("an earlier output failed while it was written");
  QPDF& pdf = d.pdf;
  const size_t n = d.pages.size();
  std::vector<char> in(n, 0);
  std::vector<long> order;
  std::vector<QPDFObjectHandle> kids;
  order.reserve(call.count);
  kids.reserve(call.count);
  // For pages {3, 0, 1} of a four-page source, order becomes {2, -1, 0} and in becomes {1, 0, 1,
  // 0}, so source pages 2 and 4 are the ones made null below.
  for (size_t i = 0; i < call.count; ++i) {
    const uint32_t p = call.pages[i];
    // Checked before the document is marked unusable, so a bad page number fails this call alone
    // and later writes still work.
    if (p > n) throw std::out_of_range("a page that the document does not have");
    if (p == 0) {
      kids.push_back(blank_page(pdf, d.pages.back()));
      order.push_back(-1);
      continue;
    }
    kids.push_back(d.pages[p - 1]);
    in[p - 1] = 1;
    order.push_back(static_cast<long>(p - 1));
  }
  // From here until undo the document is altered. An exception in between, such as sink_failed
  // from the writer, leaves this set.
  d.unusable = true;
  QPDFObjectHandle node = QPDFObjectHandle::newDictionary();
  node.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
  node.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
  node.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(call.count)));
  node = pdf.makeIndirectObject(node);
  // Each output sets it again for its own pages.
  for (QPDFObjectHandle& page : kids)
    page.replaceKey("/Parent", node);
  changes c;
  QPDFObjectHandle catalog = output_catalog(d, node, order, in, c);
  for (size_t i = 0; i < n; ++i) {
    if (!in[i]) c.to_null(pdf, d.pages[i]);
  }
  // The writer starts from the trailer, so this switch makes it follow the new catalog. It goes
  // through c so that undo can put the old root back.
  c.set_key(pdf.getTrailer(), "/Root", catalog);
  // The writer gives /Size its value only where the trailer has one: a
  // trailer found while repairing may not.
  if (!pdf.getTrailer().hasKey("/Size"))
    c.set_key(pdf.getTrailer(), "/Size", QPDFObjectHandle::newInteger(0));

  // Called for its side effect: getWarnings empties the library's list, so what read_warnings
  // finds from index 0 came from this write.
  pdf.getWarnings();
  const uint64_t failures = d.source_failures;
  sink_pipeline pipe(*call.sink);
  QPDFWriter writer(pdf);
  writer.setOutputPipeline(&pipe);
  tell_progress(writer, *call.sink, call.count);
  writer.write();
  report->warnings = read_warnings(d, 0, failures, report);
  // The flag may be cleared only once undo has finished; otherwise a later write could start from
  // a half-restored document.
  c.undo(pdf);
  d.unusable = false;
}

}  // namespace quireset::pdf
