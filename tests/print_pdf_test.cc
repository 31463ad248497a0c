// PDFs through the private print server: single-sided, guided two-sided, a
// one-page PDF, booklets with and without a duplexer, and a queue that
// cannot take a PDF.
#include "print_server_fixture.h"

namespace print_server_testing {
namespace {

TEST_F(pdf_printing, single_sided_the_printer_gets_the_pdf_of_the_files_order) {
  start_server();
  add_queue("keep", printed_pdf);
  put("in.pdf", quireset::testing::make_pdf({.pages = 4}));
  for (const char* type : {"/N", "/C"}) {
    SCOPED_TRACE(type);
    const outcome reference = quireset({"in.pdf", "ref.pdf", type});
    ASSERT_EQ(reference.status, 0);
    const outcome r = quireset({"in.pdf", "PRN:", type}, {"LPDEST=keep"});
    ASSERT_EQ(r.status, 0) << errors();
    EXPECT_EQ(r.out, reference.out);
    const job_info last = newest(jobs("keep"));
    EXPECT_EQ(ended_state(last.id), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(last.format, "application/pdf");
    EXPECT_EQ(last.title, "in.pdf");
    EXPECT_EQ(printed("keep"), pages_of("ref.pdf"));
  }
}

TEST_F(pdf_printing, guided_two_sided_prints_each_side_as_its_file_holds_it) {
  start_server();
  add_queue("keep", printed_pdf);
  for (const int pages : {5, 4}) {
    for (const char* type : {"/N", "/C"}) {
      SCOPED_TRACE(std::to_string(pages) + " pages " + type);
      put("in.pdf", quireset::testing::make_pdf({.pages = pages}));
      const outcome reference = quireset({"in.pdf", "ref.pdf", "/B", type});
      ASSERT_EQ(reference.status, 0);
      const auto run = quireset_on_terminal({"in.pdf", "PRN:", "/B", type}, {"LPDEST=keep"});
      ASSERT_TRUE(run->started());
      ASSERT_TRUE(run->wait_for("Press Enter to print side B")) << run->shown();
      const auto [a, b] = side_jobs(run->shown());
      ASSERT_GT(b, a) << run->shown();
      EXPECT_EQ(ended_state(a), IPP_JSTATE_COMPLETED);
      EXPECT_EQ(job(a).format, "application/pdf");
      EXPECT_EQ(job(b).state, IPP_JSTATE_HELD);
      // Side A's job differs from its file by the blank page it prints
      // last for side B's last page, where the notes would have the user
      // add a blank sheet.
      std::vector<std::string> a_pages = pages_of("ref.A.pdf");
      if (pages % 2 == 1 && std::string(type) == "/N") a_pages.push_back("");
      EXPECT_EQ(printed("keep"), a_pages);
      const bool blank_last = a_pages.size() > pages_of("ref.A.pdf").size();
      EXPECT_EQ(run->shown().find("leave it on top") != std::string::npos, blank_last)
          << run->shown();
      run->type("\r");
      EXPECT_EQ(run->finish(), 0) << run->shown();
      EXPECT_EQ(run->out(), reference.out);
      EXPECT_EQ(ended_state(b), IPP_JSTATE_COMPLETED);
      EXPECT_EQ(printed("keep"), pages_of("ref.B.pdf"));
    }
  }
}

TEST_F(pdf_printing, a_pdf_of_one_page_two_sided_is_one_job_and_no_question) {
  start_server();
  add_queue("keep", printed_pdf);
  put("in.pdf", quireset::testing::make_pdf({.pages = 1}));
  const size_t before = jobs("keep").size();
  const outcome r = quireset({"in.pdf", "PRN:", "/B", "/C"}, {"LPDEST=keep"});
  ASSERT_EQ(r.status, 0) << errors();
  EXPECT_NE(r.out.find("cannot back side print a single page"), std::string::npos);
  const std::vector<job_info> all = jobs("keep");
  ASSERT_EQ(all.size(), before + 1);
  EXPECT_EQ(errors(), "quireset: its one page went to printer keep alone, as job " +
                          std::to_string(newest(all).id) + ".\n");
  EXPECT_EQ(ended_state(newest(all).id), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(printed("keep"), std::vector<std::string>{"page 1"});
}

// A booklet on a printer that prints both sides: one job, flipped on the
// short edge and in the server's own order; the faces as the file of the
// same words holds them, each laid across the paper, its left edge first.
TEST_F(pdf_printing, a_booklet_on_a_duplex_printer_is_one_job_flipped_on_the_short_edge) {
  start_server();
  add_queue("duplex", printed_pdf, duplex_ppd_lines);
  put("in.pdf", quireset::testing::make_marked_pdf(std::vector<quireset::testing::marked_page>(7)));
  const outcome reference = quireset({"in.pdf", "ref.pdf", "/Q"});
  ASSERT_EQ(reference.status, 0);
  const outcome r = quireset({"in.pdf", "PRN:", "/Q"}, {"LPDEST=duplex"});
  ASSERT_EQ(r.status, 0) << errors();
  EXPECT_EQ(r.out, reference.out);
  EXPECT_NE(errors().find("one job printed on both sides, flipped on the short edge"),
            std::string::npos)
      << errors();
  const std::vector<job_info> all = ended_jobs("duplex", 1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(job_attribute(all[0].id, "sides"), "two-sided-short-edge");
  EXPECT_EQ(job_attribute(all[0].id, "outputorder"), "");
  const auto faces = quireset::testing::read_faces(device_file("duplex").string(), true);
  const auto want = quireset::testing::read_faces((dir_ / "work/ref.pdf").string());
  ASSERT_EQ(faces.size(), 4u);
  ASSERT_EQ(want.size(), faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    EXPECT_EQ(face_text(faces[i]), face_text(want[i])) << "face " << i + 1;
  }
}

// Without a duplexer the booklet is the two passes: side A printed, side B
// held until the pile is back with the same edge first; both read back as
// printed, the pile put back and folded reads 1 to 7.
TEST_F(pdf_printing, a_booklet_without_a_duplexer_is_guided_through_both_passes) {
  namespace t = quireset::testing;
  start_server();
  add_queue("keep", printed_pdf);
  put("in.pdf", t::make_marked_pdf(std::vector<t::marked_page>(7)));
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "/Q /B" : "/Q");
    std::vector<std::string> words{"in.pdf", "PRN:", "/Q", "/N"};
    if (named) words.push_back("/B");
    const auto run = quireset_on_terminal(words, {"LPDEST=keep"});
    ASSERT_TRUE(run->started());
    ASSERT_TRUE(run->wait_for("Enter to print side B")) << run->shown();
    EXPECT_EQ(run->shown().find("prints both sides flipped on the short edge") != std::string::npos,
              !named)
        << run->shown();
    EXPECT_NE(unbroken(run->shown()).find("the edge at their left, as they read upright"),
              std::string::npos)
        << run->shown();
    EXPECT_NE(run->shown().find("fold the whole pile in half"), std::string::npos) << run->shown();
    const auto [a, b] = side_jobs(run->shown());
    ASSERT_GT(b, a) << run->shown();
    EXPECT_EQ(ended_state(a), IPP_JSTATE_COMPLETED);
    const std::vector<t::face> side_a = t::read_faces(device_file("keep").string(), true);
    run->type("\r");
    EXPECT_EQ(run->finish(), 0) << run->shown();
    EXPECT_EQ(ended_state(b), IPP_JSTATE_COMPLETED);
    const std::vector<t::face> side_b = t::read_faces(device_file("keep").string(), true);
    // Seven pages, two sheets: inner faces on side A, outer ones on B.
    ASSERT_EQ(side_a.size(), 2u);
    ASSERT_EQ(side_b.size(), 2u);
    std::vector<t::sheet> pile;
    ASSERT_TRUE(t::two_passes(side_a, side_b, run->out(), {false, false}, pile));
    const std::vector<t::half> read = t::read_folded(t::turned_round_if_needed(pile), 0);
    EXPECT_TRUE(t::reads_in_order(read, 7)) << t::pages_text(read);
  }
}

TEST_F(pdf_printing, a_queue_that_cannot_take_a_pdf_refuses_it_and_nothing_is_held) {
  start_server();
  add_queue("textonly", pass_through);
  put("in.pdf", quireset::testing::make_pdf({.pages = 3}));
  for (const bool two_sided : {false, true}) {
    SCOPED_TRACE(two_sided ? "two-sided" : "single-sided");
    std::vector<std::string> words = {"in.pdf", "PRN:"};
    if (two_sided) words.push_back("/B");
    const outcome r = quireset(words, {"LPDEST=textonly"});
    EXPECT_EQ(r.status, 1);
    const std::string said = r.out + errors();
    EXPECT_NE(said.find("application/pdf"), std::string::npos) << said;
    for (const job_info& j : jobs("textonly")) {
      EXPECT_NE(j.state, IPP_JSTATE_HELD) << "job " << j.id;
      EXPECT_NE(j.state, IPP_JSTATE_PENDING) << "job " << j.id;
    }
  }
}

}  // namespace
}  // namespace print_server_testing
