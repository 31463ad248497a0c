// Small PDFs made by the tests themselves, and what a PDF's pages show when
// read back: each page says "page N" in a standard font, so that its text
// reads back as written; the last page is of another size and turned, so
// that a page carried over, or a blank one made after it, shows whose size
// it has.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace quireset::testing {

struct pdf_shape {
  int pages = 1;
  // A filled-in text field on this page (from 1), 0 for none.
  int field_page = 0;
  // The page tree's count says this many more pages than it holds.
  int count_extra = 0;
  // One text field with a widget on every page.
  bool field_on_every_page = false;
  // What real documents hold besides their pages: a bookmark for each page
  // through a named destination ("pN") in the name tree, a link on page 1
  // through the named destination of the last page, page labels (i, ii,
  // then 1, 2, ...), a layer that is off by default showing hidden_text on
  // page 1, an embedded file, the document's title, its language and a
  // viewer preference.
  bool catalog = false;
  // The page tree as a chain of this many /Pages, the pages under the last.
  int tree_depth = 1;
  // The first page's content stream /Length, as written ("" for its own).
  std::string first_length = "";
  // More of the first page's content stream dictionary, as written (a
  // filter its data does not fit, say).
  std::string first_dictionary = "";
};

inline constexpr int pdf_width = 612;
inline constexpr int pdf_height = 792;
inline constexpr int last_width = 300;
inline constexpr int last_height = 400;
inline constexpr int last_rotation = 90;
inline constexpr char field_value[] = "filled in by hand";
inline constexpr char hidden_text[] = "hidden layer";
inline constexpr char pdf_title[] = "A document of pages";
inline constexpr char attachment_name[] = "notes.txt";

// A PDF's objects, numbered from 1 as they are added, written with a
// cross-reference table.
class pdf_objects {
 public:
  int add(const std::string& object) {
    objects_.push_back(object);
    return static_cast<int>(objects_.size());
  }
  void set(int number, const std::string& object) { objects_[number - 1] = object; }
  std::string bytes(const std::string& trailer_extra = "") const {
    std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects_.size(); ++i) {
      offsets.push_back(pdf.size());
      pdf += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
      char entry[32];
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
      pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root 1 0 R" +
           trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
  }

 private:
  std::vector<std::string> objects_;
};

inline std::string ref(int number) {
  return std::to_string(number) + " 0 R";
}

inline std::string stream(const std::string& data, const std::string& length = "",
                          const std::string& more = "") {
  return "<< /Length " + (length.empty() ? std::to_string(data.size()) : length) + more +
         " >>\nstream\n" + data + "\nendstream";
}

// A written PDF with its file identifier blanked: the writer makes the
// identifier anew from the clock, so that two runs a second apart differ
// there and nowhere else.
inline std::string without_id(const std::string& pdf) {
  static const std::regex id("/ID *\\[ *<[0-9A-Fa-f]*> *<[0-9A-Fa-f]*> *\\]");
  return std::regex_replace(pdf, id, "/ID []");
}

// A PDF of shape.pages pages, each showing "page N". Objects: 1 catalog,
// 2 page tree, 3 the one font all pages share, 4 the field (when asked for),
// then each page and its content, then what else the shape asks for.
inline std::string make_pdf(const pdf_shape& shape) {
  pdf_objects o;
  for (int i = 0; i < 4; ++i)
    o.add("null");
  const int n_pages = shape.pages;
  auto page_object = [](int n) { return 5 + 2 * (n - 1); };
  for (int n = 1; n <= n_pages; ++n) {
    o.add("");
    o.add("");
  }
  std::vector<std::string> annotations(static_cast<size_t>(n_pages) + 1);
  if (shape.field_page > 0) {
    o.set(4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (note) /V (" + std::string(field_value) +
                 ") /Rect [40 40 240 70] /P " + ref(page_object(shape.field_page)) + " >>");
    // On a page the document has: the field of a shorter one is on none.
    if (shape.field_page <= n_pages)
      annotations[static_cast<size_t>(shape.field_page)] += ref(4) + " ";
  }
  if (shape.field_on_every_page) {
    std::string widgets;
    for (int n = 1; n <= n_pages; ++n) {
      const int w =
          o.add("<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [40 40 240 70] /P " +
                ref(page_object(n)) + " >>");
      widgets += ref(w) + " ";
      annotations[static_cast<size_t>(n)] += ref(w) + " ";
    }
    o.set(4,
          "<< /FT /Tx /T (note) /V (" + std::string(field_value) + ") /Kids [" + widgets + "] >>");
  }

  // The chain of /Pages above the pages: 2 at the top.
  int parent = 2;
  std::vector<int> chain{2};
  for (int level = 2; level <= shape.tree_depth; ++level)
    chain.push_back(o.add(""));
  std::string page_kids;
  for (int n = 1; n <= n_pages; ++n)
    page_kids += ref(page_object(n)) + " ";
  const std::string count = std::to_string(n_pages + shape.count_extra);
  for (size_t level = 0; level < chain.size(); ++level) {
    const bool lowest = level + 1 == chain.size();
    std::string node = "<< /Type /Pages ";
    if (level > 0) node += "/Parent " + ref(chain[level - 1]) + " ";
    node += "/Kids [" + (lowest ? page_kids : ref(chain[level + 1])) + "] /Count " + count + " >>";
    o.set(chain[level], node);
  }
  parent = chain.back();

  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  if (shape.field_page > 0 || shape.field_on_every_page)
    catalog += " /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) >>";
  std::string trailer;
  int layer = 0;
  if (shape.catalog && n_pages > 0) {
    layer = o.add("<< /Type /OCG /Name (Hidden) >>");
    catalog += " /OCProperties << /OCGs [" + ref(layer) + "] /D << /Order [" + ref(layer) +
               "] /OFF [" + ref(layer) + "] >> >>";
    // Named destinations, in the name tree's order (by their bytes).
    std::vector<std::string> names;
    for (int n = 1; n <= n_pages; ++n)
      names.push_back("p" + std::to_string(n));
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::string tree;
    for (const std::string& name : sorted)
      tree += "(" + name + ") [" + ref(page_object(std::stoi(name.substr(1)))) + " /Fit] ";
    const int dests = o.add("<< /Names [" + tree + "] >>");
    const int link = o.add(
        "<< /Type /Annot /Subtype /Link /Rect [40 600 300 640] /Border [0 0 0] "
        "/Dest (p" +
        std::to_string(n_pages) + ") >>");
    annotations[1] += ref(link) + " ";
    const std::string note = "Written by the tests.";
    const int file = o.add("<< /Type /EmbeddedFile /Length " + std::to_string(note.size()) +
                           " >>\nstream\n" + note + "\nendstream");
    const int file_entry =
        o.add("<< /Type /Filespec /F (" + std::string(attachment_name) + ") /UF (" +
              attachment_name + ") /EF << /F " + ref(file) + " >> >>");
    // One bookmark a page, each through its named destination.
    const int outlines = o.add("");
    std::vector<int> items;
    for (int n = 1; n <= n_pages; ++n)
      items.push_back(o.add(""));
    for (int n = 1; n <= n_pages; ++n) {
      std::string item = "<< /Title (page " + std::to_string(n) + ") /Parent " + ref(outlines) +
                         " /Dest (p" + std::to_string(n) + ")";
      if (n > 1) item += " /Prev " + ref(items[static_cast<size_t>(n - 2)]);
      if (n < n_pages) item += " /Next " + ref(items[static_cast<size_t>(n)]);
      o.set(items[static_cast<size_t>(n - 1)], item + " >>");
    }
    o.set(outlines, "<< /Type /Outlines /First " + ref(items.front()) + " /Last " +
                        ref(items.back()) + " /Count " + std::to_string(n_pages) + " >>");
    catalog += " /Outlines " + ref(outlines) + " /Names << /Dests " + ref(dests) +
               " /EmbeddedFiles << /Names [(" + attachment_name + ") " + ref(file_entry) +
               "] >> >>";
    catalog += " /PageLabels << /Nums [0 << /S /r >> 2 << /S /D >>] >>";
    catalog += " /Lang (en-GB) /ViewerPreferences << /DisplayDocTitle true >>";
    trailer = " /Info " + ref(o.add("<< /Title (" + std::string(pdf_title) + ") >>"));
  }
  o.set(1, catalog + " >>");
  o.set(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");

  for (int n = 1; n <= n_pages; ++n) {
    const bool last = n == n_pages;
    const int width = last ? last_width : pdf_width;
    const int height = last ? last_height : pdf_height;
    std::string text = "BT /F1 24 Tf 40 " + std::to_string(height - 80) + " Td (page " +
                       std::to_string(n) + ") Tj ET";
    std::string resources = "/Font << /F1 3 0 R >>";
    if (layer != 0 && n == 1) {
      text += " /OC /L1 BDC BT /F1 24 Tf 40 300 Td (" + std::string(hidden_text) + ") Tj ET EMC";
      resources += " /Properties << /L1 " + ref(layer) + " >>";
    }
    std::string page = "<< /Type /Page /Parent " + ref(parent) + " /MediaBox [0 0 " +
                       std::to_string(width) + " " + std::to_string(height) + "] /Resources << " +
                       resources + " >> /Contents " + ref(page_object(n) + 1);
    if (last) page += " /Rotate " + std::to_string(last_rotation);
    if (!annotations[static_cast<size_t>(n)].empty())
      page += " /Annots [" + annotations[static_cast<size_t>(n)] + "]";
    o.set(page_object(n), page + " >>");
    o.set(page_object(n) + 1,
          stream(text, n == 1 ? shape.first_length : "", n == 1 ? shape.first_dictionary : ""));
  }
  return o.bytes(trailer);
}

// A damaged form, as a hostile sender would make it: no cross-reference
// table, a form whose /Fields is no array, a widget whose field parent is
// the page tree itself, and three kids of that tree (the widget, a page
// showing it, the catalogue). Copying its pages into a new document
// crashed the PDF library when that document was destroyed.
inline std::string damaged_form_pdf() {
  return "%PDF-1.3\n"
         "1 0 obj<</AcroForm<<<<<<>>>>/Fields true>>/Pages 6 0 R>>endobj\n"
         "8 0 obj<</Subtype/Widget/Parent 6 0 R>>endobj\n"
         "6 0 obj<</Kids[8 0 R 7 0 R 1 0 R]>>endobj\n"
         "7 0 obj<</Annots[8 0 R]/Parent 1 0 R>>endobj\n"
         "trailer<</Root 1 0 R>>\n";
}

// A seed of the PDF fuzz target for raw bytes (its first byte even, the
// bits above it the options: 2 is /B): the document's bytes after "%PDF-".
inline std::string pdf_fuzz_seed(const std::string& pdf, uint8_t options) {
  return std::string(1, static_cast<char>(options & ~1)) + pdf.substr(5);
}

// The words of a text of n pages as the text route reads them: "page 1"
// to "page n", a form feed between each two.
inline std::string text_of_pages(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) text += '\f';
    text += "page " + std::to_string(i);
  }
  return text;
}

// What a command prints on standard output; empty when it cannot run.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
      out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Each piece between form feeds with its blanks, line ends and end-of-text
// byte taken off; the piece after the last form feed is no page when
// nothing is in it.
inline std::vector<std::string> pieces_between_form_feeds(const std::string& bytes) {
  std::vector<std::string> pages;
  std::string piece;
  auto end_piece = [&] {
    const size_t first = piece.find_first_not_of(" \r\n\x1a");
    const size_t last = piece.find_last_not_of(" \r\n\x1a");
    pages.push_back(first == std::string::npos ? "" : piece.substr(first, last - first + 1));
    piece.clear();
  };
  for (const char c : bytes) {
    if (c == '\f') {
      end_piece();
    } else {
      piece += c;
    }
  }
  end_piece();
  if (pages.back().empty()) pages.pop_back();
  return pages;
}

// The text of each page of a PDF file, read back by pdftotext ("" for a
// blank page).
inline std::vector<std::string> pdf_page_texts(const std::string& file) {
  return pieces_between_form_feeds(command_output("pdftotext -q '" + file + "' -"));
}

struct page_box {
  int width;
  int height;
  int rotation;
  bool operator==(const page_box&) const = default;
};

// The size and rotation of each page of a PDF file, as pdfinfo gives them.
inline std::vector<page_box> pdf_page_boxes(const std::string& file) {
  const std::string info = command_output("pdfinfo -f 1 -l 100000 '" + file + "' 2>/dev/null");
  std::vector<page_box> boxes;
  size_t at = 0;
  while ((at = info.find("Page ", at)) != std::string::npos) {
    int page = 0;
    double w = 0;
    double h = 0;
    int r = 0;
    if (std::sscanf(info.c_str() + at, "Page %d size: %lf x %lf", &page, &w, &h) == 3) {
      boxes.push_back({static_cast<int>(w), static_cast<int>(h), 0});
    } else if (std::sscanf(info.c_str() + at, "Page %d rot: %d", &page, &r) == 2 &&
               !boxes.empty()) {
      boxes.back().rotation = r;
    }
    at += 5;
  }
  return boxes;
}

}  // namespace quireset::testing
