#include "run/output_names.h"

#include <cstring>
#include <initializer_list>

#include "host/device_names.h"
#include "host/standard_error.h"

namespace quireset {

int stem_end(const entry_buffers& e, const char* name) {
  // The search starts after the last "/", so that a directory's full stop
  // or a leading "./" does not move the files out of the folder asked for.
  const char* slash = std::strrchr(name, '/');
  int j = slash == nullptr ? 0 : static_cast<int>(slash - name) + 1;
  // A typed line's stem also ends at a blank; a command-line word's only at
  // the first full stop or its end.
  const bool typed = words_typed(e);
  while (j < name_size && name[j] != '.' && name[j] != '\0' &&
         !(typed && (name[j] == ' ' || name[j] == '\n'))) {
    ++j;
  }
  return j;
}

namespace {

// Whether standard error is the file behind this name.
bool is_error_file(run_context& r, const file_identity& error, const char* name) {
  if (device_named(name) != device_kind::none) return false;
  file_identity named{};
  return r.sys->identify_name(name, named) && named == error;
}

}  // namespace

void guard_standard_error(run_context& r, const job& j, const entry_buffers& e) {
  file_identity error{};
  bool clash = false;
  if (r.sys->identify_standard(standard_stream::error, error) && error.regular) {
    // The input: by name, or standard input when it is the console.
    file_identity input{};
    if (device_named(j.input_name) == device_kind::console) {
      clash = r.sys->identify_standard(standard_stream::input, input) && input == error;
    } else {
      clash = is_error_file(r, error, j.input_name);
    }
    // Every output the run can write: the named one, the temporary file, or
    // the pair that the name gives.
    if (!j.two_sided && !j.output_named) {
      clash = clash || is_error_file(r, error, temp_name);
    } else if (!j.two_sided) {
      clash = clash || is_error_file(r, error, j.output_name);
    } else {
      char side[name_size + 2];
      const int stem = stem_end(e, j.output_name);
      if (stem + 2 < name_size) {
        std::memcpy(side, j.output_name, static_cast<size_t>(stem));
        for (const char* ending : {".A", ".B"}) {
          std::memcpy(side + stem, ending, 3);
          clash = clash || is_error_file(r, error, side);
        }
      }
    }
  }
  // Hints written into the text or a page of the output would destroy it:
  // then nothing at all goes to standard error in this run.
  standard_error::end_hold(!clash);
}

}  // namespace quireset
