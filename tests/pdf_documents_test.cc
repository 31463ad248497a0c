// PDF inputs through the built binary: the pages of every output read back
// against the text route's pages for a text of as many pages, the notes
// against its notes; bad documents and options that mean nothing for a PDF
// refused with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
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

// The replacements rely on make_pdf's numbering: page n is object 5 + 2 * (n - 1) and its content
// the next one. Three pages end at object 10, so 77 does not exist, and object 6 is page 1's
// content stream. With count_extra 1 the page tree holds 2 pages and claims 3.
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

}  // namespace
}  // namespace quireset::testing
