#include "pages/page_scanner.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "host/device_names.h"
#include "pages/stop_bytes.h"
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
[[noreturn]] void refuse_text_booklet(run_context& r, const job& j) {
  hint(r,
       "%s: booklets are made of PDFs, and %s is a text: nothing was written; make a PDF of "
       "it first: /usr/sbin/cupsfilter -m application/pdf %s > %s.pdf",
       j.booklet_option, j.input_name, j.input_name, j.input_name);
  fail_run(r, "", nullptr, "");
}

void end_text(run_context& r, text_pages& p, output_files& f) {
  assert(p.slot_count < page_table_size);
  p.page_table[p.slot_count] = p.byte_offset;
  r.sys->close(f.input_file);
  f.input_file = 0;
}

// False when the break has filled the page table: the scan stops there,
// and the run fails over capacity.
bool page_break(text_pages& p, uint64_t boundary) {
  ++p.page_count;
  assert(p.slot_count < page_table_size);
  p.page_table[p.slot_count] = boundary;
  p.lines_in_page = 0;
  ++p.slot_count;
  return p.slot_count < page_table_size;
}

// Page breaks in the n bytes of the block that starts at offset base, with
// no page length: only form feeds count, up to the text's end in the
// block, which it returns. Once a break has filled the page table it stops
// there.
size_t scan_form_feeds(text_pages& p, const uint8_t* block, size_t n, uint64_t base) {
  if (stop_bytes_in_one_pass()) {
    const uint8_t* at = block;
    const uint8_t* const stop = block + n;
    for (;;) {
      at = next_stop_byte(at, stop);
      if (at == stop || *at != form_feed) return static_cast<size_t>(at - block);
      ++at;
      if (!page_break(p, base + static_cast<uint64_t>(at - block))) return text_end_in(block, n);
    }
  }
  const size_t end = text_end_in(block, n);
  const uint8_t* at = block;
  const uint8_t* const stop = block + end;
  while (at < stop) {
    const void* ff = std::memchr(at, form_feed, static_cast<size_t>(stop - at));
    if (ff == nullptr) break;
    at = static_cast<const uint8_t*>(ff) + 1;
    if (!page_break(p, base + static_cast<uint64_t>(at - block))) break;
  }
  return end;
}

// The same with a page length: a page also ends before the first byte that
// follows its page_length-th line feed, unless that byte is a form feed,
// which then ends the page itself.
void scan_lines(text_pages& p, uint16_t page_length, const uint8_t* block, size_t end,
                uint64_t base) {
  size_t at = 0;
  size_t next_ff = 0;  // the next form feed at or after at, or end
  bool ff_known = false;
  while (at < end) {
    if (p.lines_in_page >= page_length) {
      if (block[at] == form_feed) {
        if (!page_break(p, base + at + 1)) return;
        ++at;
        continue;
      }
      if (!page_break(p, base + at)) return;  // this byte starts the next page
    }
    if (!ff_known || next_ff < at) {
      const void* ff = std::memchr(block + at, form_feed, end - at);
      next_ff = ff == nullptr ? end : static_cast<size_t>(static_cast<const uint8_t*>(ff) - block);
      ff_known = true;
    }
    const void* lf = std::memchr(block + at, line_feed, next_ff - at);
    if (lf != nullptr) {
      at = static_cast<size_t>(static_cast<const uint8_t*>(lf) - block) + 1;
      ++p.lines_in_page;
    } else if (next_ff < end) {
      at = next_ff + 1;
      if (!page_break(p, base + at)) return;
    } else {
      at = end;
    }
  }
}

// The name standard output goes by in this run: the output's own name when
// the output is standard output by that name, else the console's.
const char* standard_output_name(run_context& r, const job& j,
                                 const file_identity& standard_output) {
  if (j.two_sided || !j.output_named || j.output_name[0] == '\0') return "CON:";
  if (device_named(j.output_name) == device_kind::console) return j.output_name;
  file_identity named{};
  if (r.sys->identify_name(j.output_name, named) && named == standard_output) return j.output_name;
  return "CON:";
}

// Standard output that is the text's own file would take every console
// message over the head of the text, and the second pass would read them
// back as pages: refused before a byte goes there, and said on standard
// error.
void refuse_input_as_standard_output(run_context& r, const job& j, output_files& f) {
  file_identity standard_output{};
  if (!r.sys->identify_standard(standard_stream::output, standard_output) ||
      !standard_output.regular) {
    return;
  }
  file_identity input{};
  if (!identify_input(*r.sys, j.input_name, f.input_file, input) || !(input == standard_output)) {
    return;
  }
  r.sys->refuse_standard_output();
  r.sys->close(f.input_file);
  f.input_file = 0;
  fail_run(r, msg::output_is_input, standard_output_name(r, j, standard_output));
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

void scan_pages(run_context& r, const job& j, text_pages& p, output_files& f, failure_record& fr,
                progress_record& pr) {
  f.input_file = open_filespec_read(*r.sys, j.input_name);
  if (f.input_file == 0) {
    // "-h", "-B": a word meant as an option, taken for the input's name.
    if (j.input_name[0] == '-') {
      hint_at_failure(r, fr,
                      "%s is taken as the input file: options begin with / and follow the "
                      "input; quireset --help shows the usage",
                      j.input_name);
    }
    fail_run(r, msg::input_not_found, j.input_name);
  }
  refuse_input_as_standard_output(r, j, f);
  // What the second pass must find again: it opens the text anew by name.
  switch (r.sys->version(f.input_file, p.input_version)) {
    case version_result::known:
      p.input_versioned = 1;
      break;
    case version_result::none:
      break;
    case version_result::failed:
      fail_run(r, msg::input_unreadable, j.input_name);
  }

  p.lines_in_page = 0;
  p.page_count = 1;
  p.slot_count = 1;
  p.byte_offset = 0;
  p.page_table[0] = 0;
  progress_begin(r, j, pr, progress_pass::finding_pages);

  const char* encoding = nullptr;
  text_end ended{};
  for (;;) {
    const int64_t got = r.sys->read(f.input_file, p.page_buffer, sizeof p.page_buffer);
    if (got < 0) fail_run(r, msg::input_unreadable, j.input_name);
    // A PDF is read as a whole document, not as text: the scan ends here.
    if (p.byte_offset == 0 && p.pdf_declined == 0) {
      bool guessed = false;
      const long start = pdf_start_in(p.page_buffer, static_cast<size_t>(got), guessed);
      if (start >= 0) {
        p.input_is_pdf = 1;
        p.pdf_guessed = guessed ? 1 : 0;
        p.pdf_start = static_cast<uint64_t>(start);
        p.input_size = static_cast<uint64_t>(got);
        return;
      }
    }
    if (p.byte_offset == 0 && j.booklet) refuse_text_booklet(r, j);
    if (p.byte_offset == 0) encoding = utf16_encoding(p.page_buffer, static_cast<size_t>(got));
    // The text ends at the first NUL or SUB, or where the file does: a
    // short block is the last one. Nothing past that end is looked at.
    const uint64_t base = p.byte_offset;
    size_t end = 0;
    if (j.page_length == 0) {
      end = scan_form_feeds(p, p.page_buffer, static_cast<size_t>(got), base);
    } else {
      end = text_end_in(p.page_buffer, static_cast<size_t>(got));
      scan_lines(p, j.page_length, p.page_buffer, end, base);
    }
    if (p.slot_count >= page_table_size) {
      fail_over_capacity(r, j, p, f, fr, base, end, static_cast<size_t>(got));
    }
    p.byte_offset = base + end;
    progress_block(r, pr, p.page_count, p.byte_offset);
    if (end < static_cast<size_t>(got)) {
      find_text_end(r, p, f.input_file, p.page_buffer[end], p.byte_offset, end + 1,
                    static_cast<size_t>(got), ended);
    }
    if (end < sizeof p.page_buffer) {
      end_text(r, p, f);
      break;
    }
  }

  char line[64];
  std::snprintf(line, sizeof line, msg::page_count_format, p.page_count);
  print_message(r, line);
  hint_text_end(r, j.input_name, ended, encoding);
}

}  // namespace quireset
