#include "entry/command_line.h"

#include <cstring>

#include "run/hint.h"
#include "run/messages.h"
#include "run/run_end.h"

namespace quireset {

namespace {

constexpr char option_list[] = "/B /N /C /F /D /L=n";

bool is_option_letter(char c) {
  return c != '\0' && std::strchr("BbNnCcDdFfLl", c) != nullptr;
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
void hint_page_length(run_state& s, const char* option) {
  int p = 0;
  while (p < 21 && option[p] != '\0' && !(option[p] >= '0' && option[p] <= '9'))
    ++p;
  if (!(option[p] >= '0' && option[p] <= '9')) {
    hint(s, "%s: no page length: pages end at form feeds only", option);
    return;
  }
  while (option[p] >= '0' && option[p] <= '9')
    ++p;
  if (more_than_blanks(option + p)) {
    hint(s, "%s counts as /%c=%d: the number ends at its first non-digit", option, option[1],
         s.page_length);
  }
}

// An option word as applied: unknown letters are passed over, and only the
// letter after "/" counts.
void hint_option(run_state& s, const char* option) {
  if (!is_option_letter(option[1])) {
    hint(s, "%s is not an option: passed over (options: %s)", option, option_list);
  } else if (option[1] == 'L' || option[1] == 'l') {
    hint_page_length(s, option);
  } else if (more_than_blanks(option + 2)) {
    hint(s, "%s counts as /%c: only the letter after / is read", option, option[1]);
  }
}

// A word from the third on that is no option.
void hint_other_word(run_state& s, const char* word) {
  if (word[0] == '\0') return;  // an empty word, from a script's empty variable say
  if (word[0] == '-') {
    hint(s, "%s is not an option: options begin with /", word);
  } else {
    hint(s, "%s is passed over: only the first two words name files, and options begin with /",
         word);
  }
}

}  // namespace

void copy_input_name(run_state& s) {
  // By position: a blank or tab leaves its zero, so the name ends there, but
  // what follows is still stored (unseen) and still tested for "*".
  for (int p = 0;; ++p) {
    const char c = s.input_arg[p];
    if (c != '\0' && p == name_size - 1) fail_run(s, msg::filespec_too_long);
    if (c == ' ' || c == '\t') continue;
    s.input_name[p] = c;
    if (c == '*') fail_run(s, msg::input_wildcard, s.input_name);
    if (c == '\0') return;
  }
}

void copy_output_names(run_state& s) {
  for (int p = 0;; ++p) {
    const char c = s.second_arg[p];
    if (c == '\n' || c == '\0') {
      s.output_name[p] = s.name_a[p] = s.name_b[p] = '\0';
      break;
    }
    if (c == '*') fail_run(s, msg::output_wildcard);
    if (p == name_size - 1) fail_run(s, msg::filespec_too_long);
    s.output_name[p] = s.name_a[p] = s.name_b[p] = c;
  }
  s.output_named = 1;
}

bool is_option_word(const char* word) {
  return word[0] == '/' && std::strchr(word + 1, '/') == nullptr;
}

void read_page_length(run_state& s, const char* option) {
  s.page_length = 0;
  int p = 0;
  while (p < 21 && option[p] != '\0' && !(option[p] >= '0' && option[p] <= '9'))
    ++p;
  bool negative = false;
  if (option[p] == '+' || option[p] == '-') negative = option[p++] == '-';
  // Any digit beyond two makes the number too large, however many follow.
  long value = 0;
  for (; option[p] >= '0' && option[p] <= '9'; ++p) {
    if (value <= 99) value = value * 10 + (option[p] - '0');
  }
  if ((negative && value != 0) || value > 99) fail_run(s, msg::page_length_invalid);
  s.page_length = static_cast<uint16_t>(value);
}

void apply_option(run_state& s, const char* option) {
  switch (option[1]) {
    case 'C':
    case 'c':
      s.collating = s.forward_now = 1;
      break;
    case 'N':
    case 'n':
      s.collating = s.forward_now = 0;
      break;
    case 'D':
    case 'd':
      if (s.text_option == nullptr) s.text_option = option;
      s.double_space = 1;
      break;
    case 'B':
    case 'b':
      s.two_sided = 1;
      break;
    case 'L':
    case 'l':
      if (s.text_option == nullptr) s.text_option = option;
      read_page_length(s, option);
      break;
    case 'F':
    case 'f':
      s.sheet_feeder = 1;
      break;
    default:
      break;  // unknown letters, and a lone "/", do nothing
  }
}

void parse_arguments(run_state& s) {
  copy_input_name(s);

  s.two_sided = s.double_space = s.sheet_feeder = s.collating = s.forward_now = 0;
  if (is_option_word(s.second_arg)) {
    apply_option(s, s.second_arg);
    hint_option(s, s.second_arg);
  } else if (s.second_arg[0] != '\0') {
    copy_output_names(s);
    if (s.second_arg[0] == '-') {
      hint(s, "%s is taken as the output file: options begin with /", s.output_name);
    }
  }

  for (int i = 3; i < s.argument_count; ++i) {
    s.option_arg = argument_at(s, i);
    if (s.option_arg[0] == '/') {
      apply_option(s, s.option_arg);
      hint_option(s, s.option_arg);
    } else {
      hint_other_word(s, s.option_arg);
    }
  }
}

}  // namespace quireset
