// The one way a run opens what it writes to, for a text and a PDF alike:
// the single output (a named file or device, or the temporary file), the
// pair of a two-sided run with its same-file check and locks, and the two
// jobs of a two-sided print. The route that writes the bytes (the text
// writer, the PDF writer) does not open or close a file of its own.
#pragma once

#include "run/output_names.h"
#include "run/run_state.h"

namespace quireset {

// Opens an output for writing, refusing the input file itself, by whatever
// name and on whichever side of the console: writing over the text while
// reading it back would destroy it. A file that is standard output, whatever
// its name (/dev/stdout among them), is written through the console, so that
// the pages follow the messages instead of overwriting them.
// A PDF's output file is replaced whole (host::open_replacing): written
// beside its name and put in place by put_outputs_in_place, so that an
// older output survives a failed or stopped run. A text's is written in
// place, as it always has been.
file_handle open_output(run_context& r, const job& j, const text_pages& t, const output_files& f,
                        const char* filespec, const char* failure, const char* name);

// Puts every output replaced whole in place under its name, once all are
// complete on the disk (for a pair, both): fails the run when one cannot
// be, the ones not in place yet removed.
void put_outputs_in_place(run_context& r);

// Takes the output's lock before a byte goes into it: two runs writing one
// file at once would leave a mix of both texts in it.
void lock_or_fail(run_context& r, file_handle h, const char* failure, const char* name);

// Single-sided: opens and locks output_file, the temporary file when no
// output is named, else output_name. A filespec given stands in for
// output_name as what is opened (the console, for a PDF that goes to
// standard output); the failure still names output_name.
void open_single_output(run_context& r, const job& j, const text_pages& t, output_files& f,
                        const char* filespec = nullptr);

// Two-sided into files: opens file_a (unless with_a is false: a side that
// holds nothing gets no file) and file_b under name_a and name_b, as
// form_two_sided_names left them, refuses the two names when they are one
// file, and locks both before either takes a byte: a run that finds one of
// them taken writes neither.
void open_pair(run_context& r, const job& j, const text_pages& t, output_files& f, bool with_a);

// Makes name_a and name_b of the job's output_name: the filespec up to its
// first full stop (on a typed line also a blank) or its end, searched from
// after its last "/", followed by ".A" and ".B". Fails when the result does
// not fit its field.
void form_two_sided_names(run_context& r, const job& j, const entry_buffers& e, output_files& f);

// Ends an output after its last byte: an existing file that was longer loses
// its old tail, so that no reader finds the old pages behind the new ones.
void cut_and_close(run_context& r, file_handle& h);

}  // namespace quireset
