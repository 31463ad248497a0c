// Two-sided printing on a printer without duplex, followed sheet by sheet the
// way the user's guide tells it: print the .A file, handle its pile as the
// operator notes say, feed it back, print the .B file on the backs. Whatever
// the mode, the finished stack must read page 1, 2, 3, ... with every odd
// page on a front and the next even page on its back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run/messages.h"
#include "run_fixture.h"

namespace quireset {
namespace {

using testing::run_job;

// What a printer does with a file: a form feed ejects the sheet it is on,
// byte 26 ends the text, and at the end of the job a sheet that has been
// written on is ejected too. Printers differ on whether a sheet that only
// got line ends and blanks counts as written on; `strict` says it does.
// Each sheet is given by its printing characters ("" for a blank side).
std::vector<std::string> print_job(const std::string& bytes, bool strict) {
  std::vector<std::string> sheets;
  std::string side;
  bool touched = false;
  for (const char c : bytes) {
    if (c == '\x1a') break;
    if (c == '\f') {
      sheets.push_back(side);
      side.clear();
      touched = false;
    } else {
      touched = true;
      if (static_cast<unsigned char>(c) > ' ') side += c;
    }
  }
  if (!side.empty() || (strict && touched)) sheets.push_back(side);
  return sheets;
}

struct sheet {
  std::string first;   // the side the .A file printed
  std::string second;  // the side the .B file printed
};

struct printer_setup {
  const char* name;
  std::vector<std::string> switches;
  bool collating;  // stacks face down
  bool feeder;
};

const printer_setup setups[] = {
    {"default", {}, false, false},
    {"non collating, sheet feeder", {"/N", "/F"}, false, true},
    {"collating", {"/C"}, true, false},
    {"collating, sheet feeder", {"/C", "/F"}, true, true},
};

// The text P1 FF P2 FF ... Pn, or with a page length of one line, one page a
// line with no form feeds at all.
std::string text_of(int pages, bool by_lines) {
  std::string text;
  for (int p = 1; p <= pages; ++p) {
    if (p > 1) text += by_lines ? "\n" : "\f";
    text += "P" + std::to_string(p);
  }
  return text;
}

bool has(const std::string& console, const char* note) {
  return console.find(note) != std::string::npos;
}

// Runs the job and carries its sheets through the printer; returns the
// finished stack from its top down, or a failure that says where it broke.
::testing::AssertionResult finished_stack(const printer_setup& setup, const std::string& text,
                                          const std::vector<std::string>& extra, bool strict,
                                          std::vector<sheet>& stack) {
  memory_host h;
  h.put("IN", text);
  std::vector<std::string> words{"IN", "OUT", "/B"};
  words.insert(words.end(), setup.switches.begin(), setup.switches.end());
  words.insert(words.end(), extra.begin(), extra.end());
  const auto r = run_job(h, words);
  if (r.status != 0) return ::testing::AssertionFailure() << "run failed:" << r.console;

  // 1. The .A file first. Its pile, in the order printed: the front is the
  // sheet printed first, the end the one printed last.
  std::vector<sheet> pile;
  for (const std::string& side : print_job(h.get("OUT.A"), strict))
    pile.push_back({side, ""});

  // 2. The notes, about the blank sheet at the end of that pile. (No print
  // system header sheets come out here, so the note about them has nothing
  // to take away.)
  const bool remove = has(r.console, msg::note_remove_blank);
  const bool keep = has(r.console, msg::note_keep_blank) && has(r.console, msg::note_add_blank);
  if (remove == keep) return ::testing::AssertionFailure() << "no single note on the blank sheet";
  if (!has(r.console, msg::note_remove_headers))
    return ::testing::AssertionFailure() << "no note on header sheets";
  const bool blank_at_end = !pile.empty() && pile.back().first.empty();
  if (remove && blank_at_end) pile.pop_back();
  if (keep && !blank_at_end) pile.push_back({"", ""});

  // 3. Fed back: the sheet printed last goes in first, except on a collating
  // printer with a sheet feeder, where the sheet printed first does.
  if (!(setup.collating && setup.feeder)) std::reverse(pile.begin(), pile.end());

  // 4. The .B file, one page on the back of each sheet fed.
  // A printer that ejects a sheet for the line end after the last form feed
  // takes one more, blank, from the plain paper under the pile; it is set
  // aside, as the guide says.
  std::vector<std::string> backs = print_job(h.get("OUT.B"), strict);
  while (backs.size() > pile.size() && backs.back().empty())
    backs.pop_back();
  if (backs.size() > pile.size())
    return ::testing::AssertionFailure()
           << backs.size() << " sheets from .B but " << pile.size() << " fed back";
  for (size_t i = backs.size(); i < pile.size(); ++i)
    if (!pile[i].first.empty())
      return ::testing::AssertionFailure() << pile[i].first << " is left in the tray";
  pile.resize(backs.size());
  for (size_t i = 0; i < backs.size(); ++i)
    pile[i].second = backs[i];

  // 5. Face up, the sheet printed last lies on top; face down, the pile is
  // turned over and the sheet printed first comes on top. Either way the
  // .B side faces the reader.
  if (!setup.collating) std::reverse(pile.begin(), pile.end());
  stack = pile;
  return ::testing::AssertionSuccess();
}

// A side by its page: "P3" for the synthetic texts, and for the example
// letter, whose pages begin "Page 3 of ...", the same.
std::string label(const std::string& side) {
  if (side.empty()) return "-";
  if (side.rfind("Page", 0) != 0) return side;
  size_t end = 4;
  while (end < side.size() && side[end] >= '0' && side[end] <= '9')
    ++end;
  return "P" + side.substr(4, end - 4);
}

std::string shown(const std::vector<sheet>& stack) {
  std::string out;
  for (const sheet& s : stack)
    out += "[" + label(s.second) + "/" + label(s.first) + "]";
  return out;
}

std::string shown(const std::vector<std::string>& sides) {
  std::string out;
  for (const std::string& side : sides)
    out += (out.empty() ? "" : " ") + label(side);
  return out;
}

// Page 2i+1 on the front of sheet i and page 2i+2 (blank past the end) on
// its back.
std::vector<sheet> in_order(int pages) {
  std::vector<sheet> stack;
  for (int p = 1; p <= pages; p += 2)
    stack.push_back({p + 1 <= pages ? "P" + std::to_string(p + 1) : "", "P" + std::to_string(p)});
  return stack;
}

bool same(const std::vector<sheet>& a, const std::vector<sheet>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const sheet& x, const sheet& y) {
    return x.first == y.first && x.second == y.second;
  });
}

struct layout_case {
  const char* name;
  std::vector<std::string> switches;
  bool by_lines;
  // The text ends in a form feed, so its last page is empty and makes no
  // sheet.
  bool final_form_feed;
};

TEST(sheet_flow, every_printer_and_layout_gives_a_stack_in_order) {
  const layout_case layouts[] = {
      {"form feeds", {}, false, false},
      {"form feeds, double spaced", {"/D"}, false, false},
      {"one line a page", {"/L=1"}, true, false},
      {"ending in a form feed", {}, false, true},
  };
  for (const printer_setup& setup : setups)
    for (const layout_case& layout : layouts)
      for (const bool strict : {false, true})
        for (int pages = 2; pages <= 12; ++pages) {
          std::string text = text_of(pages, layout.by_lines);
          if (layout.final_form_feed) text += "\f";
          std::vector<sheet> stack;
          const auto flow = finished_stack(setup, text, layout.switches, strict, stack);
          const std::string where = std::string(setup.name) + ", " + layout.name + ", " +
                                    (strict ? "strict" : "lenient") + " printer, " +
                                    std::to_string(pages) + " pages";
          EXPECT_TRUE(flow) << where;
          if (!flow) continue;
          EXPECT_TRUE(same(stack, in_order(pages))) << where << ": " << shown(stack);
        }
}

// One page cannot go on two sides: the run warns, and the guide says to
// print the .B file alone, which holds that page on one sheet.
TEST(sheet_flow, a_single_page_is_the_b_file_alone) {
  for (const printer_setup& setup : setups) {
    memory_host h;
    h.put("IN", "P1");
    std::vector<std::string> words{"IN", "OUT", "/B"};
    words.insert(words.end(), setup.switches.begin(), setup.switches.end());
    const auto r = run_job(h, words);
    ASSERT_EQ(r.status, 0) << setup.name;
    EXPECT_TRUE(has(r.console, msg::single_page_warning)) << setup.name;
    EXPECT_EQ(print_job(h.get("OUT.B"), false), std::vector<std::string>{"P1"}) << setup.name;
  }
}

// The flow pictured in the user's guide, with the example letter of five
// pages on the default printer: the .A pile is page 2 then page 4, a blank
// sheet goes on top, .B prints 5, 3, 1 and the stack comes back reading 1/2,
// 3/4, 5.
TEST(sheet_flow, the_pictured_example_letter) {
  std::ifstream in(QUIRESET_SOURCE_DIR "/examples/letter.txt", std::ios::binary);
  const std::string letter(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(letter.empty());
  memory_host h;
  h.put("IN", letter);
  const auto r = run_job(h, {"IN", "OUT", "/B"});
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.console, msg::note_keep_blank));
  for (const bool strict : {false, true}) {
    EXPECT_EQ(shown(print_job(h.get("OUT.A"), strict)), "P2 P4");
    EXPECT_EQ(shown(print_job(h.get("OUT.B"), strict)), "P5 P3 P1");
    std::vector<sheet> stack;
    ASSERT_TRUE(finished_stack(setups[0], letter, {}, strict, stack));
    EXPECT_EQ(shown(stack), "[P1/P2][P3/P4][P5/-]");
  }
}

}  // namespace
}  // namespace quireset
