// The printer type of a print job that names none: the printer's own.
#pragma once

#include "run/run_state.h"

namespace quireset {

// For output to a printer name through the print server, when the user
// gave none of /C, /N and /F: the paper path stored for the printer, type
// and sheet feeder; with /F alone, or nothing stored, the type by how the
// server says the printer stacks (face up /N, face down /C). One line on
// standard error says which type and why. Files, and the printer port of a
// build without a print server, keep the default /N. Writes the job's
// printer_path, and collating and sheet_feeder as the path says: called
// while the job is still being made, before the scan.
void choose_printer_type(run_context& r, job& j);

}  // namespace quireset
