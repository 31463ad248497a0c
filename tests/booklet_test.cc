// Booklets, judged as paper: the faces of the files read back from their
// renders, printed as the files give them, the pile put back as the steps
// say, each quire folded, and the pages read from the cover: 1 to P in
// order, upright, blanks only at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "booklet_pages.h"
#include "pdf/pdf_library.h"
#include "pdf_maker.h"
#include "program_folder.h"
#include "run/messages.h"
#include "run_fixture.h"

namespace quireset::testing {
namespace {

class booklet : public program_folder {
 protected:
  void SetUp() override {
    program_folder::SetUp();
    use_linked_pdf_module(&quireset_pdf_interface);
  }

  // The faces of an output of the run, rendered in the test's folder.
  std::vector<face> faces_of(memory_host& h, const std::string& name) {
    if (!h.exists(name)) return {};
    put(name, h.get(name));
    return read_faces(path(name));
  }
};

bool has(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

struct booklet_mode {
  const char* name;
  std::vector<std::string> switches;
  size_t quire;
  printer_setup printer;
};

TEST_F(booklet, every_mode_folds_into_pages_in_order) {
  const booklet_mode modes[] = {
      {"/Q", {"/Q"}, 0, {}},
      {"/Q /B /N", {"/Q", "/B", "/N"}, 0, {false, false}},
      {"/Q /B /C", {"/Q", "/B", "/C"}, 0, {true, false}},
      {"/Q /B /F", {"/Q", "/B", "/F"}, 0, {false, true}},
      {"/Q /B /C /F", {"/Q", "/B", "/C", "/F"}, 0, {true, true}},
      {"/Q=1", {"/Q=1"}, 1, {}},
      {"/Q=2", {"/Q=2"}, 2, {}},
      {"/Q=3", {"/Q=3"}, 3, {}},
      {"/Q=2 /B /C", {"/Q=2", "/B", "/C"}, 2, {true, false}},
  };
  for (int pages = 1; pages <= 13; ++pages) {
    for (const booklet_mode& mode : modes) {
      const std::string where = std::string(mode.name) + ", " + std::to_string(pages) + " pages";
      SCOPED_TRACE(where);
      memory_host h;
      h.put("in.pdf", make_marked_pdf(std::vector<marked_page>(static_cast<size_t>(pages))));
      std::vector<std::string> words{"in.pdf", "out.pdf"};
      words.insert(words.end(), mode.switches.begin(), mode.switches.end());
      const run_result r = run_job(h, words);
      ASSERT_EQ(r.status, 0) << h.error_text;
      ASSERT_TRUE(has(r.console, page_count_line(pages).c_str())) << r.console;
      const bool two = std::find(words.begin(), words.end(), "/B") != words.end();
      std::vector<sheet> pile;
      if (!two) {
        // Printed on both sides, flipped on the short edge: each face on
        // the back of the one before reads upright once the sheet is
        // turned like a page.
        const std::vector<face> faces = faces_of(h, "out.pdf");
        ASSERT_FALSE(faces.empty());
        for (size_t i = 0; i < faces.size(); i += 2)
          pile.push_back({faces[i], i + 1 < faces.size() ? faces[i + 1] : face{}});
      } else if (pages == 1) {
        // One page has no back: the .B file alone, on one sheet.
        EXPECT_TRUE(has(r.console, msg::single_page_warning));
        for (const face& f : faces_of(h, "out.B.pdf"))
          pile.push_back({f, {}});
      } else {
        ASSERT_TRUE(two_passes(faces_of(h, "out.A.pdf"), faces_of(h, "out.B.pdf"), r.console,
                               mode.printer, pile));
      }
      // No sheet is all blank.
      for (const sheet& s : pile)
        EXPECT_FALSE(s.up.left.page == 0 && s.up.right.page == 0 && s.down.left.page == 0 &&
                     s.down.right.page == 0);
      const size_t sheets_wanted = mode.quire == 0 ? (pages + 3) / 4
                                                   : pages / (4 * mode.quire) * mode.quire +
                                                         (pages % (4 * mode.quire) + 3) / 4;
      EXPECT_EQ(pile.size(), sheets_wanted);
      const std::vector<half> read = read_folded(turned_round_if_needed(pile), mode.quire);
      EXPECT_TRUE(reads_in_order(read, pages)) << pages_text(read);
    }
  }
}

// The switch: the words that mean a booklet, and every other /Q word
// refused, saying so, with nothing written and an older output kept.
TEST(booklet_switch, only_its_own_words_are_taken) {
  use_linked_pdf_module(&quireset_pdf_interface);
  for (const char* word : {"/Q", "/q", "/Q=", "/Q=0", "/Q=1", "/q=7", "/Q=99", "/Q=099"}) {
    SCOPED_TRACE(word);
    memory_host h;
    h.put("in.pdf", make_marked_pdf(std::vector<marked_page>(6)));
    const run_result r = run_job(h, {"in.pdf", "out.pdf", word});
    EXPECT_EQ(r.status, 0) << h.error_text;
    EXPECT_EQ(r.console, page_count_line(6));
  }
  for (const char* word :
       {"/Q=100", "/Q=1000000000000", "/Qx", "/Q2", "/Q=-1", "/Q=+1", "/Q=1a", "/Q= 1", "/Q==1"}) {
    SCOPED_TRACE(word);
    memory_host h;
    h.put("in.pdf", make_marked_pdf(std::vector<marked_page>(6)));
    h.put("out.pdf", "an older output");
    const run_result r = run_job(h, {"in.pdf", "out.pdf", word});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(h.get("out.pdf"), "an older output");
    EXPECT_TRUE(has(h.error_text, (std::string("quireset: ") + word + ": a booklet is /Q").c_str()))
        << h.error_text;
  }
}

// What a booklet is not made of: a text (which would be printed as it is,
// on paper meant for a booklet), a landscape first page, a document that
// cannot be read. Nothing is written, an older output stays.
TEST(booklet_switch, refuses_what_it_cannot_fold) {
  use_linked_pdf_module(&quireset_pdf_interface);
  const std::string good = make_marked_pdf(std::vector<marked_page>(4));
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> switches;
    const char* said;
  } cases[] = {
      {"a text",
       "page 1\fpage 2\f",
       {"/Q"},
       "quireset: /Q: booklets are made of PDFs, and in.pdf is a text: nothing was written; make a "
       "PDF of it first: /usr/sbin/cupsfilter -m application/pdf in.pdf > in.pdf.pdf\n"},
      {"a text, two-sided", "page 1", {"/B", "/Q=2"}, "/Q=2: booklets are made of PDFs"},
      {"an empty text", "", {"/Q"}, "booklets are made of PDFs"},
      {"bytes ahead of a PDF that is none",
       "junk %PDF-1.4 and no document",
       {"/Q"},
       "booklets are made of PDFs"},
      {"a landscape first page",
       make_marked_pdf({{792, 612}, {612, 792}}),
       {"/Q"},
       "quireset: /Q: the first page of in.pdf is landscape (792 x 612 points), and booklets here "
       "bind portrait pages side by side; nothing was written\n"},
      {"a landscape first page by its rotation",
       make_marked_pdf({{612, 792, 90}}),
       {"/Q", "/B"},
       "the first page of in.pdf is landscape (792 x 612 points)"},
      {"a damaged PDF", "%PDF-1.4\nthis is no document\n", {"/Q"}, " cannot be read as a PDF: "},
      {"a PDF cut short",
       good.substr(0, good.size() * 6 / 10),
       {"/Q", "/B"},
       " cannot be read as a PDF: "},
      {"a page length", good, {"/Q", "/L=60"}, "/D and /L are for texts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_host h;
    h.put("in.pdf", c.input);
    for (const char* old : {"out.pdf", "out.A.pdf", "out.B.pdf"})
      h.put(old, "an older output");
    std::vector<std::string> words{"in.pdf", "out.pdf"};
    words.insert(words.end(), c.switches.begin(), c.switches.end());
    const run_result r = run_job(h, words);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(h.error_text, c.said)) << h.error_text;
    for (const char* old : {"out.pdf", "out.A.pdf", "out.B.pdf"})
      EXPECT_EQ(h.get(old), "an older output") << old;
  }
}

// Pages of other sizes than the first, a crop box, every rotation: each
// shown as alone, upright, scaled to fit its half in both directions alike
// and centred in it, on faces the size of the first page across.
TEST_F(booklet, pages_of_any_size_and_rotation_fit_their_halves) {
  const std::vector<marked_page> pages = {
      {612, 792},   {300, 400},      {842, 595, 90}, {612, 792, 0, true}, {612, 792, 180},
      {1224, 1584}, {595, 842, 270}, {200, 800},     {612, 792, 90},
  };
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "/Q /B" : "/Q");
    memory_host h;
    h.put("in.pdf", make_marked_pdf(pages));
    std::vector<std::string> words{"in.pdf", "out.pdf", "/Q"};
    if (two) words.push_back("/B");
    ASSERT_EQ(run_job(h, words).status, 0) << h.error_text;
    std::vector<sheet> pile;
    std::vector<face> all;
    for (const char* name : two ? std::vector<const char*>{"out.A.pdf", "out.B.pdf"}
                                : std::vector<const char*>{"out.pdf"}) {
      put(name, h.get(name));
      for (const page_box& b : pdf_page_boxes(path(name)))
        EXPECT_EQ(b, (page_box{792, 612, 0})) << name;
      const std::vector<face> faces = faces_of(h, name);
      all.insert(all.end(), faces.begin(), faces.end());
    }
    if (two) {
      const size_t a = all.size() / 2;
      ASSERT_TRUE(two_passes({all.begin(), all.begin() + a}, {all.begin() + a, all.end()},
                             h.console_text, {false, false}, pile));
    } else {
      for (size_t i = 0; i + 1 < all.size(); i += 2)
        pile.push_back({all[i], all[i + 1]});
    }
    const std::vector<half> read = read_folded(turned_round_if_needed(pile), 0);
    EXPECT_TRUE(reads_in_order(read, static_cast<int>(pages.size()))) << pages_text(read);
    // Rendered at 24 dots an inch, a face is 264 by 204 dots and each half
    // 132 by 204: a page fills its half one way, keeps its proportions the
    // other, and sits in the middle.
    for (const face& f : all) {
      for (int side = 0; side < 2; ++side) {
        const half& at = side == 0 ? f.left : f.right;
        if (at.page <= 0) continue;
        SCOPED_TRACE("page " + std::to_string(at.page));
        const marked_page& p = pages[static_cast<size_t>(at.page - 1)];
        double x0, y0, x1, y1;
        shown_box(p, x0, y0, x1, y1);
        const bool across = p.rotation == 90 || p.rotation == 270;
        const double w = across ? y1 - y0 : x1 - x0;
        const double hgt = across ? x1 - x0 : y1 - y0;
        const double scale = std::min(132 / w, 204 / hgt);
        EXPECT_NEAR(f.page_width[side], w * scale, 2.5);
        EXPECT_NEAR(f.page_height[side], hgt * scale, 2.5);
        EXPECT_LE(f.off_centre[side], 2);
      }
    }
  }
}

// A PDF as the library's own plain form (qpdf --qdf) shows it: each
// object's body on one line, and the object numbers of its pages in order.
struct plain_pdf {
  std::map<int, std::string> objects;
  std::vector<int> pages;
};

plain_pdf plain_form(const std::string& file) {
  const std::string text = command_output(
      "qpdf --qdf --object-streams=disable "
      "--no-original-object-ids '" +
      file + "' -");
  plain_pdf out;
  size_t at = 0;
  int page_next = 0;  // the page the next object is, from the comment before it
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    int number = 0;
    int page = 0;
    if (std::sscanf(line.c_str(), "%%%% Page %d", &page) == 1 && page > 0) {
      page_next = page;
    } else if (std::sscanf(line.c_str(), "%d 0 obj", &number) == 1) {
      if (page_next > 0) {
        if (out.pages.size() < static_cast<size_t>(page_next)) out.pages.resize(page_next);
        out.pages[static_cast<size_t>(page_next - 1)] = number;
      }
      page_next = 0;
      std::string body;
      while (at < text.size()) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        at = end + 1;
        if (part == "endobj") break;
        const size_t first = part.find_first_not_of(' ');
        body += (first == std::string::npos ? "" : part.substr(first)) + " ";
      }
      out.objects[number] = body;
    }
  }
  return out;
}

// The numbers after key in an object's body: "/Rect [ 1 2 3 4 ]" gives 1 2 3 4.
std::vector<double> numbers_after(const std::string& body, const std::string& key) {
  std::vector<double> found;
  size_t at = body.find(key + " [ ");
  if (at == std::string::npos) return found;
  at += key.size() + 3;
  for (;;) {
    char* end = nullptr;
    const double v = std::strtod(body.c_str() + at, &end);
    if (end == body.c_str() + at) break;
    found.push_back(v);
    at = static_cast<size_t>(end - body.c_str());
    while (at < body.size() && body[at] == ' ')
      ++at;
  }
  return found;
}

// The object a key refers to ("/Dest [ 12 0 R" or "/P 12 0 R"): its number, or 0.
int reference_after(const std::string& body, const std::string& key) {
  const size_t at = body.find(key + " ");
  if (at == std::string::npos) return 0;
  int n = 0;
  const char* from = body.c_str() + at + key.size() + 1;
  if (*from == '[') from += 2;
  return std::sscanf(from, "%d 0 R", &n) == 1 ? n : 0;
}

// A link on page 2 to page 5, a filled-in field on page 3, an outline item
// and a named destination at page 7 and 5: moved onto the faces with their
// pages, and pointing at the faces that hold the pages they point at.
TEST_F(booklet, links_fields_and_outlines_go_with_their_pages) {
  const int more = 4;  // objects 3 to 6, before the pages
  const auto page_ref = [&](int p) { return std::to_string(marked_page_object(p, more)) + " 0 R"; };
  const std::vector<std::string> extra_objects = {
      "<< /Type /Annot /Subtype /Link /Rect [100 100 200 150] /Border [0 0 0] /Dest [" +
          page_ref(5) + " /XYZ 0 792 0] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (note) /V (filled in by hand) /Rect [40 40 "
      "240 70] /P " +
          page_ref(3) + " >>",
      "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>",
      "<< /Title (Chapter seven) /Parent 5 0 R /Dest [" + page_ref(7) + " /XYZ 0 792 0] >>",
  };
  const std::string catalog =
      "/AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) >> /Outlines 5 "
      "0 R /Names << /Dests << /Names [(five) [" +
      page_ref(5) + " /Fit]] >> >> /OpenAction [" + page_ref(3) + " /Fit]";
  std::vector<std::string> page_extra(8);
  page_extra[1] = "/Annots [3 0 R]";
  page_extra[2] = "/Annots [4 0 R]";
  memory_host h;
  h.put("in.pdf", make_marked_pdf(std::vector<marked_page>(8), catalog, page_extra, extra_objects));
  ASSERT_EQ(run_job(h, {"in.pdf", "out.pdf", "/Q"}).status, 0) << h.error_text;
  put("out.pdf", h.get("out.pdf"));
  const plain_pdf out = plain_form(path("out.pdf"));
  // The faces: [8|1] [2|7] [6|3] [4|5]. A letter page is scaled by 396/612
  // into its half of 396 by 612, 49.76 from the bottom.
  ASSERT_EQ(out.pages.size(), 4u);
  const double scale = 396.0 / 612;
  const double bottom = (612 - 792 * scale) / 2;
  int links = 0;
  int fields = 0;
  for (const auto& [number, body] : out.objects) {
    if (body.find("/Subtype /Link") != std::string::npos) {
      ++links;
      // On face 2, at the left; to face 4, at page 5's top left corner.
      const std::vector<double> rect = numbers_after(body, "/Rect");
      ASSERT_EQ(rect.size(), 4u) << body;
      EXPECT_NEAR(rect[0], 100 * scale, 0.1);
      EXPECT_NEAR(rect[1], bottom + 100 * scale, 0.1);
      EXPECT_NEAR(rect[2], 200 * scale, 0.1);
      EXPECT_NEAR(rect[3], bottom + 150 * scale, 0.1);
      EXPECT_EQ(reference_after(body, "/Dest"), out.pages[3]) << body;
      EXPECT_NE(body.find("/XYZ 396 562.2"), std::string::npos) << body;
      EXPECT_NE(out.objects.at(out.pages[1]).find(std::to_string(number) + " 0 R"),
                std::string::npos);
    }
    if (body.find("/FT /Tx") != std::string::npos) {
      ++fields;
      // On face 3, at the right, still filled in, and a field of the form.
      EXPECT_NE(body.find("/V (filled in by hand)"), std::string::npos) << body;
      const std::vector<double> rect = numbers_after(body, "/Rect");
      ASSERT_EQ(rect.size(), 4u) << body;
      EXPECT_NEAR(rect[0], 396 + 40 * scale, 0.1);
      EXPECT_NEAR(rect[3], bottom + 70 * scale, 0.1);
      EXPECT_EQ(reference_after(body, "/P"), out.pages[2]) << body;
      EXPECT_NE(out.objects.at(out.pages[2]).find(std::to_string(number) + " 0 R"),
                std::string::npos);
      const int form = reference_after(out.objects.at(1), "/AcroForm");
      ASSERT_TRUE(out.objects.count(form)) << out.objects.at(1);
      EXPECT_NE(out.objects.at(form).find("/Fields [ " + std::to_string(number) + " 0 R"),
                std::string::npos)
          << out.objects.at(form);
    }
    if (body.find("/Title (Chapter seven)") != std::string::npos) {
      EXPECT_EQ(reference_after(body, "/Dest"), out.pages[1]) << body;  // page 7: face 2
    }
    if (body.find("(five) [") != std::string::npos) {
      EXPECT_EQ(reference_after(body, "(five)"), out.pages[3]) << body;  // page 5: face 4
    }
  }
  EXPECT_EQ(links, 1);
  EXPECT_EQ(fields, 1);
  EXPECT_NE(out.objects.at(1).find("/Outlines"), std::string::npos);
  // It opens at page 3's face.
  EXPECT_EQ(reference_after(out.objects.at(1), "/OpenAction"), out.pages[2]) << out.objects.at(1);
  // The field reads back from the faces as filled in.
  EXPECT_NE(command_output("pdftotext -q -f 3 -l 3 '" + path("out.pdf") + "' -").find(field_value),
            std::string::npos);
}

// A print system that takes every job, says whether its printer prints
// both sides flipped on the short edge, and keeps what the run gave it.
class booklet_printer : public print_system {
 public:
  explicit booklet_printer(bool short_edge) : short_edge_(short_edge) {}
  struct job {
    print_job_kind kind;
    std::string bytes;
  };
  std::vector<job> jobs;
  std::string pile;  // how side A's pile goes back, as set_pile was told
  std::string sheets;
  std::string advice;

  void set_job_title(const char*) override {}
  bool two_sided() const override { return true; }
  bool prints_short_edge() override { return short_edge_; }
  int start_job(print_job_kind kind) override {
    jobs.push_back({kind, ""});
    return static_cast<int>(jobs.size()) - 1;
  }
  int64_t write_job(int j, const uint8_t* b, size_t n) override {
    jobs[static_cast<size_t>(j)].bytes.append(reinterpret_cast<const char*>(b), n);
    return static_cast<int64_t>(n);
  }
  bool end_job(int) override { return true; }
  void cancel_jobs() override {}
  void set_pile(const turn::pile_facts& f) override {
    pile = std::to_string(f.pages) + (f.collating ? " C" : " N") + (f.sheet_feeder ? " F" : "") +
           (f.blank_on_top ? " blank on top" : "") + (f.blank_at_bottom ? " blank at bottom" : "") +
           (f.booklet ? " booklet" : "") + (f.text ? " text" : "");
  }
  void count_sheets(int a, int b) override { sheets = std::to_string(a) + "/" + std::to_string(b); }
  turn_result turn_pile(const char* text) override {
    advice = text;
    return turn_result::done;
  }
  const char* failure_detail() override { return nullptr; }

 private:
  bool short_edge_;
};

// PRN: /Q is one job flipped on the short edge where the printer prints
// both sides itself, its bytes those of the booklet's one file; where it
// does not, the run is that of /Q /B on the same printer, from the notes
// to the jobs, the pile and the steps, and says so. /Q /B is the two
// passes on either printer.
TEST_F(booklet, on_the_printer_it_is_one_job_or_the_two_passes_of_a_two_sided_booklet) {
  const char* const two_passes =
      "quireset: the printer does not say it prints both sides flipped on the short edge "
      "(two-sided-short-edge): the booklet is printed in two passes, side A and then side B on "
      "its backs, as with /Q /B\n";
  const struct {
    const char* name;
    std::vector<std::string> switches;
    bool short_edge;
  } cases[] = {
      {"/Q, short-edge duplex", {"/Q"}, true},
      {"/Q=2 /C, short-edge duplex", {"/Q=2", "/C"}, true},
      {"/Q, one side", {"/Q"}, false},
      {"/Q /N, one side", {"/Q", "/N"}, false},
      {"/Q=2 /C /F, one side", {"/Q=2", "/C", "/F"}, false},
      {"/Q /B /C, short-edge duplex", {"/Q", "/B", "/C"}, true},
  };
  for (const int pages : {7, 10}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pages) + " pages");
      const std::string input =
          make_marked_pdf(std::vector<marked_page>(static_cast<size_t>(pages)));
      std::vector<std::string> words{"in.pdf", "PRN:"};
      words.insert(words.end(), c.switches.begin(), c.switches.end());
      const bool asked_two = std::find(words.begin(), words.end(), "/B") != words.end();
      memory_host h;
      h.put("in.pdf", input);
      booklet_printer printer(c.short_edge);
      const run_result r = run_job(h, words, nullptr, &printer);
      ASSERT_EQ(r.status, 0) << h.error_text;
      if (c.short_edge && !asked_two) {
        // The booklet's one file, as to a file of the same words.
        memory_host to_file;
        to_file.put("in.pdf", input);
        std::vector<std::string> file_words = words;
        file_words[1] = "out.pdf";
        ASSERT_EQ(run_job(to_file, file_words).status, 0) << to_file.error_text;
        EXPECT_EQ(r.console, to_file.console_text);
        ASSERT_EQ(printer.jobs.size(), 1u);
        EXPECT_EQ(printer.jobs[0].kind, print_job_kind::short_edge);
        EXPECT_NE(without_id(printer.jobs[0].bytes).find("/ID []"), std::string::npos);
        EXPECT_EQ(without_id(printer.jobs[0].bytes), without_id(to_file.get("out.pdf")));
        EXPECT_EQ(printer.advice, "");
        continue;
      }
      // The two passes: as /Q /B on a printer that prints one side.
      std::vector<std::string> as_two = words;
      if (!asked_two) as_two.push_back("/B");
      memory_host two;
      two.put("in.pdf", input);
      booklet_printer one_side(false);
      ASSERT_EQ(run_job(two, as_two, nullptr, &one_side).status, 0) << two.error_text;
      ASSERT_EQ(one_side.jobs.size(), 2u);
      EXPECT_EQ(one_side.jobs[0].kind, print_job_kind::side_a);
      EXPECT_EQ(one_side.jobs[1].kind, print_job_kind::side_b);
      EXPECT_NE(one_side.pile.find(" booklet"), std::string::npos) << one_side.pile;
      EXPECT_EQ(r.console, two.console_text);
      ASSERT_EQ(printer.jobs.size(), 2u);
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(printer.jobs[i].kind, one_side.jobs[i].kind);
        EXPECT_EQ(without_id(printer.jobs[i].bytes), without_id(one_side.jobs[i].bytes))
            << "job " << i + 1;
      }
      EXPECT_EQ(printer.pile, one_side.pile);
      EXPECT_EQ(printer.sheets, one_side.sheets);
      EXPECT_EQ(printer.advice, one_side.advice);
      EXPECT_NE(printer.advice.find("fold"), std::string::npos) << printer.advice;
      EXPECT_EQ(h.error_text, (asked_two ? "" : two_passes) + two.error_text);
    }
  }
}

}  // namespace
}  // namespace quireset::testing
