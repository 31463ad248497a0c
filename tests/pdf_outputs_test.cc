// Where a PDF run finds its document and where it may put one, through the
// built binary: a header behind what mail and web servers leave ahead of
// it, outputs that are terminals or one stream for a pair, the null device
// for a pair, and names too long for their field.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_maker.h"
#include "program_folder.h"

namespace quireset::testing {
namespace {

const std::vector<std::string> three_pages{"page 1", "page 2", "page 3"};

std::string page_count_line(int n) {
  return "\n ... number of pages to process = " + std::to_string(n) + "\n";
}

class pdf_outputs : public program_folder {
 protected:
  // Every file of the folder but the input.
  std::vector<std::string> made_besides(const std::string& input) const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files()) {
      if (name != input) names.push_back(name);
    }
    return names;
  }
};

struct lead_case {
  const char* label;
  std::string ahead;  // the bytes before the document
};

void PrintTo(const lead_case& c, std::ostream* os) {
  *os << c.label;
}

class pdf_behind_a_lead : public pdf_outputs, public ::testing::WithParamInterface<lead_case> {};

TEST_P(pdf_behind_a_lead, is_read_as_a_pdf) {
  put("in.pdf", GetParam().ahead + make_pdf({.pages = 3}));
  const program_result r = run({"in.pdf", "out.pdf", "/C"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, page_count_line(3));
  EXPECT_EQ(pdf_page_texts(path("out.pdf")), three_pages);
  EXPECT_EQ(get("out.pdf").compare(0, 5, "%PDF-"), 0);
  EXPECT_NE(r.err.find("quireset: in.pdf has " + std::to_string(GetParam().ahead.size()) +
                       " bytes ahead of its PDF header"),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    leads, pdf_behind_a_lead,
    ::testing::Values(lead_case{"a_line_feed", "\n"}, lead_case{"blank_lines", "\r\n  \r\n\t\n"},
                      lead_case{"a_byte_order_mark", "\xef\xbb\xbf"},
                      lead_case{"a_mail_header_line", "Content-Type: application/pdf\r\n"},
                      // A text would end at the NUL: the line is passed over whole.
                      lead_case{"a_line_with_a_nul", std::string("\x00\x01junk\x7f", 7) + "\n"},
                      lead_case{"a_mark_and_a_line", "\xef\xbb\xbf<html>\n\n"},
                      lead_case{"up_to_the_last_place", std::string(1019, '\n')}),
    [](const ::testing::TestParamInfo<lead_case>& info) { return std::string(info.param.label); });

struct text_case {
  const char* label;
  std::string text;
};

void PrintTo(const text_case& c, std::ostream* os) {
  *os << c.label;
}

class texts_that_mention_a_pdf : public pdf_outputs,
                                 public ::testing::WithParamInterface<text_case> {};

// Whatever "%PDF-" they hold, they are texts: their pages as the text route
// writes them, with no word about a PDF.
TEST_P(texts_that_mention_a_pdf, stay_texts) {
  const std::string& text = GetParam().text;
  put("in.txt", text);
  const program_result r = run({"in.txt", "out.txt", "/C"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, page_count_line(1));
  EXPECT_EQ(get("out.txt"), text + "\x1a");
  EXPECT_EQ(r.err.find("PDF"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    texts, texts_that_mention_a_pdf,
    ::testing::Values(text_case{"inside_its_first_line",
                                "The header is %PDF-1.7, then a line end\n"},
                      text_case{"after_two_lines", "Subject: a PDF\nFrom: someone\n%PDF-1.4\n"},
                      text_case{"past_the_first_kilobyte", std::string(1020, '\n') + "%PDF-1.4\n"},
                      // The header stands where a PDF's would, and the library finds no
                      // document behind it.
                      text_case{"with_no_document_behind_it",
                                "Notes on files\n%PDF-1.4 begins every PDF; then come objects\n"}),
    [](const ::testing::TestParamInfo<text_case>& info) { return std::string(info.param.label); });

TEST_F(pdf_outputs, a_header_behind_a_line_read_from_standard_input_too) {
  const program_result r = run({"CON:", "out.pdf", "/C"}, "\r\n" + make_pdf({.pages = 3}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, page_count_line(3));
  EXPECT_EQ(get("out.pdf").compare(0, 5, "%PDF-"), 0);
  EXPECT_EQ(pdf_page_texts(path("out.pdf")), three_pages);
}

// A pseudo-terminal's far side: what the program writes to the name is
// read here.
class terminal_end {
 public:
  terminal_end() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      name_ = ::ptsname(master_);
    }
  }
  ~terminal_end() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& name() const { return name_; }
  // What has reached the terminal so far.
  std::string shown() const {
    std::string bytes;
    pollfd p{master_, POLLIN, 0};
    char buffer[4096];
    while (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN) != 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  std::string name_;
};

TEST_F(pdf_outputs, a_terminal_named_as_the_output_is_refused_as_the_console_on_one_is) {
  const terminal_end terminal;
  ASSERT_FALSE(terminal.name().empty());
  put("in.pdf", make_pdf({.pages = 2}));
  const program_result r = run({"in.pdf", terminal.name()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("quireset: in.pdf is a PDF: its bytes are not shown on a terminal, and " +
                       terminal.name() + " is one"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(terminal.shown(), "");
  // A text still goes there, as to any device.
  put("in.txt", "to the screen");
  const program_result text = run({"in.txt", terminal.name()});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(terminal.shown().find("to the screen"), std::string::npos);
}

TEST_F(pdf_outputs, the_null_device_takes_both_sides_and_makes_no_file) {
  for (const int pages : {1, 2, 5}) {
    put("in.pdf", make_pdf({.pages = pages}));
    for (const char* output : {"NUL:", "nul:", "NULL:"}) {
      for (const char* type : {"/N", "/C"}) {
        SCOPED_TRACE(std::string(output) + " " + type + " " + std::to_string(pages));
        const program_result to_files = run({"in.pdf", "out.pdf", "/B", type});
        ASSERT_EQ(to_files.status, 0) << to_files.err;
        std::filesystem::remove(path("out.A.pdf"));
        std::filesystem::remove(path("out.B.pdf"));
        const program_result r = run({"in.pdf", output, "/B", type});
        EXPECT_EQ(r.status, 0) << r.err;
        // The count, the warning and the notes of the same run to files.
        EXPECT_EQ(r.out, to_files.out);
        EXPECT_EQ(made_besides("in.pdf"), std::vector<std::string>{});
      }
    }
  }
}

TEST_F(pdf_outputs, a_pair_to_one_stream_is_refused_with_nothing_made) {
  put("in.pdf", make_pdf({.pages = 3}));
  for (const char* output : {"CON:", "con:", "AUX:", "COM1:"}) {
    SCOPED_TRACE(output);
    const program_result r = run({"in.pdf", output, "/B"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(std::string("quireset: ") + output +
                         " /B: in.pdf is a PDF, whose two sides are two documents, and one "
                         "stream cannot hold both"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(made_besides("in.pdf"), std::vector<std::string>{});
  }
  // A text keeps the names its pair has always had.
  put("in.txt", "one\ftwo");
  const program_result text = run({"in.txt", "CON:", "/B"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(exists("CON:.A"));
  EXPECT_TRUE(exists("CON:.B"));
}

struct long_name_case {
  const char* label;
  std::string input;  // made in the folder when it is a name of it
  std::vector<std::string> words;
  size_t length;  // the length standard error gives
};

void PrintTo(const long_name_case& c, std::ostream* os) {
  *os << c.label;
}

class names_too_long : public pdf_outputs, public ::testing::WithParamInterface<long_name_case> {};

TEST_P(names_too_long, say_how_long_and_the_limit) {
  const long_name_case& c = GetParam();
  put("in.pdf", make_pdf({.pages = 3}));
  put("in.txt", "one\ftwo\fthree");
  const program_result r = run(c.words);
  EXPECT_EQ(r.status, 1);
  const std::string message = "\n - Filespec is too long - \n";
  ASSERT_GE(r.out.size(), message.size());
  EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
  const std::string said =
      " is " + std::to_string(c.length) + " bytes long, and a name may have up to 254\n";
  EXPECT_NE(r.err.find("quireset: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  const std::vector<std::string> left = made_besides("in.pdf");
  EXPECT_EQ(left, std::vector<std::string>{"in.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    names, names_too_long,
    ::testing::Values(
        long_name_case{"input", "", {std::string(300, 'i'), "out"}, 300},
        long_name_case{"output", "", {"in.txt", std::string(255, 'o')}, 255},
        // 249 bytes to the full stop: the field holds "....pdf", the pair's
        // names with .A.pdf would take 255.
        long_name_case{"pdf_pair", "", {"in.pdf", std::string(249, 'p') + ".pdf", "/B"}, 255},
        long_name_case{"text_pair", "", {"in.txt", std::string(253, 't'), "/B"}, 255}),
    [](const ::testing::TestParamInfo<long_name_case>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace quireset::testing
