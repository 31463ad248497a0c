// The job from the arguments: the input filespec, the output filespec and
// the options. Serves the command line and the entry screen alike.
#pragma once

#include "run/run_state.h"

namespace quireset {

// Fills the job from input_arg, second_arg and the option arguments: the
// input's name, the output's names or the second argument's option, then
// each option in turn, with a hint for what is read otherwise than
// written. Ends the run through fail_run on a name that is too long or
// holds "*", and on a page length or booklet size it cannot take.
void parse_arguments(run_state& s);
// input_arg into input_name: a typed line without its blanks and tabs, a
// command-line word as it stands. Fails the run on "*" or a name too long.
void copy_input_name(run_state& s);
// second_arg into output_name, with name_a and name_b the same for now (a
// typed line ends at its line feed). Fails the run on "*" or a name too
// long.
void copy_output_names(run_state& s);
// One option word ("/B", "/l=66", ...), by its letter in either case; an
// unknown letter changes nothing.
void apply_option(run_state& s, const char* option);
// page_length from the first number within the option's first 21
// characters (none: 0); outside 0 to 99 the run fails, saying so.
void read_page_length(run_state& s, const char* option);
// /Q, /Q= and /Q=0 (one booklet) or /Q=n (quires of n sheets, n up to
// max_quire_sheets); any other /Q word fails the run, saying so.
void read_quire_size(run_state& s, const char* option);
constexpr int max_quire_sheets = 99;

// True when a second argument is an option and not an output filespec: it
// begins with "/" and holds no further "/" (an absolute path does).
bool is_option_word(const char* word);

}  // namespace quireset
