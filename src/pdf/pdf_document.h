// An open document, as the module's parts share it.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <set>
#include <string>
#include <vector>

struct quireset_pdf_document {
  QPDF pdf;
  // The pages, in the document's order.
  std::vector<QPDFObjectHandle> pages;
  // Each page's index in pages.
  std::map<QPDFObjGen, size_t> page_index;
  // A booklet's: each page's content as a form, made when first placed.
  std::vector<QPDFObjectHandle> forms;
  std::set<QPDFObjGen> claimed;  // content streams already some page's form
  int object_streams = -1;       // whether the source keeps objects in streams; -1 not yet known
  // Each widget annotation a page shows (its /Annots): that page's index.
  std::map<QPDFObjGen, size_t> widget_page;
  // The named destinations, by their name's bytes: the catalogue's /Dests
  // and its name tree of destinations.
  std::map<std::string, QPDFObjectHandle> named;
  // The reads of the source that failed, counted since the open.
  uint64_t source_failures = 0;
  // A write that failed may have left the document's objects changed: no
  // more is written from it.
  bool unusable = false;
};

namespace quireset::pdf {

// Changes to the document's own objects made for one output, undone once
// it is written, so that the next output starts from the document as it
// was read.
class changes {
 public:
  // dictionary[key] = value (no key when value is null).
  void set_key(QPDFObjectHandle dictionary, const std::string& key, QPDFObjectHandle value);
  // The indirect object becomes null: what still points to it (a link, a
  // structure element) points to nothing, and it is not written.
  void to_null(QPDF& pdf, QPDFObjectHandle object);
  // Everything back as it was, last change first.
  void undo(QPDF& pdf);

 private:
  struct key_change {
    QPDFObjectHandle dictionary;
    std::string key;
    QPDFObjectHandle old;  // null when the key was not there
  };
  std::vector<key_change> keys_;
  std::vector<std::pair<QPDFObjGen, QPDFObjectHandle>> objects_;  // each with a copy of what it was
};

// The page a destination leads to (an array whose first item is a page, a
// dictionary of /D, a name or string of a named destination): its index,
// or -1 when it names none of the document's pages.
long destination_page(const quireset_pdf_document& d, QPDFObjectHandle destination);

// Fills d.named and d.widget_page from what the document holds.
void find_named_parts(quireset_pdf_document& d);

// A catalogue for an output of the pages marked in `in` (by index), in the
// order given (index, -1 for a blank page): a copy of the document's own
// with pages_node as its page tree, and, where pages are left out, what
// names them left out with them (bookmarks, named destinations, the
// opening view, form fields and their widgets), page labels following the
// pages. Shared objects changed for it are recorded in c.
QPDFObjectHandle output_catalog(quireset_pdf_document& d, QPDFObjectHandle pages_node,
                                const std::vector<long>& order, const std::vector<char>& in,
                                changes& c);

}  // namespace quireset::pdf
