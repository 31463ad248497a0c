#include "entry/command_line.h"

#include <cstring>

#include "run/hint.h"
#include "run/messages.h"
#include "run/run_end.h"

namespace quireset {

namespace {

constexpr char option_list[] = "/B /N /C /F /D /L=n /Q";

// A page length's digit search looks at the option's first 21 characters
// (the "/" included) and stops there.
constexpr int digit_search_length = 21;

bool is_option_letter(char c) {
  return c != '\0' && std::strchr("BbNnCcDdFfLlQq", c) != nullptr;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// What an option letter asks for, in a few words.
const char* option_meaning(char letter) {
  switch (letter) {
    case 'B':
    case 'b':
      return "two-sided printing";
    case 'N':
    case 'n':
      return "a non collating printer";
    case 'C':
    case 'c':
      return "a collating printer";
    case 'D':
    case 'd':
      return "double spacing";
    case 'F':
    case 'f':
      return "a sheet feeder";
    case 'Q':
    case 'q':
      return "a booklet";
    default:
      return "a page length";
  }
}

// A word that begins with "-" and reads as one of the switches written the
// way other programs write theirs: "-B", "-c", "-L=66", "-Q=2".
bool dash_for_slash(const char* word) {
  if (word[0] != '-' || !is_option_letter(word[1])) return false;
  return word[2] == '\0' || word[1] == 'L' || word[1] == 'l' ||
         ((word[1] == 'Q' || word[1] == 'q') && word[2] == '=');
}

// Whether anything but blanks follows.
bool more_than_blanks(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\t') return true;
  }
  return false;
}

// What became of a page length option, where the number read differs
// from what was written.
void hint_page_length(run_context& r, const char* option, uint16_t page_length) {
  int p = 0;
  while (p < digit_search_length && option[p] != '\0' && !is_digit(option[p]))
    ++p;
  if (!is_digit(option[p])) {
    hint(r, "%s: no page length: pages end at form feeds only", option);
    return;
  }
  // Between the letter and the number: nothing, "=" or ":" read as written;
  // anything else (a "-" among it) is passed over by the search for a digit.
  const int first_digit = p;
  const bool passed_over =
      first_digit > 3 || (first_digit == 3 && option[2] != '=' && option[2] != ':');
  while (is_digit(option[p]))
    ++p;
  const bool cut = more_than_blanks(option + p);
  if (!passed_over && !cut) return;
  const char* why = !cut          ? "what is not a digit before the number is passed over"
                    : passed_over ? "what is not a digit before the number is passed over, and "
                                    "the number ends at its first non-digit"
                                  : "the number ends at its first non-digit";
  hint(r, "%s counts as /%c=%d: %s", option, option[1], page_length, why);
}

// An option word as applied: unknown letters are passed over, and only the
// letter after "/" counts.
void hint_option(run_context& r, const char* option, uint16_t page_length) {
  if (!is_option_letter(option[1])) {
    hint(r, "%s is not an option: passed over (options: %s)", option, option_list);
  } else if (option[1] == 'L' || option[1] == 'l') {
    hint_page_length(r, option, page_length);
  } else if (option[1] == 'Q' || option[1] == 'q') {
    return;  // read whole, or refused
  } else if (more_than_blanks(option + 2)) {
    hint(r, "%s counts as /%c: only the letter after / is read", option, option[1]);
  }
}

// A word from the third on that is no option.
void hint_other_word(run_context& r, const char* word) {
  if (word[0] == '\0') return;  // an empty word, from a script's empty variable say
  if (dash_for_slash(word)) {
    hint(r, "%s is not an option: options begin with /: /%s for %s", word, word + 1,
         option_meaning(word[1]));
  } else if (word[0] == '-') {
    hint(r, "%s is not an option: options begin with /, and quireset --help alone shows them",
         word);
  } else {
    hint(r, "%s is passed over: only the first two words name files, and options begin with /",
         word);
  }
}

}  // namespace

int pick_up_words(job& j, int argument_count, const char* const* argument_list,
                  const char* job_title) {
  const int dropped = argument_count > max_arguments ? argument_count - max_arguments : 0;
  if (argument_count > max_arguments) argument_count = max_arguments;
  if (argument_count < 1) argument_count = 1;
  j.argument_count = argument_count;
  for (int i = 0; i < argument_count; ++i)
    j.argument_list[i] = argument_list[i];
  j.input_arg = argument_at(j, 1);
  j.second_arg = argument_at(j, 2);
  j.job_title = job_title;
  j.page_length = 0;
  j.output_named = 0;
  return dropped;
}

void copy_input_name(run_context& r, job& j, bool typed) {
  // A typed line goes by position: a blank or tab leaves its zero, so the
  // name ends there, but what follows is still stored (unseen) and still
  // tested for "*". A command-line word is a name as it stands, blanks and
  // tabs included.
  for (int p = 0;; ++p) {
    const char c = j.input_arg[p];
    if (c != '\0' && p == name_size - 1) {
      fail_name_too_long(r, "the input's name", std::strlen(j.input_arg));
    }
    if (typed && (c == ' ' || c == '\t')) continue;
    j.input_name[p] = c;
    if (c == '*') fail_run(r, msg::input_wildcard, j.input_name);
    if (c == '\0') return;
  }
}

void copy_output_name(run_context& r, job& j, bool typed) {
  // A line feed ends a typed line; in a command-line word it is part of the
  // name.
  for (int p = 0;; ++p) {
    const char c = j.second_arg[p];
    if ((typed && c == '\n') || c == '\0') {
      j.output_name[p] = '\0';
      break;
    }
    if (c == '*') fail_run(r, msg::output_wildcard);
    if (p == name_size - 1) {
      size_t length = static_cast<size_t>(p);
      while (j.second_arg[length] != '\0' && !(typed && j.second_arg[length] == '\n'))
        ++length;
      fail_name_too_long(r, "the output's name", length);
    }
    j.output_name[p] = c;
  }
  j.output_named = 1;
}

bool is_option_word(const char* word) {
  return word[0] == '/' && std::strchr(word + 1, '/') == nullptr;
}

uint16_t read_page_length(run_context& r, failure_record& f, const char* option) {
  int p = 0;
  while (p < digit_search_length && option[p] != '\0' && !(option[p] >= '0' && option[p] <= '9'))
    ++p;
  bool negative = false;
  if (option[p] == '+' || option[p] == '-') negative = option[p++] == '-';
  // Any digit beyond two makes the number too large, however many follow.
  long value = 0;
  for (; option[p] >= '0' && option[p] <= '9'; ++p) {
    if (value <= 99) value = value * 10 + (option[p] - '0');
  }
  if ((negative && value != 0) || value > 99) {
    hint_at_failure(r, f, "%s: the page length is 0 to 99 lines (0: pages end at form feeds only)",
                    option);
    fail_run(r, msg::page_length_invalid);
  }
  return static_cast<uint16_t>(value);
}

void read_quire_size(run_context& r, job& j, failure_record& f, const char* option) {
  // "/Q", "/Q=" and "/Q=0": one booklet; "/Q=n": quires of n sheets. Any
  // other word would be a guess at what was meant, and paper is lost on a
  // wrong guess.
  int value = 0;
  bool good = option[2] == '\0' || option[2] == '=';
  if (option[2] == '=') {
    for (const char* p = option + 3; *p != '\0' && good; ++p) {
      good = is_digit(*p);
      if (good && value <= max_quire_sheets) value = value * 10 + (*p - '0');
    }
  }
  if (!good || value > max_quire_sheets) {
    hint_at_failure(r, f,
                    "%s: a booklet is /Q, all sheets folded together, or /Q=n, quires of n sheets "
                    "(n from 1 to %d); nothing was written",
                    option, max_quire_sheets);
    fail_run(r, "", nullptr, "");
  }
  j.booklet = 1;
  j.quire_sheets = static_cast<uint8_t>(value);
  j.booklet_option = option;
}

void apply_option(run_context& r, job& j, failure_record& f, const char* option) {
  switch (option[1]) {
    case 'C':
    case 'c':
      j.collating = 1;
      j.type_named = 1;
      break;
    case 'N':
    case 'n':
      j.collating = 0;
      j.type_named = 1;
      break;
    case 'D':
    case 'd':
      if (j.text_option == nullptr) j.text_option = option;
      j.double_space = 1;
      break;
    case 'B':
    case 'b':
      j.two_sided = 1;
      break;
    case 'L':
    case 'l':
      if (j.text_option == nullptr) j.text_option = option;
      j.page_length = read_page_length(r, f, option);
      break;
    case 'F':
    case 'f':
      j.sheet_feeder = 1;
      j.feeder_named = 1;
      break;
    case 'Q':
    case 'q':
      read_quire_size(r, j, f, option);
      break;
    default:
      break;  // unknown letters, and a lone "/", do nothing
  }
}

void parse_arguments(run_context& r, job& j, const entry_buffers& e, failure_record& f) {
  const bool typed = words_typed(e);
  copy_input_name(r, j, typed);

  j.two_sided = j.double_space = j.sheet_feeder = j.collating = 0;
  if (is_option_word(j.second_arg)) {
    apply_option(r, j, f, j.second_arg);
    hint_option(r, j.second_arg, j.page_length);
  } else if (j.second_arg[0] != '\0') {
    copy_output_name(r, j, typed);
    if (dash_for_slash(j.second_arg)) {
      hint(r, "%s is taken as the output file: options begin with /: /%s for %s", j.output_name,
           j.second_arg + 1, option_meaning(j.second_arg[1]));
    } else if (j.second_arg[0] == '-') {
      hint(r, "%s is taken as the output file: options begin with /", j.output_name);
    }
  }

  for (int i = 3; i < j.argument_count; ++i) {
    j.option_arg = argument_at(j, i);
    if (j.option_arg[0] == '/') {
      apply_option(r, j, f, j.option_arg);
      hint_option(r, j.option_arg, j.page_length);
    } else {
      hint_other_word(r, j.option_arg);
    }
  }
}

}  // namespace quireset
