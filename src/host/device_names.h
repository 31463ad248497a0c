// The reserved names that open character devices in place of files.
#pragma once

#include "host/host.h"

namespace quireset {

// The device a filespec names, exactly as written (colon and case as in the
// table), or device_kind::none for an ordinary filespec. An empty filespec
// names the console.
device_kind device_named(const char* filespec);

// Opens a filespec for reading or writing: a device for a reserved name,
// else the file itself (for writing: created when missing, never
// shortened). Returns 0 when it cannot be opened.
file_handle open_filespec_read(host& sys, const char* filespec);
file_handle open_filespec_write(host& sys, const char* filespec);

// Which file the filespec opened for reading as h reads: for the console,
// the file behind standard input. False when the host cannot tell.
bool identify_input(host& sys, const char* filespec, file_handle h, file_identity& id);

}  // namespace quireset
