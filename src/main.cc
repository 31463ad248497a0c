// quireset: puts the pages of a text file in the order the sheets are wanted.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "entry/usage.h"
#include "host/linux_host.h"
#include "host/standard_error.h"
#ifdef QUIRESET_CUPS
#include "print/cups_printer.h"
#include "print/print_queue.h"
#include "queue_backend.h"
#endif
#include "output/test_sheets.h"
#include "run_sequence.h"
#include "video/terminal_video.h"

namespace {

// Static storage: the whole run state and the host's buffers are fixed, and
// zero at the start.
quireset::run_state state;
quireset::linux_host real_host;
quireset::terminal_video real_screen{real_host};

// The test sheets' text, as a pipe that the run reads by name: no file is
// left behind. The name, or null when there is no pipe.
char test_text[32 * 1024];
char test_text_name[32];

const char* test_sheet_input() {
  const size_t length = quireset::test_sheet_text(test_text, sizeof test_text);
  int ends[2];
  if (length >= sizeof test_text || ::pipe(ends) != 0) return nullptr;
  const bool written = ::write(ends[1], test_text, length) == static_cast<ssize_t>(length);
  ::close(ends[1]);
  if (!written) return nullptr;
  std::snprintf(test_text_name, sizeof test_text_name, "/dev/fd/%d", ends[0]);
  return test_text_name;
}

// quireset --add-queue PRINTER [NAME] and --remove-queue NAME: the exit
// status, or -1 for any other command line.
int queue_command(int argc, char** argv) {
  const bool add = argc >= 3 && argc <= 4 && std::strcmp(argv[1], "--add-queue") == 0;
  const bool remove = argc == 3 && std::strcmp(argv[1], "--remove-queue") == 0;
  if (!add && !remove) return -1;
#ifdef QUIRESET_CUPS
  if (remove) return quireset::print_queue::remove_queue(argv[2]);
  char description[4096];
  quireset::print_queue::find_description(description, sizeof description);
  return quireset::print_queue::add_queue(argv[2], argc == 4 ? argv[3] : nullptr, description);
#else
  quireset::standard_error::say(quireset::standard_error::process(),
                                "this build prints without a print server: it sets up no queue.");
  return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  real_host.claim_standard_descriptors();
#ifdef QUIRESET_CUPS
  // Started by the print server as a queue's backend.
  if (quireset::started_as_backend(argc, argv)) {
    state.printer = &quireset::cups_printer();
    state.sys = &real_host;
    quireset::run_backend(state, argc, argv);
  }
#endif
  if (const int status = queue_command(argc, argv); status >= 0) return status;
  if (const char* text = quireset::info_text(argc, argv)) {
    if (!real_host.standard_output_closed() && std::fputs(text, stdout) >= 0 &&
        std::fflush(stdout) == 0) {
      return 0;
    }
    const int reason = real_host.standard_output_closed() ? EBADF : errno;
    quireset::standard_error::say(quireset::standard_error::process(),
                                  "cannot write to standard output: %s", std::strerror(reason));
    return 1;
  }
#ifdef QUIRESET_CUPS
  // The printer names print through the print server; without it they
  // open the printer port.
  state.printer = &quireset::cups_printer();
#endif
  state.sys = &real_host;
  state.screen = &real_screen;
  // The test sheets; a text named so is ./--calibrate.
  if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--calibrate") == 0) {
    quireset::run_test_sheets(state, argc == 3 ? argv[2] : nullptr, test_sheet_input());
  }
  // Side B jobs held since an earlier run; a text named so is ./--side-b.
  if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--side-b") == 0) {
    quireset::run_held_side_b(state, argc == 3 ? argv[2] : nullptr);
  }
  quireset::run(state, argc, argv);
}
