#include "output/output_hints.h"

#include <cstring>

#include "run/hint.h"

namespace quireset {

namespace {

// A full path where the system can give one, else the name as written.
struct shown_name {
  char text[4096];
};

void full_name(run_state& s, const char* name, shown_name& out) {
  if (s.sys->full_path(name, out.text, sizeof out.text)) return;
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

// Whether the pair is the filespec with its one ending, if any, replaced:
// "out.txt" gives "out.A", "out" gives "out.A".
bool text_pair_as_named(const run_state& s) {
  const size_t stem = std::strlen(s.name_a) - 2;  // without ".A"
  if (std::strncmp(s.output_name, s.name_a, stem) != 0) return false;
  const char* rest = s.output_name + stem;
  if (rest[0] == '\0') return true;
  return rest[0] == '.' && std::strpbrk(rest + 1, ". \t") == nullptr;
}

}  // namespace

void hint_print_job(run_state& s) {
  if (s.printer == nullptr) return;
  const char* destination = nullptr;
  const int id = s.printer->last_single_job(&destination);
  if (id <= 0) return;
  if (s.printing_one_page) {
    hint(s, "its one page went to printer %s alone, as job %d.", destination, id);
  } else {
    hint(s, "sent to printer %s as job %d.", destination, id);
  }
}

void hint_outputs(run_state& s) {
  // Two jobs on the printer write no files: the turn of the pile says what
  // became of the sides.
  if (s.printing_one_page || (!s.two_sided && s.output_named)) {
    hint_print_job(s);
    return;
  }
  if (!s.two_sided || s.printing_sides) return;
  shown_name a;
  shown_name b;
  const bool hidden = last_part(s.name_a)[0] == '.';
  if (hidden) {
    full_name(s, s.name_a, a);
    full_name(s, s.name_b, b);
    hint(s, "the pages went to hidden files (names that begin with a full stop): %s and %s", a.text,
         b.text);
  } else if (!text_pair_as_named(s) || folder_has_full_stop(s.name_a)) {
    hint(s, "the pages went to %s and %s", s.name_a, s.name_b);
  }
  if (s.plan.sheets < 2) {
    const char* holder = hidden ? b.text : s.name_b;
    hint(s, "the one page of text is in %s: print %s alone", holder, holder);
  }
}

}  // namespace quireset
