// The entry screen: with no words on the command line, the help panel over
// the text screen and the answers asked for on the console, handed over as
// a command line would have given them.
#pragma once

#include "run/run_state.h"

namespace quireset {

// In an 80-column text mode: saves the screen and draws the panel, asks for
// the input filespec, the output filespec and up to seven options, puts the
// screen back and leaves input_arg, second_arg, argument_list entries 3 on
// and entered_count set, argument_count raised by the words typed. In any
// other mode, or with no display, asks nothing and changes no word (a hint
// says why when the text is to come from the keyboard). Ends the run when
// no input filespec is typed.
void entry_screen(run_context& r, job& j, entry_buffers& e);

}  // namespace quireset
