// The files of the second pass: the input opened again, the output file or
// the .A/.B pair, the leading blank sheet, the operator notes, and the
// end-of-text byte that finishes every output file.
#pragma once

#include "run/run_state.h"

namespace quireset {

void open_outputs(run_state& s);
void finish_outputs(run_state& s);

// The text read in the second pass must be the one the first pass read:
// a file replaced or rewritten in between (or while the pages are being
// written) fails the run with the second pass's read failure.
void check_input_unchanged(run_state& s);

// Opens an output for writing, refusing the input file itself, by whatever
// name and on whichever side of the console: writing over the text while
// reading it back would destroy it. A file that is standard output, whatever
// its name (/dev/stdout among them), is written through the console, so that
// the pages follow the messages instead of overwriting them.
file_handle open_output(run_state& s, const char* filespec, const char* failure, const char* name);

// Takes the output's lock before a byte goes into it: two runs writing one
// file at once would leave a mix of both texts in it.
void lock_or_fail(run_state& s, file_handle h, const char* failure, const char* name);

// Ends an output after its last byte: an existing file that was longer loses
// its old tail, so that no reader finds the old pages behind the new ones.
void cut_and_close(run_state& s, file_handle& h);

// Two-sided with this many pages of text: the operator notes about the
// blank and the header sheets, by the rule of blank_sheet_first.
void print_two_sided_notes(run_state& s, int sheets);

// Standard error that is the input or one of the outputs is written not at
// all in this run; else what was held for it until now goes out. Made as
// soon as the names are known, before any file is opened.
void guard_standard_error(run_state& s);

// Turns name_a and name_b into the filespec up to its first full stop (on
// a typed line also a blank) or its end, searched from after its last "/",
// followed by ".A" and ".B". Fails when the result does not fit its field.
void form_two_sided_names(run_state& s);

}  // namespace quireset
