#include "output/output_hints.h"

#include <cstring>

#include "run/hint.h"

namespace quireset {

namespace {

// A full path where the system can give one, else the name as written.
struct shown_name {
  char text[4096];
};

void full_name(run_context& r, const char* name, shown_name& out) {
  if (r.sys->full_path(name, out.text, sizeof out.text)) return;
  std::strncpy(out.text, name, sizeof out.text - 1);
  out.text[sizeof out.text - 1] = '\0';
}

const char* last_part(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return slash == nullptr ? name : slash + 1;
}

// A folder on the way whose name holds a full stop ("out.d/"), other than
// "." and "..".
bool folder_has_full_stop(const char* name) {
  const char* end = last_part(name);
  const char* part = name;
  for (const char* p = name; p < end; ++p) {
    if (*p != '/') continue;
    const size_t length = static_cast<size_t>(p - part);
    const bool dots_only =
        (length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.');
    if (!dots_only && std::memchr(part, '.', length) != nullptr) return true;
    part = p + 1;
  }
  return false;
}

// Whether the pair (named by name_a, its ".A") is the filespec with its
// one ending, if any, replaced: "out.txt" gives "out.A", "out" gives "out.A".
bool text_pair_as_named(const char* output_name, const char* name_a) {
  const size_t stem = std::strlen(name_a) - 2;  // without ".A"
  if (std::strncmp(output_name, name_a, stem) != 0) return false;
  const char* rest = output_name + stem;
  if (rest[0] == '\0') return true;
  return rest[0] == '.' && std::strpbrk(rest + 1, ". \t") == nullptr;
}

}  // namespace

void hint_print_job(run_context& r, const output_files& o) {
  if (r.printer == nullptr) return;
  const char* destination = nullptr;
  const int id = r.printer->last_single_job(&destination);
  if (id <= 0) return;
  if (o.printing_one_page) {
    hint(r, "its one page went to printer %s alone, as job %d.", destination, id);
  } else {
    hint(r, "sent to printer %s as job %d.", destination, id);
  }
}

void hint_outputs(run_context& r, const job& j, const output_files& o, const order_cursor& c) {
  // Two jobs on the printer write no files: the turn of the pile says what
  // became of the sides.
  if (o.printing_one_page || (!j.two_sided && j.output_named)) {
    hint_print_job(r, o);
    return;
  }
  if (!j.two_sided || o.printing_sides) return;
  shown_name a;
  shown_name b;
  const bool hidden = last_part(o.name_a)[0] == '.';
  if (hidden) {
    full_name(r, o.name_a, a);
    full_name(r, o.name_b, b);
    hint(r, "the pages went to hidden files (names that begin with a full stop): %s and %s", a.text,
         b.text);
  } else if (!text_pair_as_named(j.output_name, o.name_a) || folder_has_full_stop(o.name_a)) {
    hint(r, "the pages went to %s and %s", o.name_a, o.name_b);
  }
  if (c.plan.sheets < 2) {
    const char* holder = hidden ? b.text : o.name_b;
    hint(r, "the one page of text is in %s: print %s alone", holder, holder);
  }
}

}  // namespace quireset
