// How a printer stacks its sheets and takes a pile back: what the print
// server says of it, and the path quireset --calibrate stored for it as the
// printer's saved option quireset-paper-path.
//
// Every job quireset sends asks the server to keep the pages in the order
// they were written (outputorder=normal): the printer type then has to suit
// the way the sheets land. A face-up printer needs the last page first
// (/N), a face-down one the first page first (/C).
#pragma once

#include <cstddef>

#include "print/print_side.h"

namespace quireset::paper {

// The saved option that holds a printer's stored paper path, and its values.
inline constexpr char option_name[] = "quireset-paper-path";

// The stored value for a path: "collating" or "non-collating", followed by
// ",sheet-feeder" when a sheet feeder is in use.
const char* option_value(bool collating, bool sheet_feeder);
// Reads a stored value; false when it is none of the four.
bool read_option_value(const char* value, bool& collating, bool& sheet_feeder);

// The paper path of the destination (null: the one the printer names print
// to). With use_stored, a path stored for it answers first, type and sheet
// feeder as a whole. Then the server's word on stacking: a saved outputorder
// (reverse is face up: it is what the setting meant, though every job of
// quireset sets it to normal), a face-up default output bin, the driver's
// page stack order for its default bin, its default output order; when the
// server says nothing, face down, as the server itself assumes. False when
// there is no print server or no such destination.
bool find(const char* destination, bool use_stored, paper_path& path);

}  // namespace quireset::paper
