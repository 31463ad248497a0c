#include "pages/text_hints.h"

#include <cstring>

#include "host/device_names.h"
#include "pages/stop_bytes.h"
#include "run/control_bytes.h"
#include "run/hint.h"
#include "run/messages.h"
#include "run/run_end.h"

namespace quireset {

namespace {

// The input as the user knows it.
const char* shown_input(const char* input_name) {
  return device_named(input_name) == device_kind::console ? "standard input" : input_name;
}

// The input has a name that other programs can open: a file, not a device.
bool input_is_named(const char* input_name) {
  return device_named(input_name) == device_kind::none;
}

// Reading on past the end of the text, to count what was left out, is for
// an ordinary file only: it ends. A pipe, a FIFO or a device may go on for
// ever (/dev/zero), or wait for someone at a keyboard, and all of it would
// be kept in the spool.
bool can_read_on(const text_pages& p) {
  return p.input_versioned != 0;
}

// A word as a shell reads it back: quoted where it holds more than letters,
// digits and a few marks, and never taken for an option.
struct shell_word {
  char text[4 * name_size + 16];
};

void quote(const char* word, shell_word& out) {
  bool plain = word[0] != '\0';
  for (const char* p = word; *p != '\0'; ++p) {
    const char c = *p;
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr("._/+-,:@%=", c) != nullptr;
    if (!safe) plain = false;
  }
  size_t n = 0;
  auto put = [&](const char* text) {
    for (; *text != '\0' && n + 1 < sizeof out.text; ++text)
      out.text[n++] = *text;
  };
  if (word[0] == '-') put("./");
  if (!plain) put("'");
  for (const char* p = word; *p != '\0'; ++p) {
    const char one[2] = {*p, '\0'};
    put(*p == '\'' ? "'\\''" : one);
  }
  if (!plain) put("'");
  out.text[n] = '\0';
}

bool all_end_marks(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != end_of_text) return false;
  }
  return true;
}

// The pages of the text after the limit, by the scan's own rules: a form
// feed ends its page; with a page length, so does the first byte after the
// page's last line.
struct page_count_on {
  uint64_t pages;
  uint64_t in_page;  // bytes of the page last begun
  uint16_t lines;
};

void count_pages(uint16_t page_length, const uint8_t* block, size_t from, size_t to,
                 page_count_on& c) {
  for (size_t i = from; i < to; ++i) {
    const uint8_t b = block[i];
    if (b == form_feed) {
      ++c.pages;
      c.in_page = 0;
      c.lines = 0;
      continue;
    }
    if (page_length != 0 && c.lines >= page_length) {
      ++c.pages;
      c.in_page = 0;
      c.lines = 0;
    }
    ++c.in_page;
    if (b == line_feed) ++c.lines;
  }
}

}  // namespace

const char* utf16_encoding(const uint8_t* first, size_t n) {
  if (n >= 2 &&
      ((first[0] == 0xFF && first[1] == 0xFE) || (first[0] == 0xFE && first[1] == 0xFF))) {
    return "UTF-16";
  }
  // Letters of the first line or so, each followed (little-endian) or led
  // (big-endian) by a zero.
  const size_t pairs = (n < 64 ? n : 64) / 2;
  if (pairs < 2) return nullptr;
  bool little = true;
  bool big = true;
  for (size_t i = 0; i < pairs; ++i) {
    const uint8_t even = first[2 * i];
    const uint8_t odd = first[2 * i + 1];
    little = little && even != 0 && odd == 0;
    big = big && even == 0 && odd != 0;
  }
  return little ? "UTF-16LE" : big ? "UTF-16BE" : nullptr;
}

void find_text_end(run_context& r, text_pages& p, file_handle input, uint8_t ended_by,
                   uint64_t offset, size_t from, size_t got, text_end& out) {
  out = {false, ended_by, offset, false, 0};
  uint64_t following = got - from;
  bool only_marks = ended_by == end_of_text && all_end_marks(p.page_buffer + from, got - from);
  const bool more = got == sizeof p.page_buffer;  // a full block: the file may go on
  out.counted = !more;
  if (more && can_read_on(p)) {
    for (;;) {
      const int64_t got_now = r.sys->read(input, p.page_buffer, sizeof p.page_buffer);
      if (got_now < 0) break;  // the rest is not known: it is no failure of the text
      const size_t n = static_cast<size_t>(got_now);
      following += n;
      only_marks = only_marks && all_end_marks(p.page_buffer, n);
      if (n < sizeof p.page_buffer) {
        out.counted = true;
        break;
      }
    }
  }
  out.cut = following > 0 && !only_marks;
  if (!out.counted && !only_marks) out.cut = true;
  out.bytes_not_read = following + 1;  // the byte that ended it included
}

void hint_text_end(run_context& r, const char* input_name, const text_end& end,
                   const char* encoding) {
  const char* name = shown_input(input_name);
  if (end.cut) {
    const char* byte = end.ended_by == nul ? "a byte 0 (NUL)" : "a byte 26 (Ctrl-Z)";
    const auto offset = static_cast<unsigned long long>(end.offset);
    if (end.counted) {
      hint(r,
           "%s: %s at offset %llu ends the text: the %llu bytes from there to the end are not "
           "printed",
           name, byte, offset, static_cast<unsigned long long>(end.bytes_not_read));
    } else {
      hint(r, "%s: %s at offset %llu ends the text: what follows it is not printed", name, byte,
           offset);
    }
  }
  if (encoding == nullptr) return;
  if (!input_is_named(input_name)) {
    hint(r, "the text looks like UTF-16: convert it to UTF-8 first: iconv -f %s -t UTF-8",
         encoding);
    return;
  }
  shell_word from;
  quote(input_name, from);
  char converted_name[name_size + 8];
  std::memcpy(converted_name, input_name, std::strlen(input_name));
  std::memcpy(converted_name + std::strlen(input_name), ".utf8", 6);
  shell_word to;
  quote(converted_name, to);
  hint(r, "%s looks like UTF-16 text: convert it to UTF-8 first: iconv -f %s -t UTF-8 %s > %s",
       name, encoding, from.text, to.text);
}

void fail_over_capacity(run_context& r, const job& j, text_pages& p, output_files& f,
                        failure_record& fr, uint64_t base, size_t end, size_t got) {
  // The page that the break hitting the limit begins is page 1000.
  const uint64_t boundary = p.page_table[page_table_size - 1];
  page_count_on c{max_pages + 1, 0, 0};
  count_pages(j.page_length, p.page_buffer, static_cast<size_t>(boundary - base), end, c);
  bool counted = true;
  if (end == got && got == sizeof p.page_buffer) {
    counted = false;
    while (can_read_on(p)) {
      const int64_t got_now = r.sys->read(f.input_file, p.page_buffer, sizeof p.page_buffer);
      if (got_now < 0) break;
      const size_t n = static_cast<size_t>(got_now);
      const size_t text = text_end_in(p.page_buffer, n);
      count_pages(j.page_length, p.page_buffer, 0, text, c);
      if (text < sizeof p.page_buffer) {
        counted = true;
        break;
      }
    }
  }
  r.sys->close(f.input_file);
  f.input_file = 0;

  const char* name = shown_input(j.input_name);
  shell_word input;
  quote(j.input_name, input);
  const auto cut_at = static_cast<unsigned long long>(boundary);
  if (counted && c.pages == max_pages + 1 && c.in_page == 0) {
    // Nothing after the break: the form feed that ends page 999 is the
    // text's last byte.
    hint_at_failure(r, fr,
                    "%s has 999 pages and a form feed at its very end, which opens a page "
                    "1000, an empty one: the limit is 999 pages",
                    name);
    if (input_is_named(j.input_name)) {
      hint_at_failure(r, fr, "without that last form feed it fits: head -c %llu %s > fits.txt",
                      cut_at - 1, input.text);
    }
  } else {
    const char* last_empty = c.in_page == 0 ? ", the last of them the empty page after its final "
                                              "form feed"
                                            : "";
    if (counted) {
      hint_at_failure(r, fr, "%s has %llu pages%s: the limit is 999 pages", name,
                      static_cast<unsigned long long>(c.pages), last_empty);
    } else {
      hint_at_failure(r, fr, "%s has more than 999 pages: the limit is 999 pages", name);
    }
    // After page 998: the first part then ends with the break after that
    // page, and its empty page after a final form feed is its 999th.
    const auto split_at = static_cast<unsigned long long>(p.page_table[max_pages - 1]);
    if (input_is_named(j.input_name)) {
      hint_at_failure(r, fr,
                      "split it after page 998, which ends at byte %llu: head -c %llu %s > "
                      "part1.txt; tail -c +%llu %s > part2.txt",
                      split_at, split_at, input.text, split_at + 1, input.text);
    } else {
      hint_at_failure(r, fr, "split it after page 998, which ends at byte %llu", split_at);
    }
    if (counted && c.pages - (max_pages - 1) > max_pages) {
      hint_at_failure(r, fr, "part2.txt then has %llu pages: split it again the same way",
                      static_cast<unsigned long long>(c.pages - (max_pages - 1)));
    }
    if (j.page_length != 0) {
      hint_at_failure(r, fr, "or give a longer page length than /L=%d: longer pages, fewer of them",
                      j.page_length);
    }
  }
  fail_run(r, msg::over_capacity);
}

}  // namespace quireset
