#include "pages/page_scanner.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "host/device_names.h"
#include "pages/text_hints.h"
#include "run/control_bytes.h"
#include "run/hint.h"
#include "run/messages.h"
#include "run/progress.h"
#include "run/run_end.h"

namespace quireset {

namespace {

// A booklet lays out the pages of a PDF. A text printed as it is would
// spend the paper the user meant for a booklet, so it is refused, with the
// way to make a PDF of it that the print system brings (no server needed;
// /usr/sbin is not on every user's PATH).
[[noreturn]] void refuse_text_booklet(run_state& s) {
  hint(s,
       "%s: booklets are made of PDFs, and %s is a text: nothing was written; make a PDF of "
       "it first: /usr/sbin/cupsfilter -m application/pdf %s > %s.pdf",
       s.booklet_option, s.input_name, s.input_name, s.input_name);
  fail_run(s, "", nullptr, "");
}

void end_text(run_state& s) {
  assert(s.slot_count < page_table_size);
  s.page_table[s.slot_count] = s.byte_offset;
  s.sys->close(s.input_file);
  s.input_file = 0;
}

// False when the break has filled the page table: the scan stops there,
// and the run fails over capacity.
bool page_break(run_state& s, uint64_t boundary) {
  ++s.page_count;
  assert(s.slot_count < page_table_size);
  s.page_table[s.slot_count] = boundary;
  s.lines_in_page = 0;
  ++s.slot_count;
  return s.slot_count < page_table_size;
}

// Page breaks in the bytes [0, end) of the block that starts at offset base,
// with no page length: only form feeds count.
void scan_form_feeds(run_state& s, const uint8_t* block, size_t end, uint64_t base) {
  const uint8_t* at = block;
  const uint8_t* const stop = block + end;
  while (at < stop) {
    const void* ff = std::memchr(at, form_feed, static_cast<size_t>(stop - at));
    if (ff == nullptr) break;
    at = static_cast<const uint8_t*>(ff) + 1;
    if (!page_break(s, base + static_cast<uint64_t>(at - block))) return;
  }
}

// The same with a page length: a page also ends before the first byte that
// follows its page_length-th line feed, unless that byte is a form feed,
// which then ends the page itself.
void scan_lines(run_state& s, const uint8_t* block, size_t end, uint64_t base) {
  size_t at = 0;
  size_t next_ff = 0;  // the next form feed at or after at, or end
  bool ff_known = false;
  while (at < end) {
    if (s.lines_in_page >= s.page_length) {
      if (block[at] == form_feed) {
        if (!page_break(s, base + at + 1)) return;
        ++at;
        continue;
      }
      if (!page_break(s, base + at)) return;  // this byte starts the next page
    }
    if (!ff_known || next_ff < at) {
      const void* ff = std::memchr(block + at, form_feed, end - at);
      next_ff = ff == nullptr ? end : static_cast<size_t>(static_cast<const uint8_t*>(ff) - block);
      ff_known = true;
    }
    const void* lf = std::memchr(block + at, line_feed, next_ff - at);
    if (lf != nullptr) {
      at = static_cast<size_t>(static_cast<const uint8_t*>(lf) - block) + 1;
      ++s.lines_in_page;
    } else if (next_ff < end) {
      at = next_ff + 1;
      if (!page_break(s, base + at)) return;
    } else {
      at = end;
    }
  }
}

// The name standard output goes by in this run: the output's own name when
// the output is standard output by that name, else the console's.
const char* standard_output_name(run_state& s, const file_identity& standard_output) {
  if (s.two_sided || !s.output_named || s.output_name[0] == '\0') return "CON:";
  if (device_named(s.output_name) == device_kind::console) return s.output_name;
  file_identity named{};
  if (s.sys->identify_name(s.output_name, named) && named == standard_output) return s.output_name;
  return "CON:";
}

// Standard output that is the text's own file would take every console
// message over the head of the text, and the second pass would read them
// back as pages: refused before a byte goes there, and said on standard
// error.
void refuse_input_as_standard_output(run_state& s) {
  file_identity standard_output{};
  if (!s.sys->identify_standard(standard_stream::output, standard_output) ||
      !standard_output.regular) {
    return;
  }
  file_identity input{};
  if (!identify_input(*s.sys, s.input_name, s.input_file, input) || !(input == standard_output)) {
    return;
  }
  s.sys->refuse_standard_output();
  s.sys->close(s.input_file);
  s.input_file = 0;
  fail_run(s, msg::output_is_input, standard_output_name(s, standard_output));
}

}  // namespace

long pdf_start_in(const uint8_t* bytes, size_t n, bool& guessed) {
  static constexpr char header[] = "%PDF-";
  static constexpr size_t header_size = sizeof header - 1;
  guessed = false;
  if (n >= header_size && std::memcmp(bytes, header, header_size) == 0) return 0;
  guessed = true;
  if (n > pdf_search_size) n = pdf_search_size;
  auto blank = [](uint8_t b) {
    return b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == '\f';
  };
  size_t at = 0;
  // A byte order mark: UTF-8's, or either of UTF-16's.
  if (n >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf) {
    at = 3;
  } else if (n >= 2 &&
             ((bytes[0] == 0xfe && bytes[1] == 0xff) || (bytes[0] == 0xff && bytes[1] == 0xfe))) {
    at = 2;
  }
  bool line_passed = false;
  for (;;) {
    while (at < n && blank(bytes[at]))
      ++at;
    if (n - at >= header_size && std::memcmp(bytes + at, header, header_size) == 0) {
      return static_cast<long>(at);
    }
    if (line_passed || at >= n) return -1;
    // One line of other bytes, ended by a line end.
    line_passed = true;
    while (at < n && bytes[at] != '\n' && bytes[at] != '\r')
      ++at;
    if (at >= n) return -1;
  }
}

void scan_pages(run_state& s) {
  s.input_file = open_filespec_read(*s.sys, s.input_name);
  if (s.input_file == 0) {
    // "-h", "-B": a word meant as an option, taken for the input's name.
    if (s.input_name[0] == '-') {
      hint_at_failure(s, s,
                      "%s is taken as the input file: options begin with / and follow the "
                      "input; quireset --help shows the usage",
                      s.input_name);
    }
    fail_run(s, msg::input_not_found, s.input_name);
  }
  refuse_input_as_standard_output(s);
  // What the second pass must find again: it opens the text anew by name.
  switch (s.sys->version(s.input_file, s.input_version)) {
    case version_result::known:
      s.input_versioned = 1;
      break;
    case version_result::none:
      break;
    case version_result::failed:
      fail_run(s, msg::input_unreadable, s.input_name);
  }

  s.lines_in_page = 0;
  s.page_count = 1;
  s.slot_count = 1;
  s.byte_offset = 0;
  s.page_table[0] = 0;
  progress_begin(s, s, s, progress_pass::finding_pages);

  const char* encoding = nullptr;
  text_end ended{};
  for (;;) {
    const int64_t got = s.sys->read(s.input_file, s.page_buffer, sizeof s.page_buffer);
    if (got < 0) fail_run(s, msg::input_unreadable, s.input_name);
    // A PDF is read as a whole document, not as text: the scan ends here.
    if (s.byte_offset == 0 && s.pdf_declined == 0) {
      bool guessed = false;
      const long start = pdf_start_in(s.page_buffer, static_cast<size_t>(got), guessed);
      if (start >= 0) {
        s.input_is_pdf = 1;
        s.pdf_guessed = guessed ? 1 : 0;
        s.pdf_start = static_cast<uint64_t>(start);
        s.input_size = static_cast<uint64_t>(got);
        return;
      }
    }
    if (s.byte_offset == 0 && s.booklet) refuse_text_booklet(s);
    if (s.byte_offset == 0) encoding = utf16_encoding(s.page_buffer, static_cast<size_t>(got));
    // The text ends at the first NUL or SUB, or where the file does: a
    // short block is the last one. Nothing past that end is looked at.
    size_t end = static_cast<size_t>(got);
    if (const void* nul_at = std::memchr(s.page_buffer, nul, end)) {
      end = static_cast<size_t>(static_cast<const uint8_t*>(nul_at) - s.page_buffer);
    }
    if (const void* sub_at = std::memchr(s.page_buffer, end_of_text, end)) {
      end = static_cast<size_t>(static_cast<const uint8_t*>(sub_at) - s.page_buffer);
    }
    const uint64_t base = s.byte_offset;
    if (s.page_length == 0) {
      scan_form_feeds(s, s.page_buffer, end, base);
    } else {
      scan_lines(s, s.page_buffer, end, base);
    }
    if (s.slot_count >= page_table_size) {
      fail_over_capacity(s, base, end, static_cast<size_t>(got));
    }
    s.byte_offset = base + end;
    progress_block(s, s, s.page_count, s.byte_offset);
    if (end < static_cast<size_t>(got)) {
      find_text_end(s, s.page_buffer[end], s.byte_offset, end + 1, static_cast<size_t>(got), ended);
    }
    if (end < sizeof s.page_buffer) {
      end_text(s);
      break;
    }
  }

  char line[64];
  std::snprintf(line, sizeof line, msg::page_count_format, s.page_count);
  print_message(s, line);
  hint_text_end(s, ended, encoding);
}

}  // namespace quireset
