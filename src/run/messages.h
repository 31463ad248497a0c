// Every text the run prints, byte for byte.
#pragma once

namespace quireset::msg {

// Failures.
inline constexpr char no_input_filespec[] = "\n - No input filespec entered - \n";
// A message absent from the file_messages table in run_end.cc, as this one is, gets no system
// reason on standard error.
inline constexpr char input_wildcard[] = "\n - Wildcards are not allowed in input filename - \n";
inline constexpr char page_length_invalid[] = "\n\n - Page length is invalid value - \n";
inline constexpr char output_wildcard[] = "\n\n - Wildcards are not allowed - \n";
inline constexpr char filespec_too_long[] = "\n - Filespec is too long - \n";
// fail_run finds the file failures by comparing the whole text, so two messages with the same
// wording would be treated alike.
inline constexpr char input_not_found[] = "\n\n - User input file not found - \n";
inline constexpr char input_unreadable[] = "\n\n - User input file cannot be read - \n";
inline constexpr char over_capacity[] = "\n - File exceeds capacity of this program - \n";
inline constexpr char temp_not_opened[] = "\n\n - Temp0.fil file not opened - \n";
inline constexpr char output_not_created[] = "\n\n - User output file not created -\n";
// With no line feed at its start, this goes on from wherever the console's line stands.
inline constexpr char output_a_not_created[] = "> - User output file.a not created -\n";
inline constexpr char output_b_not_created[] = "> - User output file.b not created -\n";
inline constexpr char output_is_input[] = "\n\n - User output file is the user input file -\n";
// After the .b name line, when both names reach one file.
inline constexpr char same_file_as[] = "is the same file as ";
inline constexpr char seek_failed[] = "\n - Error seeking through user file  - \n";
// read_or_fail prints whichever read failure its caller passes; seek_or_fail has its text built
// in.
inline constexpr char read_failed_single[] = "\n\n - Error reading user input file (pass 2) - \n";
inline constexpr char read_failed_two_sided[] = "\n\n - Error reading user input file - \n";
// Also takes the place of another failure's message, name and detail when the bytes written before
// that failure cannot be flushed.
inline constexpr char write_failed[] = "\n\n - Error writing to user output file - \n";

// Progress, with the page count.
inline constexpr char page_count_format[] = "\n ... number of pages to process = %d\n";

// The entry screen's prompts.
inline constexpr char prompt_input[] = "\n  > Input filespecs  ?: ";
inline constexpr char prompt_output[] = "\n  > Output filespecs ?: ";
// One line feed more than the next prompt, which sets the first option apart from the filespecs by
// an empty line.
inline constexpr char prompt_first_option[] = "\n\n  > Enter an option <ret> ?: ";
inline constexpr char prompt_option[] = "\n  > Enter an option <ret> ?: ";

// Two-sided printing: the warning and the operator notes.
inline constexpr char single_page_warning[] =
    "\n\n - warning ...cannot back side print a single page -\n";
inline constexpr char note_remove_blank[] =
    "\n ... remove blank sheet at end of [user file.a], if any  \n";
inline constexpr char note_remove_headers[] =
    "\n ... also remove any header sheets at front of [user file.a], if any  \n";
// The sentence stops at a comma and goes on in note_add_blank, which is indented and has no line
// feed in front; the two belong together, in this order.
inline constexpr char note_keep_blank[] =
    "\n ... do NOT remove blank sheet at end of [user file.a], \n";
inline constexpr char note_add_blank[] = "     add blank sheet if none present  \n";

}  // namespace quireset::msg
