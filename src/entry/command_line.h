// The job from the arguments: the input filespec, the output filespec and
// the options. Serves the command line and the entry screen alike.
#pragma once

#include <cstdint>

#include "run/run_state.h"

namespace quireset {

// The job's words as the entry point received them (entry 0 the
// program's): argument_count and argument_list, input_arg and second_arg
// (entries 1 and 2, empty when absent), job_title (null: the input
// filespec names the print jobs), and no page length or output name yet.
// Takes up to max_arguments entries, and at least entry 0; returns how many
// were left out past that limit (0 when none).
int pick_up_words(job& j, int argument_count, const char* const* argument_list,
                  const char* job_title);

// Fills the job from input_arg, second_arg and the option arguments: the
// input's name, the output's name or the second argument's option, then
// each option in turn, with a hint for what is read otherwise than
// written. Entry lines typed at the entry screen (e.entered_count) keep
// their cuts. Ends the run through fail_run on a name that is too long or
// holds "*", and on a page length or booklet size it cannot take, with the
// range kept in f for the failure to give.
void parse_arguments(run_context& r, job& j, const entry_buffers& e, failure_record& f);
// input_arg into input_name: a typed line without its blanks and tabs, a
// command-line word as it stands. Fails the run on "*" or a name too long.
void copy_input_name(run_context& r, job& j, bool typed);
// second_arg into output_name, and output_named set (a typed line ends at
// its line feed). Fails the run on "*" or a name too long.
void copy_output_name(run_context& r, job& j, bool typed);
// One option word ("/B", "/l=66", ...), by its letter in either case; an
// unknown letter changes nothing.
void apply_option(run_context& r, job& j, failure_record& f, const char* option);
// The page length of a /L word: the first number within the option's first
// 21 characters (none: 0); outside 0 to 99 the run fails, saying so.
uint16_t read_page_length(run_context& r, failure_record& f, const char* option);
// /Q, /Q= and /Q=0 (one booklet) or /Q=n (quires of n sheets, n up to
// max_quire_sheets) into booklet, quire_sheets and booklet_option; any
// other /Q word fails the run, saying so.
void read_quire_size(run_context& r, job& j, failure_record& f, const char* option);
constexpr int max_quire_sheets = 99;

// True when a second argument is an option and not an output filespec: it
// begins with "/" and holds no further "/" (an absolute path does).
bool is_option_word(const char* word);

}  // namespace quireset
