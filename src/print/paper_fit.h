// The paper path as quireset stores it, and the test sheets' reckoning of
// the one that fits what came out of a printer. Nothing here talks to the
// print server.
#pragma once

#include <cstring>
#include <initializer_list>

namespace quireset::paper {

// The saved option that holds a printer's stored paper path, and its values.
inline constexpr char option_name[] = "quireset-paper-path";

// The test sheets: what the user saw, and the paper path that makes side B
// land upright on the backs of side A.
//
// The test prints four pages on two sheets two-sided, with a type and
// sheet feeder setting; the user puts side A's pile back as the guided
// advice says for that setting. The advice names the sheet to be fed first:
// the one printed last, or with /C /F the one printed first. Page 1 on the
// back of page 2 means the printer fed the sheet meant; on the back of page
// 4, the other one.
enum class landing : char {
  right = 'r',         // page 1 on the back of page 2, page 3 on the back of 4, upright
  other_sheets = 'w',  // page 1 on the back of page 4
  upside_down = 't',   // on the right backs, but upside down
  not_on_backs = 's'   // printed over the fronts, or not on the sheets at all
};

struct fitting {
  bool fits;  // a setting of the program makes it land right
  bool collating;
  bool sheet_feeder;
  const char* advice;  // when nothing fits: how to put the pile back instead
};

// The stored value for a path: "collating" or "non-collating", followed by
// ",sheet-feeder" when a sheet feeder is in use.
inline const char* option_value(bool collating, bool sheet_feeder) {
  if (collating) return sheet_feeder ? "collating,sheet-feeder" : "collating";
  return sheet_feeder ? "non-collating,sheet-feeder" : "non-collating";
}

// Reads a stored value; false when it is none of the four.
inline bool read_option_value(const char* value, bool& collating, bool& sheet_feeder) {
  for (const bool c : {true, false}) {
    for (const bool f : {false, true}) {
      if (std::strcmp(value, option_value(c, f)) == 0) {
        collating = c;
        sheet_feeder = f;
        return true;
      }
    }
  }
  return false;
}

// The setting that makes side B land right, from the setting the test
// printed with, how the printer stacks, and what the user saw.
inline fitting fit(bool printed_collating, bool printed_sheet_feeder, bool stacks_face_up,
                   landing seen) {
  switch (seen) {
    case landing::upside_down:
      return {false, false, false,
              "side B is upside down on the backs of side A: no setting of quireset turns a "
              "page round. Put the pile back the other way round, the other edge of the sheets "
              "going in first, the same side up."};
    case landing::not_on_backs:
      return {false, false, false,
              "side B did not land on the blank backs: the pile went back in with its printed "
              "sides where this printer prints. Put it back turned over, the blank backs where "
              "the printed sides were."};
    case landing::right:
    case landing::other_sheets:
      break;
  }
  // The sheet the advice had fed first, and the one the printer took.
  const bool meant_first_printed = printed_collating && printed_sheet_feeder;
  const bool took_first_printed = meant_first_printed != (seen == landing::other_sheets);
  if (stacks_face_up && took_first_printed) {
    return {false, false, false,
            "this printer stacks face up and took the sheet printed first first, and no setting "
            "of quireset then puts side B on the right backs in order. Put the pile back the "
            "other way, so that the sheet printed last (the top one as it came out) goes in "
            "first, and print with /N."};
  }
  if (stacks_face_up) return {true, false, false, nullptr};
  return {true, true, took_first_printed, nullptr};
}

}  // namespace quireset::paper
