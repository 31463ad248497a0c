// Booklets: the faces of a sheet, two pages side by side on each, laid out
// within the document itself and written with a catalog of their own;
// links, fields, destinations and bookmarks follow their pages onto the
// faces.
#include <qpdf/Constants.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pdf/pdf_document.h"
#include "pdf/pdf_module.h"
#include "pdf/pdf_parts.h"
#include "pdf/pdf_source_sink.h"

namespace quireset::pdf {
namespace {

// Where a form's points go on a face: x' = a x + c y + e, y' = b x + d y + f.
struct placement {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// first, then second.
placement then(const placement& first, const placement& second) {
  const placement& s = second;
  const placement& p = first;
  return {s.a * p.a + s.c * p.b, s.b * p.a + s.d * p.b,       s.a * p.c + s.c * p.d,
          s.b * p.c + s.d * p.d, s.a * p.e + s.c * p.f + s.e, s.b * p.e + s.d * p.f + s.f};
}

// A page as a viewer shows it: the part of its media box its crop box
// keeps, turned by its rotation.
struct shown_page {
  QPDFObjectHandle::Rectangle box;
  int rotation;  // 0, 90, 180 or 270, clockwise
  double width;
  double height;
};

QPDFObjectHandle::Rectangle ordered(QPDFObjectHandle::Rectangle r) {
  return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
          std::max(r.lly, r.ury)};
}

shown_page shown_of(QPDFObjectHandle page) {
  QPDFPageObjectHelper helper(page);
  QPDFObjectHandle media_box = helper.getMediaBox();
  QPDFObjectHandle::Rectangle media = media_box.isRectangle()
                                          ? ordered(media_box.getArrayAsRectangle())
                                          : QPDFObjectHandle::Rectangle(0, 0, 612, 792);
  QPDFObjectHandle crop_box = page.getKey("/CropBox");
  shown_page shown{media, 0, 0, 0};
  if (crop_box.isRectangle()) {
    const QPDFObjectHandle::Rectangle crop = ordered(crop_box.getArrayAsRectangle());
    const QPDFObjectHandle::Rectangle both(
        std::max(crop.llx, media.llx), std::max(crop.lly, media.lly), std::min(crop.urx, media.urx),
        std::min(crop.ury, media.ury));
    if (both.urx > both.llx && both.ury > both.lly) shown.box = both;
  }
  QPDFObjectHandle rotate = page.getKey("/Rotate");
  if (rotate.isInteger()) {
    const long long r = ((rotate.getIntValue() % 360) + 360) % 360;
    shown.rotation = r % 90 == 0 ? static_cast<int>(r) : 0;
  }
  const double w = shown.box.urx - shown.box.llx;
  const double h = shown.box.ury - shown.box.lly;
  const bool across = shown.rotation == 90 || shown.rotation == 270;
  shown.width = across ? h : w;
  shown.height = across ? w : h;
  return shown;
}

// From the page's own space to the page as shown, its lower left corner at
// the origin.
placement upright(const shown_page& p) {
  const QPDFObjectHandle::Rectangle& r = p.box;
  switch (p.rotation) {
    case 90:
      return {0, -1, 1, 0, -r.lly, r.urx};
    case 180:
      return {-1, 0, 0, -1, r.urx, r.ury};
    case 270:
      return {0, 1, -1, 0, r.ury, -r.llx};
    default:
      return {1, 0, 0, 1, -r.llx, -r.lly};
  }
}

// The page's own content stream, made a form with the page's resources and
// box: nothing of the content is copied or decoded. A page whose content is
// several streams, or one another page has already taken, gets a stream of
// its own holding the content.
QPDFObjectHandle form_of(quireset_pdf_document& document, size_t index, const shown_page& shown) {
  if (document.forms.size() != document.pages.size()) document.forms.resize(document.pages.size());
  QPDFObjectHandle& form = document.forms[index];
  if (form.isInitialized()) return form;
  QPDFObjectHandle page = document.pages[index];
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (contents.isStream() && document.claimed.insert(contents.getObjGen()).second) {
    form = contents;
  } else {
    Pl_Buffer held("page content");
    if (contents.isStream() || contents.isArray()) {
      QPDFPageObjectHelper(page).pipeContents(&held);
    } else {
      held.finish();
    }
    form = QPDFObjectHandle::newStream(&document.pdf, held.getBufferSharedPointer());
  }
  // The names and a box the page has already are shared, not made anew:
  // a document of thousands of pages has as many forms.
  static const QPDFObjectHandle xobject = QPDFObjectHandle::newName("/XObject");
  static const QPDFObjectHandle form_name = QPDFObjectHandle::newName("/Form");
  QPDFObjectHandle dictionary = form.getDict();
  dictionary.replaceKey("/Type", xobject);
  dictionary.replaceKey("/Subtype", form_name);
  QPDFObjectHandle box = page.getKey("/CropBox");
  if (!box.isRectangle()) box = page.getKey("/MediaBox");
  bool same = box.isRectangle() && !box.isIndirect();
  if (same) {
    const QPDFObjectHandle::Rectangle r = ordered(box.getArrayAsRectangle());
    same = r.llx == shown.box.llx && r.lly == shown.box.lly && r.urx == shown.box.urx &&
           r.ury == shown.box.ury;
  }
  dictionary.replaceKey("/BBox", same ? box : QPDFObjectHandle::newArray(shown.box));
  dictionary.removeKey("/Matrix");
  QPDFObjectHandle resources = page.getKey("/Resources");
  dictionary.replaceKey("/Resources",
                        resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary());
  return form;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5f", v);
  // Trailing zeros say nothing.
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// The faces of one output, and where each source page landed on them.
struct laid_out {
  std::vector<QPDFObjectHandle> faces;
  struct landing {
    long face = -1;
    placement at;
    shown_page shown{};
  };
  std::vector<landing> landed;
};

// A destination in the source (an explicit one: page and view) for the
// output: the face that holds the page, the view's corner moved with the
// page. Names stay names: the output has the named destinations too. Null
// where the page is not in this output.
QPDFObjectHandle face_destination(quireset_pdf_document& document, const laid_out& out,
                                  QPDFObjectHandle dest, int depth = 0) {
  if (dest.isName()) return QPDFObjectHandle::newName(dest.getName());
  if (dest.isString()) return QPDFObjectHandle::newString(dest.getStringValue());
  if (dest.isDictionary() && depth == 0) {
    return face_destination(document, out, dest.getKey("/D"), 1);
  }
  if (!dest.isArray() || dest.getArrayNItems() < 2) return QPDFObjectHandle::newNull();
  QPDFObjectHandle target = dest.getArrayItem(0);
  if (!target.isIndirect()) return QPDFObjectHandle::newNull();
  const auto found = document.page_index.find(target.getObjGen());
  if (found == document.page_index.end()) return QPDFObjectHandle::newNull();
  const laid_out::landing& l = out.landed[found->second];
  if (l.face < 0) return QPDFObjectHandle::newNull();
  QPDFObjectHandle face = out.faces[static_cast<size_t>(l.face)];
  QPDFObjectHandle view = dest.getArrayItem(1);
  if (view.isName() && view.getName() == "/XYZ") {
    QPDFObjectHandle left = dest.getArrayItem(2);
    QPDFObjectHandle top = dest.getArrayItem(3);
    const double x = left.isNumber() ? left.getNumericValue() : l.shown.box.llx;
    const double y = top.isNumber() ? top.getNumericValue() : l.shown.box.ury;
    const placement& m = l.at;
    QPDFObjectHandle moved = QPDFObjectHandle::newArray();
    moved.appendItem(face);
    moved.appendItem(QPDFObjectHandle::newName("/XYZ"));
    moved.appendItem(QPDFObjectHandle::newReal(m.a * x + m.c * y + m.e, 2));
    moved.appendItem(QPDFObjectHandle::newReal(m.b * x + m.d * y + m.f, 2));
    moved.appendItem(QPDFObjectHandle::newNull());
    return moved;
  }
  QPDFObjectHandle whole = QPDFObjectHandle::newArray();
  whole.appendItem(face);
  whole.appendItem(QPDFObjectHandle::newName("/Fit"));
  return whole;
}

// Annotations copied with their page still point at the pages: each
// belongs to its face again, and a link (or a button's go-to) points at
// the face that holds its page, or nowhere.
void point_links(quireset_pdf_document& document, const laid_out& out, QPDFObjectHandle from,
                 QPDFObjectHandle to, QPDFObjectHandle face) {
  if (!from.isArray() || !to.isArray() || from.getArrayNItems() != to.getArrayNItems()) return;
  for (int i = 0; i < from.getArrayNItems(); ++i) {
    QPDFObjectHandle old_link = from.getArrayItem(i);
    QPDFObjectHandle new_link = to.getArrayItem(i);
    if (!old_link.isDictionary() || !new_link.isDictionary()) continue;
    if (old_link.hasKey("/P")) new_link.replaceKey("/P", face);
    if (old_link.hasKey("/Dest")) {
      new_link.replaceKey("/Dest", face_destination(document, out, old_link.getKey("/Dest")));
    }
    QPDFObjectHandle action = old_link.getKey("/A");
    QPDFObjectHandle new_action = new_link.getKey("/A");
    if (action.isDictionary() && new_action.isDictionary() &&
        action.getKey("/S").isNameAndEquals("/GoTo")) {
      new_action.replaceKey("/D", face_destination(document, out, action.getKey("/D")));
    }
  }
}

// The named destinations, each at the face that holds its page, and the
// document's other name trees, into the booklet's catalog.
void carry_named_destinations(quireset_pdf_document& document, const laid_out& out,
                              QPDFObjectHandle root, QPDFObjectHandle catalog) {
  QPDF& pdf = document.pdf;
  QPDFObjectHandle names = root.getKey("/Names");
  if (names.isDictionary()) {
    // The other name trees (the embedded files among them) name no page:
    // they go as they are, as into every other output.
    QPDFObjectHandle out_names = names.shallowCopy();
    out_names.removeKey("/Dests");
    if (names.getKey("/Dests").isDictionary()) {
      QPDFNameTreeObjectHelper from(names.getKey("/Dests"), pdf, false);
      QPDFNameTreeObjectHelper made = QPDFNameTreeObjectHelper::newEmpty(pdf, false);
      for (auto& [key, value] : from)
        made.insert(key, face_destination(document, out, value));
      out_names.replaceKey("/Dests", made.getObjectHandle());
    }
    catalog.replaceKey("/Names", out_names);
  }
  QPDFObjectHandle old_style = root.getKey("/Dests");
  if (old_style.isDictionary()) {
    QPDFObjectHandle made = QPDFObjectHandle::newDictionary();
    for (auto& [key, value] : old_style.ditems())
      made.replaceKey(key, face_destination(document, out, value));
    catalog.replaceKey("/Dests", pdf.makeIndirectObject(made));
  }
}

// The outline items under parent, as the source has them, each leading to
// the face that holds its page. Returns the first and last of them.
std::pair<QPDFObjectHandle, QPDFObjectHandle> carry_outline_items(
    quireset_pdf_document& document, const laid_out& out,
    std::vector<QPDFOutlineObjectHelper> items, QPDFObjectHandle parent) {
  QPDF& pdf = document.pdf;
  QPDFObjectHandle first;
  QPDFObjectHandle last;
  for (QPDFOutlineObjectHelper& item : items) {
    QPDFObjectHandle old_item = item.getObjectHandle();
    QPDFObjectHandle made = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle title = old_item.getKey("/Title");
    made.replaceKey("/Title", QPDFObjectHandle::newString(title.isString() ? title.getStringValue()
                                                                           : std::string()));
    made.replaceKey("/Parent", parent);
    QPDFObjectHandle dest = item.getDest();
    if (!dest.isNull()) made.replaceKey("/Dest", face_destination(document, out, dest));
    for (const char* key : {"/Count", "/F"}) {
      QPDFObjectHandle v = old_item.getKey(key);
      if (v.isInteger()) made.replaceKey(key, QPDFObjectHandle::newInteger(v.getIntValue()));
    }
    if (!first.isInitialized()) {
      first = made;
    } else {
      last.replaceKey("/Next", made);
      made.replaceKey("/Prev", last);
    }
    last = made;
    auto [kid_first, kid_last] = carry_outline_items(document, out, item.getKids(), made);
    if (kid_first.isInitialized()) {
      made.replaceKey("/First", kid_first);
      made.replaceKey("/Last", kid_last);
    }
  }
  return {first, last};
}

void carry_outlines(quireset_pdf_document& document, const laid_out& out,
                    QPDFObjectHandle catalog) {
  QPDFOutlineDocumentHelper from(document.pdf);
  if (!from.hasOutlines()) return;
  QPDFObjectHandle outlines = document.pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
  auto [first, last] = carry_outline_items(document, out, from.getTopLevelOutlines(), outlines);
  if (!first.isInitialized()) return;
  outlines.replaceKey("/First", first);
  outlines.replaceKey("/Last", last);
  catalog.replaceKey("/Outlines", outlines);
}

// While a booklet is written its own catalog is the document's; the
// document's own comes back however the writing ends.
struct catalog_swap {
  QPDF& pdf;
  QPDFObjectHandle root;
  catalog_swap(QPDF& document, QPDFObjectHandle catalog)
      : pdf(document), root(document.getTrailer().getKey("/Root")) {
    pdf.getTrailer().replaceKey("/Root", catalog);
    pdf.updateAllPagesCache();
  }
  catalog_swap(const catalog_swap&) = delete;
  catalog_swap& operator=(const catalog_swap&) = delete;
  ~catalog_swap() {
    try {
      pdf.getTrailer().replaceKey("/Root", root);
      pdf.updateAllPagesCache();
    } catch (...) {  // the document's own tree was walked once already
    }
  }
};

// The booklet's faces as pages of its own page tree, under catalog: on
// each its one or two pages drawn as forms, turned where the face is.
// Where each page landed goes into made; true when a page that landed
// has annotations.
bool lay_out_faces(quireset_pdf_document& document, const quireset_pdf_face* faces, size_t count,
                   QPDFObjectHandle& catalog, laid_out& made) {
  QPDF& pdf = document.pdf;
  const size_t pages = document.pages.size();
  QPDFObjectHandle tree = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  tree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  // A portrait page: the face is the same paper across.
  const shown_page first = shown_of(document.pages.front());
  const double face_width = first.height;
  const double face_height = first.width;
  const double half = face_width / 2;
  // Every face has the same box, and its type: one object each.
  const QPDFObjectHandle face_box =
      QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, face_width, face_height));
  const QPDFObjectHandle page_name = QPDFObjectHandle::newName("/Page");
  made.landed.resize(pages);
  bool annotated = false;
  for (size_t i = 0; i < count; ++i) {
    const quireset_pdf_face& f = faces[i];
    std::string content;
    QPDFObjectHandle forms = QPDFObjectHandle::newDictionary();
    for (int slot = 0; slot < 2; ++slot) {
      const uint32_t p = slot == 0 ? f.left : f.right;
      if (p == 0) continue;
      if (p > pages) throw std::runtime_error("a face holds a page the document has not");
      const shown_page shown = shown_of(document.pages[p - 1]);
      if (shown.width <= 0 || shown.height <= 0) continue;
      const double scale = std::min(half / shown.width, face_height / shown.height);
      placement at =
          then(upright(shown), {scale, 0, 0, scale, slot * half + (half - scale * shown.width) / 2,
                                (face_height - scale * shown.height) / 2});
      if (f.turned) at = then(at, {-1, 0, 0, -1, face_width, face_height});
      const char* name = slot == 0 ? "/L" : "/R";
      forms.replaceKey(name, form_of(document, p - 1, shown));
      content += "q " + number(at.a) + " " + number(at.b) + " " + number(at.c) + " " +
                 number(at.d) + " " + number(at.e) + " " + number(at.f) + " cm " + name + " Do Q\n";
      made.landed[p - 1] = {static_cast<long>(i), at, shown};
      annotated = annotated || document.pages[p - 1].getKey("/Annots").isArray();
    }
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", page_name);
    page.replaceKey("/Parent", tree);
    page.replaceKey("/MediaBox", face_box);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", forms);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    page = pdf.makeIndirectObject(page);
    kids.appendItem(page);
    made.faces.push_back(page);
  }
  tree.replaceKey("/Kids", kids);
  tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(count)));
  catalog.replaceKey("/Pages", tree);
  return annotated;
}

// Links and fields: copies of the page's own, moved with it onto its
// face; the booklet's form holds the fields of its faces.
void carry_annotations(quireset_pdf_document& document, const laid_out& made, QPDFObjectHandle root,
                       QPDFObjectHandle& catalog) {
  QPDF& pdf = document.pdf;
  const size_t pages = document.pages.size();
  QPDFAcroFormDocumentHelper forms(pdf);
  QPDFObjectHandle fields = QPDFObjectHandle::newArray();
  for (size_t p = 0; p < pages; ++p) {
    const laid_out::landing& l = made.landed[p];
    QPDFObjectHandle old_annotations = document.pages[p].getKey("/Annots");
    if (l.face < 0 || !old_annotations.isArray()) continue;
    QPDFObjectHandle face = made.faces[static_cast<size_t>(l.face)];
    std::vector<QPDFObjectHandle> new_annotations;
    std::vector<QPDFObjectHandle> new_fields;
    std::set<QPDFObjGen> old_fields;
    forms.transformAnnotations(old_annotations, new_annotations, new_fields, old_fields,
                               QPDFMatrix(l.at.a, l.at.b, l.at.c, l.at.d, l.at.e, l.at.f));
    QPDFObjectHandle added = QPDFObjectHandle::newArray(new_annotations);
    point_links(document, made, old_annotations, added, face);
    QPDFObjectHandle on_face = face.getKey("/Annots");
    if (!on_face.isArray()) {
      on_face = QPDFObjectHandle::newArray();
      face.replaceKey("/Annots", on_face);
    }
    for (QPDFObjectHandle& a : new_annotations)
      on_face.appendItem(a);
    for (QPDFObjectHandle& field : new_fields)
      if (!field.getKey("/Parent").isDictionary()) fields.appendItem(field);
  }
  QPDFObjectHandle form = root.getKey("/AcroForm");
  if (form.isDictionary()) {
    QPDFObjectHandle own = form.shallowCopy();
    own.replaceKey("/Fields", fields);
    catalog.replaceKey("/AcroForm", pdf.makeIndirectObject(own));
  }
}

// The view the document opens at, on the face that holds its page.
void carry_open_action(quireset_pdf_document& document, const laid_out& made, QPDFObjectHandle root,
                       QPDFObjectHandle& catalog) {
  QPDFObjectHandle opening = root.getKey("/OpenAction");
  if (opening.isArray()) {
    QPDFObjectHandle at = face_destination(document, made, opening);
    if (at.isArray()) catalog.replaceKey("/OpenAction", at);
  } else if (opening.isDictionary() && opening.getKey("/S").isNameAndEquals("/GoTo")) {
    QPDFObjectHandle at = face_destination(document, made, opening.getKey("/D"));
    if (!at.isNull()) {
      QPDFObjectHandle action = opening.shallowCopy();
      action.replaceKey("/D", at);
      catalog.replaceKey("/OpenAction", action);
    }
  }
}

// A source that packs its objects into streams is written so too: whether
// it does, asked once for the document.
bool packs_objects(quireset_pdf_document& document) {
  if (document.object_streams < 0) {
    document.object_streams = 0;
    for (auto& [object, entry] : document.pdf.getXRefTable()) {
      if (entry.getType() == 2) {
        document.object_streams = 1;
        break;
      }
    }
  }
  return document.object_streams == 1;
}

}  // namespace

void write_face_document(void* context, quireset_pdf_report* report) {
  const faces_call& call = *static_cast<const faces_call*>(context);
  quireset_pdf_document* document = call.document;
  QPDF& pdf = document->pdf;
  const quireset_pdf_face* faces = call.faces;
  const size_t count = call.count;
  const size_t pages = document->pages.size();
  if (document->page_index.empty()) {
    for (size_t i = 0; i < pages; ++i)
      document->page_index.emplace(document->pages[i].getObjGen(), i);
  }
  QPDFObjectHandle root = pdf.getRoot();
  QPDFObjectHandle catalog = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
  // What the document says of itself as a whole, naming no page.
  for (const char* key :
       {"/Lang", "/ViewerPreferences", "/OCProperties", "/Metadata", "/PageLayout", "/PageMode"}) {
    if (root.hasKey(key)) catalog.replaceKey(key, root.getKey(key));
  }
  laid_out made;
  const bool annotated = lay_out_faces(*document, faces, count, catalog, made);
  if (annotated) carry_annotations(*document, made, root, catalog);
  carry_named_destinations(*document, made, root, catalog);
  carry_outlines(*document, made, catalog);
  carry_open_action(*document, made, root, catalog);
  const bool packed = packs_objects(*document);
  const catalog_swap swap(pdf, catalog);
  sink_pipeline pipe(*call.sink);
  QPDFWriter writer(pdf);
  writer.setOutputPipeline(&pipe);
  if (packed) writer.setObjectStreamMode(qpdf_o_generate);
  tell_progress(writer, *call.sink, count);
  const size_t warned = pdf.numWarnings();
  const uint64_t failures = document->source_failures;
  writer.write();
  report->warnings = read_warnings(*document, warned, failures, report);
}

void find_shown_size(void* context, quireset_pdf_report*) {
  size_call& c = *static_cast<size_call*>(context);
  const shown_page shown = shown_of(c.document->pages[c.index]);
  c.width = shown.width;
  c.height = shown.height;
}

}  // namespace quireset::pdf
