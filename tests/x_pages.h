// Long texts of plain pages, for runs that take a while.
#pragma once

#include <cstddef>
#include <string>

namespace quireset::testing {

// As many pages as asked of page_bytes bytes each: lines of 80 x's, each
// ended by a line feed, and a form feed after every page.
inline std::string x_pages(size_t page_bytes, int pages) {
  std::string page(page_bytes, 'x');
  for (size_t i = 80; i < page.size(); i += 81)
    page[i] = '\n';
  std::string text;
  for (int i = 0; i < pages; ++i)
    text += page + "\f";
  return text;
}

}  // namespace quireset::testing
