// The pages of a PDF read again by the PDF module itself, for tests and
// fuzz targets that link it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/pdf_library.h"

namespace quireset::testing {

// The pages of a PDF (one a run wrote, say), read again by the PDF module;
// -1 when it does not read.
inline long module_page_count(const std::string& bytes) {
  char why[256];
  const quireset_pdf_api* api = load_pdf_module(why, sizeof why);
  if (api == nullptr) return -1;
  const quireset_pdf_source source{const_cast<std::string*>(&bytes), bytes.size(),
                                   [](void* p, uint64_t offset, uint8_t* buffer, size_t n) {
                                     const std::string& b = *static_cast<const std::string*>(p);
                                     if (offset + n > b.size()) return -1;
                                     b.copy(reinterpret_cast<char*>(buffer), n, offset);
                                     return 0;
                                   }};
  quireset_pdf_report report{};
  quireset_pdf_document* d = api->open(&source, &report);
  if (d == nullptr) return -1;
  const long n = api->page_count(d);
  api->close(d);
  return n;
}

}  // namespace quireset::testing
