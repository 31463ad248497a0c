/*
 * Decides whether a filespec means a character device or an ordinary file, and sends the open to
 * the matching host operation. Both open functions and identify_input rely on device_named, so
 * they agree on what a name means.
 */
#include "host/device_names.h"

#include <cstring>

namespace quireset {

namespace {

struct device_name {
  const char* name;
  device_kind kind;
};

// Both spellings are listed because the comparison is exact: "Prn:" or "prn" matches nothing and
// is opened as a file.
constexpr device_name device_names[] = {
    {"con:", device_kind::console},  {"CON:", device_kind::console},
    {"prn:", device_kind::printer},  {"PRN:", device_kind::printer},
    {"lst:", device_kind::printer},  {"LST:", device_kind::printer},
    {"lpt:", device_kind::printer},  {"LPT:", device_kind::printer},
    {"lpt1:", device_kind::printer}, {"LPT1:", device_kind::printer},
    {"aux:", device_kind::aux},      {"AUX:", device_kind::aux},
    {"com:", device_kind::aux},      {"COM:", device_kind::aux},
    {"com1:", device_kind::aux},     {"COM1:", device_kind::aux},
    {"rdr:", device_kind::aux},      {"RDR:", device_kind::aux},
    {"pun:", device_kind::aux},      {"PUN:", device_kind::aux},
    {"nul:", device_kind::null},     {"NUL:", device_kind::null},
    {"null:", device_kind::null},    {"NULL:", device_kind::null},
};

}  // namespace

device_kind device_named(const char* filespec) {
  // An empty filespec matches no table entry, so it needs this test to reach the console.
  if (filespec[0] == '\0') return device_kind::console;
  for (const device_name& d : device_names) {
    if (std::strcmp(filespec, d.name) == 0) return d.kind;
  }
  return device_kind::none;
}

file_handle open_filespec_read(host& sys, const char* filespec) {
  const device_kind kind = device_named(filespec);
  return kind == device_kind::none ? sys.open_read(filespec)
                                   : sys.open_device(kind, false, filespec);
}

file_handle open_filespec_write(host& sys, const char* filespec) {
  const device_kind kind = device_named(filespec);
  return kind == device_kind::none ? sys.open_write(filespec)
                                   : sys.open_device(kind, true, filespec);
}

bool identify_input(host& sys, const char* filespec, file_handle h, file_identity& id) {
  // A second open of the console reads the host's spool, so asking about h would then identify the
  // spool and not standard input.
  if (device_named(filespec) == device_kind::console) {
    return sys.identify_standard(standard_stream::input, id);
  }
  return sys.identify(h, id);
}

}  // namespace quireset
