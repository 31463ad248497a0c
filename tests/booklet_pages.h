// Booklets judged as paper: PDFs whose pages show their number as marks
// that read back from a render (pdftoppm), the faces of a booklet's files
// read back half by half, and the sheets carried through printing, the turn
// of the pile and the fold until the pages can be read in order.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/messages.h"

namespace quireset::testing {

// A page of a marked PDF: its media box, crop box (none: the media box) and
// rotation.
struct marked_page {
  double width = 612;
  double height = 792;
  int rotation = 0;
  bool cropped = false;  // a crop box inside the media box, black outside it
};

// The page as shown: the grid is drawn in these units.
inline void shown_box(const marked_page& p, double& x0, double& y0, double& x1, double& y1) {
  x0 = 0;
  y0 = 0;
  x1 = p.width;
  y1 = p.height;
  if (p.cropped) {
    x0 = p.width * 0.2;
    y0 = p.height * 0.1;
    x1 = p.width * 0.9;
    y1 = p.height * 0.8;
  }
}

// Each page shows its number as the page would be read: a grey page, a
// black mark in its top left cell of a grid of 8 by 10, and its number in
// binary in cells 2 to 7 of the top row, the highest bit first. Drawn in
// the page as shown, through the matrix its rotation undoes.
inline std::string make_marked_pdf(const std::vector<marked_page>& pages,
                                   const std::string& catalog_extra = "",
                                   const std::vector<std::string>& page_extra = {},
                                   const std::vector<std::string>& more_objects = {}) {
  std::vector<std::string> objects(2);
  std::string kids;
  const int first = 3 + static_cast<int>(more_objects.size());
  for (const std::string& o : more_objects)
    objects.push_back(o);
  for (size_t i = 0; i < pages.size(); ++i) {
    const marked_page& p = pages[i];
    double x0, y0, x1, y1;
    shown_box(p, x0, y0, x1, y1);
    const bool across = p.rotation == 90 || p.rotation == 270;
    const double sw = across ? y1 - y0 : x1 - x0;
    const double sh = across ? x1 - x0 : y1 - y0;
    char m[128];
    switch (p.rotation) {
      case 90:
        std::snprintf(m, sizeof m, "0 1 -1 0 %g %g cm", x1, y0);
        break;
      case 180:
        std::snprintf(m, sizeof m, "-1 0 0 -1 %g %g cm", x1, y1);
        break;
      case 270:
        std::snprintf(m, sizeof m, "0 -1 1 0 %g %g cm", x0, y1);
        break;
      default:
        std::snprintf(m, sizeof m, "1 0 0 1 %g %g cm", x0, y0);
    }
    std::string c;
    if (p.cropped)
      c += "0 g 0 0 " + std::to_string(p.width) + " " + std::to_string(p.height) + " re f\n";
    c += std::string("q ") + m + "\n0.8 g 0 0 " + std::to_string(sw) + " " + std::to_string(sh) +
         " re f\n0 g\n";
    const double cw = sw / 8;
    const double ch = sh / 10;
    auto cell = [&](int row, int col) {
      char r[128];
      std::snprintf(r, sizeof r, "%g %g %g %g re f\n", col * cw, sh - (row + 1) * ch, cw, ch);
      c += r;
    };
    cell(0, 0);
    const int n = static_cast<int>(i) + 1;
    for (int bit = 0; bit < 6; ++bit)
      if (n & (1 << (5 - bit))) cell(0, 2 + bit);
    c += "Q\n";
    const int page_object = first + 2 * static_cast<int>(i);
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.width) +
                       " " + std::to_string(p.height) + "] /Contents " +
                       std::to_string(page_object + 1) + " 0 R /Resources << >>";
    if (p.cropped) {
      page += " /CropBox [" + std::to_string(x0) + " " + std::to_string(y0) + " " +
              std::to_string(x1) + " " + std::to_string(y1) + "]";
    }
    if (p.rotation != 0) page += " /Rotate " + std::to_string(p.rotation);
    if (i < page_extra.size()) page += " " + page_extra[i];
    page += " >>";
    objects.push_back(page);
    objects.push_back("<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c +
                      "\nendstream");
    kids += std::to_string(page_object) + " 0 R ";
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>";
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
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

// The object number the page (from 1) of a marked PDF gets.
inline int marked_page_object(int page, int more_objects = 0) {
  return 3 + more_objects + 2 * (page - 1);
}

// Half a face as it reads: the page shown there (0: blank) and whether it
// is upright; a half that does not read as a page is page -1.
struct half {
  int page = 0;
  bool upright = true;
  bool operator==(const half& o) const {
    return page == o.page && (page == 0 || upright == o.upright);
  }
};
struct face {
  half left;
  half right;
  // Where the page's grey lies in the half, in pixels: its width and
  // height, and how far its centre is off the half's.
  double page_width[2] = {0, 0};
  double page_height[2] = {0, 0};
  double off_centre[2] = {0, 0};
};

inline face turned(const face& f) {
  face t;
  t.left = {f.right.page, !f.right.upright};
  t.right = {f.left.page, !f.left.upright};
  return t;
}

inline std::string face_text(const face& f) {
  auto one = [](const half& h) {
    if (h.page == 0) return std::string("-");
    return std::to_string(h.page) + (h.upright ? "" : "v");
  };
  return "[" + one(f.left) + "|" + one(f.right) + "]";
}

// One half of a grey picture (P5, 8 bits) read as a marked page.
inline half read_half(const std::vector<unsigned char>& px, int w, int h, int from, int to,
                      double& page_w, double& page_h, double& off) {
  int left = to, right = from - 1, top = h, bottom = -1;
  // The column at the fold takes the edges of both pages' grey.
  const int first = from > 0 ? from + 1 : from;
  const int last = to < w ? to - 1 : to;
  for (int y = 0; y < h; ++y)
    for (int x = first; x < last; ++x)
      if (px[static_cast<size_t>(y * w + x)] < 235) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < left) return {0, true};
  const double cw = (right - left + 1) / 8.0;
  const double ch = (bottom - top + 1) / 10.0;
  page_w = right - left + 1;
  page_h = bottom - top + 1;
  off = std::max(std::abs((left + right) / 2.0 - (from + to - 1) / 2.0),
                 std::abs((top + bottom) / 2.0 - (h - 1) / 2.0));
  auto dark = [&](int row, int col) {
    const int x = left + static_cast<int>((col + 0.5) * cw);
    const int y = top + static_cast<int>((row + 0.5) * ch);
    return px[static_cast<size_t>(y * w + x)] < 100;
  };
  half r;
  if (dark(0, 0) && !dark(9, 7)) {
    r.upright = true;
  } else if (dark(9, 7) && !dark(0, 0)) {
    r.upright = false;
  } else {
    return {-1, true};
  }
  for (int bit = 0; bit < 6; ++bit) {
    const bool on = r.upright ? dark(0, 2 + bit) : dark(9, 5 - bit);
    r.page = r.page * 2 + (on ? 1 : 0);
  }
  return r;
}

// The faces of a PDF file, each rendered and read half by half; empty when
// the file is missing or does not render. As printed (the print server's
// output for paper fed short edge first) a face lies across the paper, its
// left edge at the top, where the sheet goes in first: it is turned back a
// quarter before it is read, and a page that is not upright so is none.
inline std::vector<face> read_faces(const std::string& file, bool as_printed = false) {
  std::vector<face> faces;
  if (!std::filesystem::exists(file)) return faces;
  const std::string prefix = file + ".render";
  const std::string command = "pdftoppm -q -r 24 -gray '" + file + "' '" + prefix + "'";
  if (std::system(command.c_str()) != 0) return faces;
  std::vector<std::filesystem::path> renders;
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  const std::string stem = std::filesystem::path(prefix).filename().string();
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder))
    if (entry.path().filename().string().rfind(stem + "-", 0) == 0) renders.push_back(entry.path());
  std::sort(renders.begin(), renders.end());  // pdftoppm pads the numbers to one width
  for (const auto& r : renders) {
    std::ifstream in(r, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    std::vector<unsigned char> px(static_cast<size_t>(w * h));
    in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
    std::filesystem::remove(r);
    if (as_printed) {
      if (h <= w) return {};
      // A quarter turn to the left: the top edge becomes the left one.
      std::vector<unsigned char> back(px.size());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          back[static_cast<size_t>((w - 1 - x) * h + y)] = px[static_cast<size_t>(y * w + x)];
      px.swap(back);
      std::swap(w, h);
    }
    face f;
    f.left = read_half(px, w, h, 0, w / 2, f.page_width[0], f.page_height[0], f.off_centre[0]);
    f.right = read_half(px, w, h, w / 2, w, f.page_width[1], f.page_height[1], f.off_centre[1]);
    faces.push_back(f);
  }
  return faces;
}

// A sheet as it lies: the face on top as it reads, and the face below as
// it reads once the sheet is turned over like a page of a book.
struct sheet {
  face up;
  face down;
};

// The pages of a folded pile, sheets from the top, quires of `quire` sheets
// (0: all of them), each folded on its own with its upper side outside,
// read from the cover on: the right half of the top sheet, then the left
// half below it, inwards, and back out.
inline std::vector<half> read_folded(const std::vector<sheet>& pile, size_t quire) {
  std::vector<half> pages;
  if (quire == 0) quire = pile.size();
  for (size_t from = 0; from < pile.size(); from += quire) {
    const size_t to = std::min(pile.size(), from + quire);
    for (size_t k = from; k < to; ++k) {
      pages.push_back(pile[k].up.right);
      pages.push_back(pile[k].down.left);
    }
    for (size_t k = to; k-- > from;) {
      pages.push_back(pile[k].down.right);
      pages.push_back(pile[k].up.left);
    }
  }
  return pages;
}

// Whether the pages read 1 to count, upright, then blanks only.
inline bool reads_in_order(const std::vector<half>& pages, int count) {
  for (size_t i = 0; i < pages.size(); ++i) {
    const int want = static_cast<int>(i) < count ? static_cast<int>(i) + 1 : 0;
    if (!(pages[i] == half{want, true})) return false;
  }
  return static_cast<int>(pages.size()) >= count;
}

inline std::string pages_text(const std::vector<half>& pages) {
  std::string out;
  for (const half& h : pages)
    out += (h.page == 0 ? std::string("-") : std::to_string(h.page) + (h.upright ? "" : "v")) + " ";
  return out;
}

// The pile, laid down so that page 1 reads upright at the right of its top
// sheet if it can: the whole pile turned round in the hand.
inline std::vector<sheet> turned_round_if_needed(std::vector<sheet> pile) {
  if (pile.empty() || pile[0].up.right == half{1, true}) return pile;
  for (sheet& s : pile)
    s = {turned(s.up), turned(s.down)};
  return pile;
}

inline bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

struct printer_setup {
  bool collating;
  bool feeder;
};

// The two passes of /Q /B, as the notes and the steps have them; sheets
// from the top of the finished pile.
inline ::testing::AssertionResult two_passes(const std::vector<face>& a, const std::vector<face>& b,
                                             const std::string& console, printer_setup printer,
                                             std::vector<sheet>& pile) {
  // Side A's pile in the order printed, each face read as printed.
  std::vector<sheet> sheets;
  for (const face& f : a)
    sheets.push_back({{}, f});
  const bool remove = contains(console, msg::note_remove_blank);
  const bool keep =
      contains(console, msg::note_keep_blank) && contains(console, msg::note_add_blank);
  if (remove == keep) return ::testing::AssertionFailure() << "no single note on the blank sheet";
  auto blank = [](const face& f) { return f.left.page == 0 && f.right.page == 0; };
  const bool blank_at_end = !sheets.empty() && blank(sheets.back().down);
  if (remove && blank_at_end) sheets.pop_back();
  if (keep && !blank_at_end) sheets.push_back({});
  // Fed back with the same edge first: the sheet printed last first, but
  // on a collating printer with a sheet feeder the one printed first.
  if (!(printer.collating && printer.feeder)) std::reverse(sheets.begin(), sheets.end());
  if (b.size() != sheets.size())
    return ::testing::AssertionFailure()
           << b.size() << " faces on side B, " << sheets.size() << " sheets fed back";
  // The pile went over the edge that went in first, and a face printed on
  // it reads, once the sheet is turned like a page, a half turn round.
  for (size_t i = 0; i < b.size(); ++i)
    sheets[i].up = turned(b[i]);
  // Face up, the sheet printed last is on top; face down the pile is
  // turned over, and the first one is.
  if (!printer.collating) std::reverse(sheets.begin(), sheets.end());
  pile = sheets;
  return ::testing::AssertionSuccess();
}

}  // namespace quireset::testing
