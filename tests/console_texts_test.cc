// The texts the run prints on standard output, pinned here once as the
// literals they are, byte for byte: every other test builds its
// expectations from msg::, so a change to a text would go unseen there.
#include <gtest/gtest.h>

#include <string>

#include "run/messages.h"

namespace quireset {
namespace {

// Pairs texts of msg:: with hand-typed copies in one table, which a single test walks, comparing
// the two sides row by row. A deliberate change to a listed text therefore needs the same change
// in its row. Nothing ties the table to msg:: as a whole, so a constant added there goes unchecked
// until it gets a row here.
struct console_text {
  // Only labels a failure; it is never compared with anything.
  const char* name;
  const char* text;  // as the program has it
  // Must be typed out, never taken from msg::, or the row would compare a text with itself.
  const char* literal;
};

// Irregular spacing counts: seek_failed has two blanks before its closing dash, and
// output_not_created has none after it. page_count_format is held unformatted, with its %d still
// in place.
const console_text texts[] = {
    {"no_input_filespec", msg::no_input_filespec, "\n - No input filespec entered - \n"},
    {"input_wildcard", msg::input_wildcard,
     "\n - Wildcards are not allowed in input filename - \n"},
    {"page_length_invalid", msg::page_length_invalid, "\n\n - Page length is invalid value - \n"},
    {"output_wildcard", msg::output_wildcard, "\n\n - Wildcards are not allowed - \n"},
    {"filespec_too_long", msg::filespec_too_long, "\n - Filespec is too long - \n"},
    {"input_not_found", msg::input_not_found, "\n\n - User input file not found - \n"},
    {"input_unreadable", msg::input_unreadable, "\n\n - User input file cannot be read - \n"},
    {"over_capacity", msg::over_capacity, "\n - File exceeds capacity of this program - \n"},
    {"temp_not_opened", msg::temp_not_opened, "\n\n - Temp0.fil file not opened - \n"},
    {"output_not_created", msg::output_not_created, "\n\n - User output file not created -\n"},
    {"output_a_not_created", msg::output_a_not_created, "> - User output file.a not created -\n"},
    {"output_b_not_created", msg::output_b_not_created, "> - User output file.b not created -\n"},
    {"output_is_input", msg::output_is_input, "\n\n - User output file is the user input file -\n"},
    {"same_file_as", msg::same_file_as, "is the same file as "},
    {"seek_failed", msg::seek_failed, "\n - Error seeking through user file  - \n"},
    {"read_failed_single", msg::read_failed_single,
     "\n\n - Error reading user input file (pass 2) - \n"},
    {"read_failed_two_sided", msg::read_failed_two_sided,
     "\n\n - Error reading user input file - \n"},
    {"write_failed", msg::write_failed, "\n\n - Error writing to user output file - \n"},
    {"page_count_format", msg::page_count_format, "\n ... number of pages to process = %d\n"},
    {"prompt_input", msg::prompt_input, "\n  > Input filespecs  ?: "},
    {"prompt_output", msg::prompt_output, "\n  > Output filespecs ?: "},
    {"prompt_first_option", msg::prompt_first_option, "\n\n  > Enter an option <ret> ?: "},
    {"prompt_option", msg::prompt_option, "\n  > Enter an option <ret> ?: "},
    {"single_page_warning", msg::single_page_warning,
     "\n\n - warning ...cannot back side print a single page -\n"},
    {"note_remove_blank", msg::note_remove_blank,
     "\n ... remove blank sheet at end of [user file.a], if any  \n"},
    {"note_remove_headers", msg::note_remove_headers,
     "\n ... also remove any header sheets at front of [user file.a], if any  \n"},
    {"note_keep_blank", msg::note_keep_blank,
     "\n ... do NOT remove blank sheet at end of [user file.a], \n"},
    {"note_add_blank", msg::note_add_blank, "     add blank sheet if none present  \n"},
};

TEST(console_texts, are_byte_for_byte_the_literals) {
  for (const console_text& t : texts) {
    // Every row fails at the same source line, so the label is what tells which text differs.
    SCOPED_TRACE(t.name);
    // Comparing the bare pointers would test addresses; the strings compare contents, up to the
    // first null byte. EXPECT rather than ASSERT lets the loop go on, so one run reports every
    // differing row.
    EXPECT_EQ(std::string(t.text), std::string(t.literal));
  }
}

}  // namespace
}  // namespace quireset
