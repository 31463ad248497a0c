// The turn between the two sides of a two-sided print: side A followed
// until it is printed, the advice on its pile, the question, and side B
// released or cancelled, all through the seam of turn_seam.h.
#pragma once

#include "print/print_system.h"
#include "print/turn_seam.h"

namespace quireset::turn {

// How long the print server may stay out of reach before the turn gives
// up on it, and how often a job is asked about.
inline constexpr int64_t server_patience_ms = 5 * 60 * 1000;
inline constexpr int poll_interval_ms = 250;

// The whole turn. The result is the run's exit status.
turn_result run_turn(print_server& server, turn_console& console, const turn_plan& plan);

// quireset --side-b: a side B held since an earlier run, its side A's pile
// put back as plan.advice says; the same question and the same ways to an
// end as the turn's.
turn_result run_side_b(print_server& server, turn_console& console, const turn_plan& plan);

}  // namespace quireset::turn
