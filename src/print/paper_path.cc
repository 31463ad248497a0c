/*
 * Works out which paper path suits a printer, and saves one for it. find() takes the path stored
 * in the destination's options when that is wanted and readable; otherwise it judges from how the
 * printer stacks, asking the saved output order, the default output bin and the driver's
 * description in turn, and assumes face down when none of them tells. store() saves the option
 * through libcups, then reads the option files to name the one that holds it. Both begin with
 * connect_or_say, which loads the library that the later calls go through, and both close their
 * connection before they return.
 */
#include "print/paper_path.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "print/print_library.h"
#include "print/server_wait.h"

namespace quireset::paper {

namespace {

// The lines of a file (the driver's description, the saved options), read
// in blocks; longer lines are passed over, none of those looked for is
// long.
class file_lines {
 public:
  // The descriptor stays the caller's to close. A negative one reads as an empty file, so a failed
  // open needs no check of its own.
  explicit file_lines(int fd) : fd_(fd) {}
  // The next line, without its line end; null at the end.
  const char* next() {
    for (;;) {
      size_t length = 0;
      bool too_long = false;
      for (;;) {
        if (at_ == filled_) {
          const ssize_t r = fd_ < 0 ? 0 : ::read(fd_, block_, sizeof block_);
          if (r <= 0) {
            // A last line without a line end is still returned; the call after it finds nothing
            // gathered and gives null. The pointer returned is to line_, which the next call
            // overwrites.
            if (length == 0 && !too_long) return nullptr;
            break;
          }
          at_ = 0;
          filled_ = static_cast<size_t>(r);
        }
        const char c = block_[at_++];
        // Either character ends a line, so a CR LF pair yields an extra empty line, which matches
        // no key.
        if (c == '\n' || c == '\r') break;
        if (length + 1 < sizeof line_) {
          line_[length++] = c;
        } else {
          // The rest of the line is still read up to its end, so that its tail is not taken for a
          // line of its own.
          too_long = true;
        }
      }
      line_[length] = '\0';
      if (!too_long) return line_;
    }
  }

 private:
  int fd_;
  char block_[4096];
  size_t at_ = 0;
  size_t filled_ = 0;
  char line_[512];
};

// The value of a line "*KEY OPTION/Text: value" (the option may be left
// out), without blanks and quotes; the option in option.
bool ppd_value(const char* line, const char* key, char* option, size_t option_size, char* value,
               size_t value_size) {
  const size_t key_length = std::strlen(key);
  if (line[0] != '*' || std::strncmp(line + 1, key, key_length) != 0) return false;
  const char* p = line + 1 + key_length;
  // The key must end here, or a longer keyword that merely begins with it would match.
  if (*p != ':' && *p != ' ' && *p != '\t') return false;
  while (*p == ' ' || *p == '\t')
    ++p;
  size_t o = 0;
  // For "*PageStackOrder Upper/Upper Bin: Reverse" the option stops at the slash as "Upper", the
  // text after it is skipped up to the colon, and the value is "Reverse". For "*DefaultOutputBin:
  // Upper" the option is empty.
  while (*p != ':' && *p != '/' && *p != '\0' && *p != ' ') {
    if (o + 1 < option_size) option[o++] = *p;
    ++p;
  }
  option[o] = '\0';
  p = std::strchr(p, ':');
  if (p == nullptr) return false;
  ++p;
  while (*p == ' ' || *p == '\t' || *p == '"')
    ++p;
  size_t v = 0;
  while (*p != '\0' && *p != '"' && *p != ' ' && *p != '\t') {
    if (v + 1 < value_size) value[v++] = *p;
    ++p;
  }
  value[v] = '\0';
  return v > 0;
}

enum class stacking : unsigned char { unknown, face_up, face_down };

// Sheets that come out face up with page 1 first end with the last page on top, hence reverse for
// face up.
stacking order_word(const char* word) {
  if (strcasecmp(word, "reverse") == 0) return stacking::face_up;
  if (strcasecmp(word, "normal") == 0) return stacking::face_down;
  return stacking::unknown;
}

// What the driver's description says: the page stack order of its default
// output bin, else its default output order. The words are kept for the
// reason.
stacking driver_stacking(int fd, char* said, size_t size) {
  char default_bin[64] = {};
  char bin_order[64] = {};  // the stack order of each bin, until the default is known
  // The default bin may be named after the stack orders, so up to 16 bins are kept and matched
  // once the whole file is read.
  char bin_orders[16][2][64] = {};
  int bins = 0;
  char output_order[64] = {};
  file_lines lines(fd);
  char option[64];
  char value[64];
  for (const char* line; (line = lines.next()) != nullptr;) {
    if (ppd_value(line, "DefaultOutputBin", option, sizeof option, value, sizeof value)) {
      std::snprintf(default_bin, sizeof default_bin, "%s", value);
    } else if (ppd_value(line, "PageStackOrder", option, sizeof option, value, sizeof value) &&
               bins < 16) {
      std::snprintf(bin_orders[bins][0], 64, "%s", option);
      std::snprintf(bin_orders[bins][1], 64, "%s", value);
      ++bins;
    } else if (ppd_value(line, "DefaultOutputOrder", option, sizeof option, value, sizeof value)) {
      std::snprintf(output_order, sizeof output_order, "%s", value);
    }
  }
  for (int i = 0; i < bins && default_bin[0] != '\0'; ++i) {
    if (std::strcmp(bin_orders[i][0], default_bin) == 0) {
      std::snprintf(bin_order, sizeof bin_order, "%s", bin_orders[i][1]);
    }
  }
  // An order for the default bin wins over the general output order. A word that is neither
  // reverse nor normal is treated as missing, and the next source is tried.
  if (order_word(bin_order) != stacking::unknown) {
    std::snprintf(said, size, "its driver's *PageStackOrder %s: %s, for its default bin",
                  default_bin, bin_order);
    return order_word(bin_order);
  }
  if (order_word(output_order) != stacking::unknown) {
    std::snprintf(said, size, "its driver's *DefaultOutputOrder: %s", output_order);
    return order_word(output_order);
  }
  return stacking::unknown;
}

// The server's word on how the destination stacks its sheets.
stacking server_stacking(http_t* http, cups_dest_t* dest, char* said, size_t size) {
  // A saved setting first: the admin's default or the user's own.
  const char* saved = lib.cupsGetOption("outputorder", dest->num_options, dest->options);
  if (saved != nullptr && order_word(saved) != stacking::unknown) {
    std::snprintf(said, size, "its saved option outputorder=%s", saved);
    return order_word(saved);
  }
  // Only face-up tells anything: a server that knows nothing reports
  // face-down.
  if (cups_dinfo_t* info = lib.cupsCopyDestInfo(http, dest)) {
    ipp_attribute_t* bin = lib.cupsFindDestDefault(http, dest, info, "output-bin");
    const char* value = bin == nullptr ? nullptr : lib.ippGetString(bin, 0, nullptr);
    // Compared before the info is freed, since value points into it.
    const bool face_up = value != nullptr && std::strcmp(value, "face-up") == 0;
    lib.cupsFreeDestInfo(info);
    if (face_up) {
      std::snprintf(said, size, "its default output bin is face-up");
      return stacking::face_up;
    }
  }
  // libcups writes the description to a temporary file, which is removed here once it has been
  // read.
  const char* ppd = lib.cupsGetPPD2(http, dest->name);
  if (ppd == nullptr) return stacking::unknown;
  const int fd = ::open(ppd, O_RDONLY | O_CLOEXEC);
  const stacking found = driver_stacking(fd, said, size);
  if (fd >= 0) ::close(fd);
  ::unlink(ppd);
  return found;
}

}  // namespace

namespace {

// On failure the reason goes to why and null comes back. The library is loaded first because
// connecting, and even the error text, calls into it.
http_t* connect_or_say(char* why, size_t size) {
  if (!load_print_library()) {
    std::snprintf(why, size, "the print library (libcups2) cannot be loaded.");
    return nullptr;
  }
  http_t* http = server_wait::connect();
  if (http == nullptr)
    std::snprintf(why, size, "cannot reach the print server at %s.", lib.cupsServer());
  return http;
}

// Whether the saved options in the file give the destination the value.
bool holds(const char* file, const char* destination, const char* value) {
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char dest_word[300];
  char option_word[300];
  std::snprintf(dest_word, sizeof dest_word, " %s ", destination);
  std::snprintf(option_word, sizeof option_word, " %s=%s", option_name, value);
  bool found = false;
  file_lines lines(fd);
  for (const char* line; !found && (line = lines.next()) != nullptr;) {
    const bool dest_line =
        std::strncmp(line, "Dest ", 5) == 0 || std::strncmp(line, "Default ", 8) == 0;
    // The option is looked for with a blank before it and a blank or the line's end after it.
    // Looking for "collating" thus does not match a stored "collating,sheet-feeder", where a comma
    // follows.
    const char* option = std::strstr(line, option_word);
    const char* after = option == nullptr ? nullptr : option + std::strlen(option_word);
    found = dest_line && std::strstr(line, dest_word) != nullptr && after != nullptr &&
            (*after == '\0' || *after == ' ');
  }
  ::close(fd);
  return found;
}

}  // namespace

// A null destination means the default printer. On false, path.reason says why; on true, it says
// where the path came from.
bool find(const char* destination, bool use_stored, paper_path& path) {
  path = {};
  http_t* http = connect_or_say(path.reason, sizeof path.reason);
  if (http == nullptr) return false;
  cups_dest_t* dest = lib.cupsGetNamedDest(http, destination, nullptr);
  if (dest == nullptr) {
    const char* text = lib.cupsLastErrorString();
    if (destination != nullptr) {
      std::snprintf(path.reason, sizeof path.reason, "the print server knows no printer %s.",
                    destination);
    } else {
      std::snprintf(path.reason, sizeof path.reason, "%s",
                    text != nullptr && text[0] != '\0' ? text : "No default destination.");
    }
    lib.httpClose(http);
    return false;
  }
  std::snprintf(path.destination, sizeof path.destination, "%s", dest->name);

  const char* stored = lib.cupsGetOption(option_name, dest->num_options, dest->options);
  // Filled when a stored value is not one of the four known ones, and added to the reason below,
  // so the user learns why the setting had no effect.
  char passed_over[200] = "";
  if (use_stored && stored != nullptr) {
    if (read_option_value(stored, path.collating, path.sheet_feeder)) {
      path.stored = true;
      path.stacking_known = true;
      std::snprintf(path.reason, sizeof path.reason, "the paper path stored for printer %s (%s=%s)",
                    dest->name, option_name, stored);
    } else {
      std::snprintf(passed_over, sizeof passed_over, "; its %s=%.80s is no paper path: passed over",
                    option_name, stored);
    }
  }
  if (!path.stored) {
    char said[200] = "";
    const stacking found = server_stacking(http, dest, said, sizeof said);
    // Unknown stacking counts as face down and so as collating; stacking_known keeps the guess
    // apart from a real finding.
    path.collating = found != stacking::face_up;
    path.stacking_known = found != stacking::unknown;
    if (found == stacking::unknown) {
      std::snprintf(path.reason, sizeof path.reason,
                    "printer %s says nothing of how it stacks its sheets: face down, as the print "
                    "server assumes for its jobs%s",
                    dest->name, passed_over);
    } else {
      std::snprintf(path.reason, sizeof path.reason,
                    "printer %s stacks face %s, says the print server (%s)%s", dest->name,
                    found == stacking::face_up ? "up" : "down", said, passed_over);
    }
  }
  lib.cupsFreeDests(1, dest);
  lib.httpClose(http);
  return true;
}

// where has two uses: the file that holds the value on true, the reason on false.
bool store(const char* destination, const char* value, char* where, size_t size) {
  http_t* http = connect_or_say(where, size);
  if (http == nullptr) return false;
  // The name the destination goes by: the one given, or the default.
  cups_dest_t* named = lib.cupsGetNamedDest(http, destination, nullptr);
  if (named == nullptr) {
    std::snprintf(where, size, "the print server knows no such printer");
    lib.httpClose(http);
    return false;
  }
  cups_dest_t* dests = nullptr;
  const int count = lib.cupsGetDests2(http, &dests);
  // Points into dests, so the option added below becomes part of the whole list that cupsSetDests2
  // writes; the other printers' options are in that list and are written back with it.
  cups_dest_t* dest = lib.cupsGetDest(named->name, named->instance, count, dests);
  bool ok = false;
  if (dest != nullptr) {
    // Adding can move the options array and change its count, so both are stored back. An earlier
    // value of the same option is replaced.
    dest->num_options = lib.cupsAddOption(option_name, value, dest->num_options, &dest->options);
    ok = lib.cupsSetDests2(http, count, dests) == 0;
  }
  if (ok) {
    // libcups writes the user's own file, or for root the system's, as its
    // version and the environment have it: the file that now holds the
    // value is the one named.
    const char* root = std::getenv("CUPS_SERVERROOT");
    const char* home = std::getenv("HOME");
    char own[400] = "";
    char system[400];
    if (home != nullptr) std::snprintf(own, sizeof own, "%s/.cups/lpoptions", home);
    std::snprintf(system, sizeof system, "%s/lpoptions", root != nullptr ? root : "/etc/cups");
    // Root's value may be in either file, so the user's own is named only if it is found there.
    // For other users the own file is named in any case.
    const bool in_own = own[0] != '\0' && holds(own, named->name, value);
    std::snprintf(where, size, "%s", in_own || ::getuid() != 0 ? own : system);
  } else {
    const char* text = lib.cupsLastErrorString();
    std::snprintf(where, size, "%s",
                  dest == nullptr                      ? "the printer is not among the user's"
                  : text != nullptr && text[0] != '\0' ? text
                                                       : "the saved options cannot be written");
  }
  lib.cupsFreeDests(count, dests);
  lib.cupsFreeDests(1, named);
  lib.httpClose(http);
  return ok;
}

}  // namespace quireset::paper
