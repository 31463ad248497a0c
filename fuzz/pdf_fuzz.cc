// Whole runs of a PDF on the in-memory host, the PDF module linked in.
//
// The first byte says what the document is and how it is put in order: its
// low bit picks between the bytes that follow, written after "%PDF-", and
// a document the tests' own maker makes (the next byte: its page count in
// the low three bits, plus one, and a form field on page 2 when bit 3 is
// set) with the bytes after that as edits: each three a position (two
// bytes) and the byte to put there, and a last single byte, if any, where
// the document is cut (its fraction of 255); the five bytes "%PDF-" stay
// as they are. Bits 1 to 3 of the first byte
// ask for /B, /C and /F, bit 4 for a booklet, bits 5 and 6 its quires:
// /Q, /Q=1, /Q=2 or /Q=3.
//
// Either the run refuses the document (status 1, on standard error why,
// and nothing written: the outputs there before hold what they held), or it
// succeeds and every output is a document that reads again with as many
// pages as the order gives for the page count it printed (a booklet: its
// faces, two to a sheet). A refusal that
// comes while the pages are written is the one exception the run allows,
// and it says so.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/memory_host.h"
#include "output/booklet_plan.h"
#include "pdf/pdf_library.h"
#include "pdf_maker.h"
#include "pdf_pages.h"
#include "run_fixture.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

constexpr char older[] = "an older output";

std::string document_of(const uint8_t* data, size_t size) {
  if ((data[0] & 1) == 0)
    return "%PDF-" + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  if (size < 2) return quireset::testing::make_pdf({.pages = 1});
  std::string pdf = quireset::testing::make_pdf(
      {.pages = (data[1] & 7) + 1, .field_page = (data[1] & 8) != 0 ? 2 : 0});
  size_t at = 2;
  for (; at + 3 <= size; at += 3) {
    // Past "%PDF-": the run of a text is another target's.
    const size_t position =
        5 + (static_cast<size_t>(data[at]) << 8 | data[at + 1]) % (pdf.size() - 5);
    pdf[position] = static_cast<char>(data[at + 2]);
  }
  if (at < size) pdf.resize(5 + (pdf.size() - 5) * data[at] / 255);
  return pdf;
}

long printed_count(const std::string& console) {
  static constexpr char lead[] = "number of pages to process = ";
  const size_t at = console.find(lead);
  if (at == std::string::npos) return -1;
  return std::atol(console.c_str() + at + sizeof lead - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 20000) return 0;
  quireset::use_linked_pdf_module(&quireset_pdf_interface);
  const bool two_sided = (data[0] & 2) != 0;
  const bool collating = (data[0] & 4) != 0;
  const bool feeder = (data[0] & 8) != 0;
  std::vector<std::string> words{"in.pdf", "out.pdf"};
  if (two_sided) words.push_back("/B");
  if (collating) words.push_back("/C");
  if (feeder) words.push_back("/F");
  const bool booklet = (data[0] & 16) != 0;
  const int quire = (data[0] >> 5) & 3;
  if (booklet) words.push_back(quire == 0 ? "/Q" : "/Q=" + std::to_string(quire));
  const std::vector<std::string> outputs = two_sided
                                               ? std::vector<std::string>{"out.A.pdf", "out.B.pdf"}
                                               : std::vector<std::string>{"out.pdf"};

  quireset::memory_host h;
  h.put("in.pdf", document_of(data, size));
  for (const std::string& o : outputs)
    h.put(o, older);
  const quireset::testing::run_result r = quireset::testing::run_job(h, words);
  require(r.status == 0 || r.status == 1);
  if (r.status == 1) {
    require(h.error_text.find("quireset: ") != std::string::npos);
    if (h.error_text.find("could not be written") != std::string::npos) return 0;
    for (const std::string& o : outputs)
      require(h.get(o) == older);
    return 0;
  }
  const long pages = printed_count(r.console);
  require(pages >= 1);
  // A booklet's entries are its faces.
  const long n = booklet ? quireset::booklet_faces(pages, quire) : pages;
  if (!two_sided) {
    require(quireset::testing::module_page_count(h.get("out.pdf")) == n);
    return 0;
  }
  // Side B takes the odd pages, side A the even ones and, for a collating
  // printer without a sheet feeder and an odd count, a blank sheet first.
  const long blank = (n % 2 == 1 && collating && !feeder) ? 1 : 0;
  const long on_a = n / 2 + blank;
  require(quireset::testing::module_page_count(h.get("out.B.pdf")) == (n + 1) / 2);
  if (on_a == 0) {
    require(!h.exists("out.A.pdf"));
  } else {
    require(quireset::testing::module_page_count(h.get("out.A.pdf")) == on_a);
  }
  return 0;
}
