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

#include "print/paper_fit.h"
#include "print/print_system.h"

namespace quireset::paper {

// The paper path of the destination (null: the one the printer names print
// to). With use_stored, a path stored for it answers first, type and sheet
// feeder as a whole. Then the server's word on stacking: a saved outputorder
// (reverse is face up: it is what the setting meant, though every job of
// quireset sets it to normal), a face-up default output bin, the driver's
// page stack order for its default bin, its default output order; when the
// server says nothing, face down, as the server itself assumes. False when
// there is no print server or no such destination.
// When it returns false, path.reason says what is wrong.
bool find(const char* destination, bool use_stored, paper_path& path);

// Saves value as the destination's quireset-paper-path in the user's saved
// options, or root's in the system's; where gets the file's name, or the
// reason when it fails.
bool store(const char* destination, const char* value, char* where, size_t size);

// The terminal of the test's questions: true when /dev/tty opens.
bool terminal_to_ask();
// Asks on /dev/tty, each line starting "quireset: ", and waits for one of
// keys (either case; Ctrl-C and a terminal gone end the wait): the key as
// listed, or print_system::key_interrupted or key_hung_up.
int ask_key(const char* question, const char* keys);

}  // namespace quireset::paper
