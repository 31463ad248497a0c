// Small PDFs made by the tests themselves, and what a PDF's pages show when
// read back: each page says "page N" in a standard font, so that its text
// reads back as written; the last page is of another size and turned, so
// that a page carried over, or a blank one made after it, shows whose size
// it has.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quireset::testing {

struct pdf_shape {
  int pages = 1;
  // A filled-in text field on this page (from 1), 0 for none.
  int field_page = 0;
  // The page tree's count says this many more pages than it holds.
  int count_extra = 0;
};

inline constexpr int pdf_width = 612;
inline constexpr int pdf_height = 792;
inline constexpr int last_width = 300;
inline constexpr int last_height = 400;
inline constexpr int last_rotation = 90;
inline constexpr char field_value[] = "filled in by hand";

// A PDF of shape.pages pages, each showing "page N". Objects: 1 catalog,
// 2 page tree, 3 the one font all pages share, 4 the field (when asked for),
// then each page and its content.
inline std::string make_pdf(const pdf_shape& shape) {
  std::vector<std::string> objects(4);
  const bool field = shape.field_page > 0;
  std::string kids;
  for (int n = 1; n <= shape.pages; ++n) {
    const bool last = n == shape.pages;
    const int page_object = 5 + 2 * (n - 1);
    const int width = last ? last_width : pdf_width;
    const int height = last ? last_height : pdf_height;
    const std::string text = "BT /F1 24 Tf 40 " + std::to_string(height - 80) + " Td (page " +
                             std::to_string(n) + ") Tj ET";
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) +
                       " " + std::to_string(height) +
                       "] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                       std::to_string(page_object + 1) + " 0 R";
    if (last) page += " /Rotate " + std::to_string(last_rotation);
    if (field && n == shape.field_page) page += " /Annots [4 0 R]";
    page += " >>";
    objects.push_back(page);
    objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                      "\nendstream");
    kids += std::to_string(page_object) + " 0 R ";
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R";
  if (field) objects[0] += " /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) >>";
  objects[0] += " >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " +
               std::to_string(shape.pages + shape.count_extra) + " >>";
  objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  objects[3] = field ? "<< /Type /Annot /Subtype /Widget /FT /Tx /T (note) /V (" +
                           std::string(field_value) + ") /Rect [40 40 240 70] /P " +
                           std::to_string(5 + 2 * (shape.field_page - 1)) + " 0 R >>"
                     : "null";

  std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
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
