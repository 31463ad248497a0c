// The open: the document read once, its page tree walked and every page
// of it, and what the catalogue reaches, read and checked, so that what
// is wrong is said at the open.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <malloc.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pdf/pdf_document.h"
#include "pdf/pdf_module.h"
#include "pdf/pdf_parts.h"
#include "pdf/pdf_source_sink.h"

namespace quireset::pdf {
namespace {

// Whether the page tree can be walked: no deeper than the module walks (a
// walk of our own, without recursion, before the library's, which
// recurses), and a /Count that is a number. False with the report filled
// in when it cannot.
bool page_tree_walkable(QPDF& pdf, quireset_pdf_report* report) {
  QPDFObjectHandle top = pdf.getRoot().getKey("/Pages");
  if (!top.isDictionary()) return true;
  QPDFObjectHandle count = top.getKey("/Count");
  if (!count.isNull() && !count.isInteger()) {
    report->status = quireset_pdf_damaged;
    set_reason(report, std::string("the /Count of its page tree is not a number but a ") +
                           count.getTypeName());
    return false;
  }
  std::vector<std::pair<QPDFObjectHandle, long>> to_visit;
  to_visit.emplace_back(top, 1);
  std::set<QPDFObjGen> seen;
  while (!to_visit.empty()) {
    auto [node, depth] = to_visit.back();
    to_visit.pop_back();
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
    if (depth > quireset_pdf_max_tree_depth) {
      report->status = quireset_pdf_tree_too_deep;
      set_reason(report, "its page tree is more than " +
                             std::to_string(quireset_pdf_max_tree_depth) + " levels deep");
      return false;
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) continue;
    for (auto& kid : kids.aitems()) {
      if (kid.isDictionary() && kid.hasKey("/Kids")) to_visit.emplace_back(kid, depth + 1);
    }
  }
  return true;
}

// Why a page that the tree points to is no page: not in the file, in it but
// not readable (the library's last words on reading it before it gave
// up), or another kind of object.
std::string why_no_page(QPDF& pdf, QPDFObjectHandle page, const std::vector<QPDFExc>& warnings) {
  if (!page.isNull()) return std::string("it is no page but a ") + page.getTypeName();
  const QPDFObjGen og = page.getObjGen();
  if (pdf.getXRefTable().count(og) == 0) return "it is not in the file";
  const std::string name =
      "object " + std::to_string(og.getObj()) + " " + std::to_string(og.getGen());
  std::vector<std::string> said;
  for (const QPDFExc& w : warnings) {
    const std::string& object = w.getObject();
    const size_t at = object.find(name);
    if (at == std::string::npos) continue;
    const size_t after = at + name.size();
    if (after < object.size() && object[after] != ' ') continue;
    const std::string& detail = w.getMessageDetail();
    if (detail.rfind("operation for", 0) == 0 || detail.rfind("/Type key", 0) == 0) continue;
    said.push_back(detail);
  }
  while (!said.empty() && (said.back() == "expected endobj" || said.back() == "EOF after endobj"))
    said.pop_back();
  if (said.empty()) return "it is in the file, but cannot be read";
  return said.back();
}

// Every object a page reaches, its content and resources, annotations and
// what they lead to, read once: a stream's extent is checked as it is
// read, its data is left to the writing. The tree above the page is not
// followed.
void read_all_of(QPDFObjectHandle object, std::set<QPDFObjGen>& seen) {
  std::vector<QPDFObjectHandle> to_read;
  to_read.push_back(object);
  while (!to_read.empty()) {
    QPDFObjectHandle o = to_read.back();
    to_read.pop_back();
    if (o.isIndirect() && !seen.insert(o.getObjGen()).second) continue;
    if (o.isArray()) {
      for (auto& item : o.aitems())
        to_read.push_back(item);
    } else if (o.isDictionary() || o.isStream()) {
      QPDFObjectHandle dictionary = o.isStream() ? o.getDict() : o;
      for (auto& [key, value] : dictionary.ditems()) {
        if (key == "/Parent") continue;
        to_read.push_back(value);
      }
    }
  }
}

// The writer holds each stream's data in a buffer of its own while it
// writes it: a megabyte an image. Handed back to the system at every free,
// each such buffer costs its page faults anew; kept in the process, the
// next stream takes the same pages.
void keep_freed_memory() {
  static bool done = false;
  if (done) return;
  done = true;
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

}  // namespace

void open_document(void* context, quireset_pdf_report* report) {
  open_call& call = *static_cast<open_call*>(context);
  keep_freed_memory();
  auto document = std::make_unique<quireset_pdf_document>();
  QPDF& pdf = document->pdf;
  pdf.setSuppressWarnings(true);
  pdf.processInputSource(std::make_shared<source_input>(*call.source, document->source_failures));
  if (!page_tree_walkable(pdf, report)) return;

  document->pages = pdf.getAllPages();
  std::vector<QPDFExc> warnings = pdf.getWarnings();
  const long found = static_cast<long>(document->pages.size());
  QPDFObjectHandle count = pdf.getRoot().getKey("/Pages").getKey("/Count");
  const long counted = count.isInteger() ? static_cast<long>(count.getIntValue()) : found;
  if (found == 0) {
    report->status = quireset_pdf_no_pages;
    return;
  }
  if (counted > found) {
    report->status = quireset_pdf_pages_missing;
    report->pages_found = found;
    report->pages_counted = counted;
    return;
  }
  // A page the tree points to that is not there, or is no page at all.
  for (long i = 0; i < found; ++i) {
    QPDFObjectHandle& p = document->pages[static_cast<size_t>(i)];
    if (!p.isDictionary()) {
      report->status = quireset_pdf_page_unreadable;
      report->page_number = i + 1;
      set_reason(report, why_no_page(pdf, p, warnings));
      return;
    }
    document->page_index.emplace(p.getObjGen(), static_cast<size_t>(i));
  }
  // Inherited sizes and resources move onto the pages that inherit them,
  // so that a page keeps them under any page tree.
  QPDFPageDocumentHelper(pdf).pushInheritedAttributesToPage();
  // From here a failure is the page's that is being read.
  std::set<QPDFObjGen> seen;
  for (QPDFObjectHandle& p : document->pages) {
    ++report->page_number;
    read_all_of(p, seen);
  }
  report->page_number = 0;
  // And what the catalogue and the trailer reach besides the pages
  // (bookmarks, names, the form): read now, what the library finds wrong
  // there is a repair of the document, not a surprise of the writing.
  read_all_of(pdf.getTrailer(), seen);
  find_named_parts(*document);
  for (QPDFExc& w : pdf.getWarnings())
    warnings.push_back(std::move(w));
  report->repaired = warnings.empty() ? 0 : 1;
  if (report->repaired) set_reason(report, library_words(warnings.front()));
  report->encrypted = pdf.isEncrypted() ? 1 : 0;
  call.document = document.release();
}

}  // namespace quireset::pdf
