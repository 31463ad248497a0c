// The print system of this machine: jobs on the CUPS destination that the
// user's print settings choose, fed as the pages are written.
//
// The destination is the one every other program on the machine prints to:
// LPDEST or PRINTER when set, else the user's default (lpoptions -d), else
// the server's. Jobs are text/plain, so that the server converts them for
// the printer where the queue needs it and a raw queue receives the bytes
// unchanged. A two-sided print is two jobs on it: side A printed at once,
// side B held until the pile of side A is back in the tray.
#pragma once

#include "print/print_system.h"

namespace quireset {

// The one instance, for main to attach to the host.
print_system& cups_printer();

}  // namespace quireset
