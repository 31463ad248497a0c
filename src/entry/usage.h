// The two words that ask about the program instead of running a job.
#pragma once

namespace quireset {

// What "quireset --help" prints: a short usage.
extern const char usage_text[];
// What "quireset --version" prints.
extern const char version_text[];

// The text to print in place of a job when the command line holds exactly
// one word and that word is "--help" or "--version"; nullptr otherwise, so
// that every other command line (a file named "--help" among its words
// included) is a job as usual. Entry 0 is the program's own.
const char* info_text(int argument_count, const char* const* argument_list);

}  // namespace quireset
