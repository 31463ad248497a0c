// Booklets, judged as paper: the faces of the files read back from their
// renders, printed as the files give them, the pile put back as the steps
// say, each quire folded, and the pages read from the cover: 1 to P in
// order, upright, blanks only at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "booklet_pages.h"
#include "pdf/pdf_library.h"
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

struct printer_setup {
  bool collating;
  bool feeder;
};

// The two passes of /Q /B, as the notes and the steps have them; sheets
// from the top of the finished pile.
::testing::AssertionResult two_passes(const std::vector<face>& a, const std::vector<face>& b,
                                      const std::string& console, printer_setup printer,
                                      std::vector<sheet>& pile) {
  // Side A's pile in the order printed, each face read as printed.
  std::vector<sheet> sheets;
  for (const face& f : a)
    sheets.push_back({{}, f});
  const bool remove = has(console, msg::note_remove_blank);
  const bool keep = has(console, msg::note_keep_blank) && has(console, msg::note_add_blank);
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

}  // namespace
}  // namespace quireset::testing
