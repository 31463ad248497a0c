// quireset: puts the pages of a text file in the order the sheets are wanted.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "entry/usage.h"
#include "host/linux_host.h"
#include "host/standard_error.h"
#ifdef QUIRESET_CUPS
#include "print/cups_printer.h"
#endif
#include "run_sequence.h"
#include "video/terminal_video.h"

namespace {

// Static storage: the whole run state and the host's buffers are fixed, and
// zero at the start.
quireset::run_state state;
quireset::linux_host real_host;
quireset::terminal_video real_screen{real_host};

}  // namespace

int main(int argc, char** argv) {
  real_host.claim_standard_descriptors();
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
  quireset::run(state, argc, argv);
}
