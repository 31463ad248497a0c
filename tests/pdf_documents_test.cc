// PDF inputs through the built binary: the pages of every output read back
// against the text route's pages for a text of as many pages, the notes
// against its notes; bad documents and options that mean nothing for a PDF
// refused with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_maker.h"
#include "program_folder.h"

namespace quireset::testing {
namespace {

// Puts made-up PDFs in the test's folder, runs the program on them and reads the written files
// back with pdftotext, pdfinfo and qpdf. The parameterised test runs one mode at a time over a
// text and a PDF of as many pages, so the text's output serves as the expected order. The other
// tests fix one case each: a single page, shared objects, a long document, pipes, refused options,
// bad input and repaired input. Outputs are looked up by name: out.pdf without /B, out.A.pdf and
// out.B.pdf with it.
struct mode {
  const char* name;
  std::vector<std::string> words;
};

// The name goes into the output file names, so it must differ between modes or one run would
// overwrite another's files. /B has to come last in the words, because the order test tells a
// two-sided mode by words.back(); that also rules out an empty list.
const std::vector<mode> modes = {
    {"N", {"/N"}},        {"C", {"/C"}},        {"F", {"/F"}},        {"CF", {"/C", "/F"}},
    {"NB", {"/N", "/B"}}, {"CB", {"/C", "/B"}}, {"FB", {"/F", "/B"}}, {"CFB", {"/C", "/F", "/B"}},
};

// Takes the first list by value, so the caller's list is left alone while the options are added
// behind the file names.
std::vector<std::string> with(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
    ++n;
  return n;
}

std::string sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from + 1));
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines)
    out += l;
  return out;
}

// The label of each page, as a reader shows it (roman or decimal here),
// between blanks.
std::string page_labels(const std::string& file) {
  return command_output("qpdf --json=2 --json-key=pages " + file +
                        " | python3 -c 'import json, sys\n"
                        "def roman(n):\n"
                        "    return [\"\", \"i\", \"ii\", \"iii\"][n]\n"
                        "out = []\n"
                        "for p in json.load(sys.stdin)[\"pages\"]:\n"
                        "    l = p[\"label\"] or {}\n"
                        "    n = l.get(\"/St\", 1)\n"
                        "    out.append(roman(n) if l.get(\"/S\") == \"/r\" else str(n))\n"
                        "print(\" \".join(out), end=\"\")'");
}

// The pages of a PDF file as pdfinfo counts them; 0 when it reads none.
long pages_of(const std::string& file) {
  const std::string info = command_output("pdfinfo " + file + " 2>/dev/null");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? 0 : std::atol(info.c_str() + at + 6);
}

class pdf_documents : public program_folder {
 protected:
  // The pages of a PDF output: each must be the source page that its text
  // names, with that page's size and rotation, or a blank one the size and
  // rotation of the last page.
  void expect_source_boxes(const std::string& file, int count) const {
    // Texts and boxes are matched by index, so the two lists must be equally long before boxes[i]
    // is read. The ASSERT leaves only this helper; the calling test goes on.
    const std::vector<std::string> texts = pdf_page_texts(path(file));
    const std::vector<page_box> boxes = pdf_page_boxes(path(file));
    ASSERT_EQ(boxes.size(), texts.size()) << file;
    const std::string last = "page " + std::to_string(count);
    for (size_t i = 0; i < texts.size(); ++i) {
      // With a count of 5, "page 5" and a blank page must be 300 by 400 turned by 90, and "page 2"
      // must be 612 by 792 and not turned. With a count of 1 the one page is also the last.
      const bool like_last = texts[i] == last || texts[i].empty();
      const page_box want = like_last ? page_box{last_width, last_height, last_rotation}
                                      : page_box{pdf_width, pdf_height, 0};
      EXPECT_EQ(boxes[i], want) << file << " page " << i + 1 << " (" << texts[i] << ")";
    }
  }
};

class pdf_order : public pdf_documents, public ::testing::WithParamInterface<int> {};

TEST_P(pdf_order, every_mode_gives_the_text_routes_pages_and_notes) {
  const int n = GetParam();
  put("in.pdf", make_pdf({.pages = n}));
  put("in.txt", text_of_pages(n));
  for (const mode& m : modes) {
    SCOPED_TRACE(std::string("mode ") + m.name);
    const std::string text_out = std::string("t") + m.name + ".txt";
    const std::string pdf_out = std::string("p") + m.name + ".pdf";
    const program_result text = run(with({"in.txt", text_out}, m.words));
    const program_result pdf = run(with({"in.pdf", pdf_out}, m.words));
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    // The notes are compared whole, so a PDF run may not print a line more or less than the text
    // run does.
    EXPECT_EQ(pdf.out, text.out);
    const bool two_sided = m.words.back() == "/B";
    if (!two_sided) {
      // The same helper cuts up both outputs, so blanks and line ends around a page's words play
      // no part in the comparison.
      EXPECT_EQ(pdf_page_texts(path(pdf_out)), pieces_between_form_feeds(get(text_out)));
      expect_source_boxes(pdf_out, n);
      continue;
    }
    for (const char* side : {"A", "B"}) {
      // A text side drops the .txt of the name given, a PDF side keeps its extension: mode CFB
      // gives tCFB.A beside pCFB.A.pdf.
      const std::string text_side = std::string("t") + m.name + "." + side;
      const std::string pdf_side = std::string("p") + m.name + "." + side + ".pdf";
      const std::vector<std::string> want = pieces_between_form_feeds(get(text_side));
      // An empty list means no page at all, as one page with plain /B leaves for side A. A blank
      // sheet is different: it reads back as a list holding one empty string and goes on to the
      // comparison.
      if (want.empty()) {
        EXPECT_FALSE(exists(pdf_side)) << pdf_side << " written with no page for it";
        continue;
      }
      EXPECT_EQ(pdf_page_texts(path(pdf_side)), want) << pdf_side;
      expect_source_boxes(pdf_side, n);
    }
  }
}

// Range leaves out its end, so the counts are 1 to 7: the single page, then odd and even counts.
INSTANTIATE_TEST_SUITE_P(counts_1_to_7, pdf_order, ::testing::Range(1, 8));

TEST_F(pdf_documents, one_page_two_sided_leaves_no_side_a_or_a_blank_one) {
  put("in.pdf", make_pdf({.pages = 1}));
  // Left here on purpose: this run has no page for side A, and an old file under that name would
  // pass for its output. The run must remove it and say so.
  put("out.A.pdf", "side A of an earlier run");
  const program_result plain = run({"in.pdf", "out.pdf", "/B"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("cannot back side print a single page"), std::string::npos);
  EXPECT_FALSE(exists("out.A.pdf"));
  EXPECT_NE(plain.err.find("out.A.pdf from an earlier run was removed"), std::string::npos)
      << plain.err;
  EXPECT_EQ(pdf_page_texts(path("out.B.pdf")), std::vector<std::string>{"page 1"});

  // A collating printer gets a blank sheet first: one blank page, the size
  // of the page whose sheet it is.
  const program_result collating = run({"in.pdf", "c.pdf", "/B", "/C"});
  ASSERT_EQ(collating.status, 0) << collating.err;
  EXPECT_EQ(pdf_page_texts(path("c.A.pdf")), std::vector<std::string>{""});
  // In a document of one page that page is also the last, so the blank one must be 300 by 400 and
  // turned by 90.
  expect_source_boxes("c.A.pdf", 1);
  EXPECT_EQ(pdf_page_texts(path("c.B.pdf")), std::vector<std::string>{"page 1"});
}

TEST_F(pdf_documents, shared_objects_and_form_fields_come_along_with_their_pages) {
  put("in.pdf", make_pdf({.pages = 5, .field_page = 2}));
  ASSERT_EQ(run({"in.pdf", "out.pdf", "/B"}).status, 0);
  ASSERT_EQ(run({"in.pdf", "all.pdf"}).status, 0);
  // The font all pages share, once in each output.
  for (const char* file : {"out.A.pdf", "out.B.pdf", "all.pdf"}) {
    const std::string bytes = get(file);
    size_t fonts = 0;
    // The search starts again one byte past each hit, or it would find the same place for ever. It
    // sees only a font dictionary written out uncompressed and spelled like this.
    for (size_t at = 0; (at = bytes.find("/BaseFont /Helvetica", at)) != std::string::npos; ++at)
      ++fonts;
    EXPECT_EQ(fonts, 1u) << file;
  }
  // Page 2, with the field, is on side A (with page 4); side B has no field.
  const std::string a = command_output("qpdf --json=2 --json-key=acroform " + path("out.A.pdf"));
  const std::string b = command_output("qpdf --json=2 --json-key=acroform " + path("out.B.pdf"));
  EXPECT_NE(a.find(field_value), std::string::npos) << a;
  EXPECT_NE(a.find("\"hasacroform\": true"), std::string::npos) << a;
  EXPECT_EQ(b.find(field_value), std::string::npos) << b;
  const std::string all = command_output("qpdf --json=2 --json-key=acroform " + path("all.pdf"));
  EXPECT_NE(all.find(field_value), std::string::npos) << all;
}

TEST_F(pdf_documents, more_pages_than_a_text_may_have_go_through_whole) {
  // An odd count, so that the sides differ in size: 500 even pages for A and 501 odd ones for B.
  const int n = 1001;
  put("in.pdf", make_pdf({.pages = n}));
  const program_result r = run({"in.pdf", "out.pdf", "/B"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("number of pages to process = 1001"), std::string::npos);
  const std::vector<std::string> a = pdf_page_texts(path("out.A.pdf"));
  const std::vector<std::string> b = pdf_page_texts(path("out.B.pdf"));
  ASSERT_EQ(a.size(), 500u);
  ASSERT_EQ(b.size(), 501u);
  // As for a text on a printer that stacks face up: the odd pages on B last
  // first, the even ones on A in turn, so that the pile fed back meets them.
  EXPECT_EQ(b.front(), "page 1001");
  EXPECT_EQ(b.back(), "page 1");
  EXPECT_EQ(a.front(), "page 2");
  EXPECT_EQ(a.back(), "page 1000");
}

TEST_F(pdf_documents, into_a_pipe_standard_output_holds_the_pdf_alone) {
  put("in.pdf", make_pdf({.pages = 3}));
  const program_result r = run({"in.pdf", "CON:", "/C"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The PDF's header must be the very first bytes; a note printed ahead of it would push it back
  // and spoil the document for whatever reads the pipe.
  ASSERT_EQ(r.out.compare(0, 5, "%PDF-"), 0);
  put("piped.pdf", r.out);
  EXPECT_EQ(pdf_page_texts(path("piped.pdf")),
            (std::vector<std::string>{"page 1", "page 2", "page 3"}));
  // The page count, which goes to standard output in a run that writes files, has moved to
  // standard error here.
  EXPECT_NE(r.err.find("number of pages to process = 3"), std::string::npos) << r.err;
}

TEST_F(pdf_documents, a_pdf_on_standard_input_is_read_whole_first) {
  const std::string pdf = make_pdf({.pages = 4});
  // The second argument is what the program gets on standard input. Without /C the pages come out
  // last first, hence 4, 3, 2, 1.
  const program_result r = run({"CON:", "out.pdf"}, pdf);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pdf_page_texts(path("out.pdf")),
            (std::vector<std::string>{"page 4", "page 3", "page 2", "page 1"}));
}

TEST_F(pdf_documents, options_for_texts_are_refused_with_nothing_written) {
  put("in.pdf", make_pdf({.pages = 3}));
  put("out.pdf", "an older output");
  for (const char* option : {"/D", "/L=0", "/L=abc", "/l=60"}) {
    // The folder is kept between rounds, so a file written by any of the eight runs would still be
    // there to fail the checks after it.
    for (const bool two_sided : {false, true}) {
      SCOPED_TRACE(std::string(option) + (two_sided ? " /B" : ""));
      std::vector<std::string> words{"in.pdf", "out.pdf", option};
      if (two_sided) words.push_back("/B");
      const program_result r = run(words);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // The message repeats the option as it was typed, so /l=60 must come back in lower case.
      EXPECT_NE(r.err.find(std::string("quireset: ") + option + ": in.pdf is a PDF"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(get("out.pdf"), "an older output");
      EXPECT_FALSE(exists("out.A.pdf"));
      EXPECT_FALSE(exists("out.B.pdf"));
    }
  }
}

// The name becomes the input's file name. What is said follows that file name directly, so it
// starts with its own space or colon.
struct bad_pdf {
  const char* name;
  std::string bytes;
  const char* said;  // on standard error, after the file's name
};

// Changes the first occurrence only. The text looked for must be there: otherwise find gives npos
// and replace throws std::out_of_range.
std::string replaced(std::string bytes, const std::string& from, const std::string& to) {
  bytes.replace(bytes.find(from), from.size(), to);
  return bytes;
}

std::vector<bad_pdf> bad_pdfs() {
  const std::string good = make_pdf({.pages = 3});
  return {
      {"damaged", "%PDF-1.4\nthis is no document\n", " cannot be read as a PDF: "},
      {"cut_short", good.substr(0, good.size() * 6 / 10), " cannot be read as a PDF: "},
      {"no_pages", make_pdf({.pages = 0}), " is a PDF without a page"},
      {"pages_missing", make_pdf({.pages = 2, .count_extra = 1}),
       " cannot be read whole: 2 of its 3 pages were found"},
      {"page_not_there", replaced(good, "/Kids [5 0 R", "/Kids [77 0 R"),
       ": page 1 cannot be read: it is not in the file"},
      {"page_no_page", replaced(good, "/Kids [5 0 R", "/Kids [6 0 R"),
       ": page 1 cannot be read: it is no page but a stream"},
      // In the file, but not readable: the library's words, not "not in
      // the file".
      {"page_unparsable",
       replaced(good, "/Contents 6 0 R", "/Contents 6 0 R /X " + std::string(600, '[')),
       ": page 1 cannot be read: ignoring excessively deeply nested data structure"},
      {"count_not_a_number", replaced(good, "/Count 3", "/Count (3)"),
       " cannot be read as a PDF: the /Count of its page tree is not a number but a string"},
      // The library walks the tree by recursion: refused before it does.
      {"tree_too_deep", make_pdf({.pages = 2, .tree_depth = 20000}),
       " cannot be read as a PDF: its page tree is more than 1000 levels deep"},
  };
}

TEST_F(pdf_documents, a_bad_pdf_is_refused_and_an_older_output_stays_as_it_was) {
  std::vector<bad_pdf> cases = bad_pdfs();
  put("good.pdf", make_pdf({.pages = 3}));
  // command_output hands back what was printed and not the exit status, so the echo after && is
  // what shows that qpdf succeeded.
  if (command_output("qpdf --encrypt secret owner 256 -- " + path("good.pdf") + " " +
                     path("locked.pdf") + " && echo made") == "made\n") {
    cases.push_back({"locked", get("locked.pdf"), " needs a password"});
  } else {
    // Records a failure without leaving the test, so the other bad documents are still tried.
    ADD_FAILURE() << "qpdf could not make an encrypted file";
  }
  for (const bad_pdf& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = std::string(c.name) + ".pdf";
    put(input, c.bytes);
    // Written anew for each case, so that what one case did to it cannot hide what the next one
    // does.
    put("out.pdf", "an older output");
    const program_result single = run({input, "out.pdf"});
    EXPECT_EQ(single.status, 1);
    // The input's failure on standard output, as for a text; why, on
    // standard error.
    EXPECT_EQ(single.out, "\n\n - User input file cannot be read - \n" + input + "\n");
    EXPECT_NE(single.err.find("quireset: " + input + c.said), std::string::npos) << single.err;
    EXPECT_EQ(get("out.pdf"), "an older output");
    const program_result pair = run({input, "out.pdf", "/B"});
    EXPECT_EQ(pair.status, 1);
    EXPECT_FALSE(exists("out.A.pdf"));
    EXPECT_FALSE(exists("out.B.pdf"));
  }
}

TEST_F(pdf_documents, a_repaired_pdf_is_said_so_and_goes_through_whole) {
  const std::string good = make_pdf({.pages = 3});
  // The 9 lands in front of the digits of the table's offset: 900 would become 9900, past the end
  // of the file. The pages themselves are untouched, which is why all three can still come
  // through.
  put("in.pdf", replaced(good, "startxref\n", "startxref\n9"));
  const program_result r = run({"in.pdf", "out.pdf", "/C"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("quireset: in.pdf is damaged and was repaired to be read"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(pdf_page_texts(path("out.pdf")),
            (std::vector<std::string>{"page 1", "page 2", "page 3"}));
}

// Documents that crashed the run or the library under it: each ends with
// status 0 and whole outputs, one side or two.
TEST_F(pdf_documents, hostile_documents_end_with_a_status_and_never_a_signal) {
  struct hostile {
    const char* name;
    std::string bytes;
    int pages;
  };
  const std::vector<hostile> cases = {
      // Copied into a new document, its pages crashed the library.
      {"damaged_form", damaged_form_pdf(), 3},
      // A stream length whose sum with its offset does not fit in 64 bits.
      {"huge_length", make_pdf({.pages = 3, .first_length = "9223372036854775807"}), 3},
      // A stream whose filter does not fit its data: the writer writes it as
      // stored, and says so; the document is damaged, and was read as it is.
      {"undecodable_stream", make_pdf({.pages = 3, .first_dictionary = " /Filter /ASCIIHexDecode"}),
       3},
      // As deep as a page tree may be.
      {"deepest_tree", make_pdf({.pages = 2, .tree_depth = 1000}), 2},
  };
  for (const hostile& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = std::string(c.name) + ".pdf";
    put(input, c.bytes);
    const program_result single = run({input, "out.pdf"});
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(pages_of(path("out.pdf")), c.pages);
    const program_result pair = run({input, "out.pdf", "/B"});
    ASSERT_EQ(pair.status, 0) << pair.err;
    EXPECT_EQ(pages_of(path("out.A.pdf")) + pages_of(path("out.B.pdf")), c.pages);
  }
  // What a whole page shows comes through.
  EXPECT_EQ(pdf_page_texts(path("out.A.pdf")), std::vector<std::string>{"page 2"});
}

// The fuzz target starts from the damaged form, one side and two, as the
// maker writes it.
TEST_F(pdf_documents, the_fuzz_seeds_hold_the_damaged_form_as_the_maker_writes_it) {
  for (const auto& [file, options] :
       {std::pair{"damaged_form", 0}, {"damaged_form_two_sided", 2}}) {
    std::ifstream seed(std::string(QUIRESET_SOURCE_DIR) + "/fuzz/corpus/pdf/" + file,
                       std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(seed), {}};
    EXPECT_EQ(bytes, pdf_fuzz_seed(damaged_form_pdf(), static_cast<uint8_t>(options))) << file;
  }
}

// What the document holds besides its pages, in every output: each page
// keeps its bookmark, its named destination and its label, at its new
// place; what names a page an output lacks is left out of that output; the
// rest (layers, attachments, information, language, viewer preferences)
// is in each.
TEST_F(pdf_documents, what_the_document_holds_follows_its_pages_into_each_output) {
  put("in.pdf", make_pdf({.pages = 5, .catalog = true}));
  ASSERT_EQ(run({"in.pdf", "r.pdf"}).status, 0);
  const program_result pair = run({"in.pdf", "o.pdf", "/B"});
  ASSERT_EQ(pair.status, 0) << pair.err;
  struct output {
    const char* file;
    std::vector<int> pages;  // the source page at each place
    std::string labels;      // as qpdf gives them, a page a line
  };
  const std::vector<output> outputs = {
      {"r.pdf", {5, 4, 3, 2, 1}, "3 2 1 ii i"},
      {"o.A.pdf", {2, 4}, "ii 2"},
      {"o.B.pdf", {5, 3, 1}, "3 1 i"},
  };
  for (const output& o : outputs) {
    SCOPED_TRACE(o.file);
    const std::string file = path(o.file);
    std::vector<std::string> texts;
    std::string dests;
    std::string bookmarks;
    for (size_t at = 0; at < o.pages.size(); ++at) {
      texts.push_back("page " + std::to_string(o.pages[at]));
      dests += std::to_string(at + 1) + " p" + std::to_string(o.pages[at]) + "\n";
    }
    std::vector<int> sorted = o.pages;
    std::sort(sorted.begin(), sorted.end());
    for (const int page : sorted) {
      const size_t at = std::find(o.pages.begin(), o.pages.end(), page) - o.pages.begin();
      bookmarks += "page " + std::to_string(page) + " " + std::to_string(at + 1) + "\n";
    }
    // The layer that is off stays off: its text is not shown.
    EXPECT_EQ(pdf_page_texts(file), texts);
    // Named destinations: their page's new place, a page a line ("p5"
    // on page 1 of side B also takes page 1's link to its page).
    EXPECT_EQ(command_output("pdfinfo -dests " + file +
                             " | awk 'NR > 1 { gsub(/\"/, \"\", $NF); print $1, $NF }' | sort"),
              sorted_lines(dests));
    EXPECT_EQ(command_output("qpdf --json=2 --json-key=outlines " + file +
                             " | python3 -c 'import json, sys\n"
                             "for o in json.load(sys.stdin)[\"outlines\"]: "
                             "print(o[\"title\"], o[\"destpageposfrom1\"])'"),
              bookmarks);
    EXPECT_EQ(page_labels(file), o.labels);
    EXPECT_EQ(command_output("pdfdetach -list " + file), "1 embedded files\n1: notes.txt\n");
    EXPECT_NE(command_output("pdfinfo " + file).find(pdf_title), std::string::npos);
    const std::string plain = command_output("qpdf --qdf --object-streams=disable " + file + " -");
    for (const char* kept : {"/OCProperties", "/Lang (en-GB)", "/DisplayDocTitle true"})
      EXPECT_NE(plain.find(kept), std::string::npos) << kept;
  }
  // A booklet's faces are no pages of the document, so its labels stay
  // behind; the rest of what the document holds goes with them.
  ASSERT_EQ(run({"in.pdf", "q.pdf", "/Q"}).status, 0);
  const std::string booklet = path("q.pdf");
  EXPECT_EQ(command_output("pdfdetach -list " + booklet), "1 embedded files\n1: notes.txt\n");
  EXPECT_NE(command_output("pdfinfo " + booklet).find(pdf_title), std::string::npos);
  const std::string plain = command_output("qpdf --qdf --object-streams=disable " + booklet + " -");
  for (const char* kept : {"/OCProperties", "/Lang (en-GB)", "/DisplayDocTitle true"})
    EXPECT_NE(plain.find(kept), std::string::npos) << kept;
}

// One field with a widget on every page: each output holds the one field
// once, with the widgets of its own pages, so that its size goes with its
// pages.
TEST_F(pdf_documents, one_field_on_every_page_stays_one_field_in_each_output) {
  const int n = 200;
  put("in.pdf", make_pdf({.pages = n, .field_on_every_page = true}));
  ASSERT_EQ(run({"in.pdf", "r.pdf"}).status, 0);
  ASSERT_EQ(run({"in.pdf", "o.pdf", "/B"}).status, 0);
  for (const auto& [file, widgets] :
       {std::pair{"r.pdf", n}, {"o.A.pdf", n / 2}, {"o.B.pdf", n / 2}}) {
    SCOPED_TRACE(file);
    const std::string plain =
        command_output("qpdf --qdf --object-streams=disable " + path(file) + " -");
    EXPECT_EQ(occurrences(plain, "/FT /Tx"), 1u);
    EXPECT_EQ(occurrences(plain, "/Subtype /Widget"), static_cast<size_t>(widgets));
    EXPECT_EQ(occurrences(plain, field_value), 1u);
    EXPECT_LT(get(file).size(), get("in.pdf").size() * 2);
  }
}

// A document with an owner password alone is read without one, and its
// outputs keep its encryption: what its owner forbade stays forbidden.
TEST_F(pdf_documents, an_owners_restrictions_hold_in_every_output) {
  put("plain.pdf", make_pdf({.pages = 3}));
  ASSERT_EQ(command_output("qpdf --encrypt '' owner 256 --print=none --modify=none -- " +
                           path("plain.pdf") + " " + path("in.pdf") + " && echo made"),
            "made\n");
  for (const bool two_sided : {false, true}) {
    std::vector<std::string> words{"in.pdf", "out.pdf"};
    if (two_sided) words.push_back("/B");
    const program_result r = run(words);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("quireset: in.pdf is encrypted, and was read without a password"),
              std::string::npos)
        << r.err;
    for (const char* file : two_sided ? std::vector<const char*>{"out.A.pdf", "out.B.pdf"}
                                      : std::vector<const char*>{"out.pdf"}) {
      const std::string shown = command_output("qpdf --show-encryption " + path(file));
      EXPECT_NE(shown.find("R = 6"), std::string::npos) << file << shown;
      EXPECT_NE(shown.find("print high resolution: not allowed"), std::string::npos) << shown;
      EXPECT_NE(shown.find("modify other: not allowed"), std::string::npos) << shown;
    }
  }
  EXPECT_EQ(pdf_page_texts(path("out.B.pdf")), (std::vector<std::string>{"page 3", "page 1"}));
}

}  // namespace
}  // namespace quireset::testing
