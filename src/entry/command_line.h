// The job from the arguments: the input filespec, the output filespec and
// the options. Serves the command line and the entry screen alike.
#pragma once

#include "run/run_state.h"

namespace quireset {

void parse_arguments(run_state& s);
void copy_input_name(run_state& s);
void copy_output_names(run_state& s);
void apply_option(run_state& s, const char* option);
void read_page_length(run_state& s, const char* option);
// /Q, /Q= and /Q=0 (one booklet) or /Q=n (quires of n sheets, n up to
// max_quire_sheets); any other /Q word fails the run, saying so.
void read_quire_size(run_state& s, const char* option);
constexpr int max_quire_sheets = 99;

// True when a second argument is an option and not an output filespec: it
// begins with "/" and holds no further "/" (an absolute path does).
bool is_option_word(const char* word);

}  // namespace quireset
