// The room a text's output files take on the disk, set aside before their
// pages are written: into a new file the writes then fill blocks that are
// there already, in place of reserving room for each.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "run/plan.h"
#include "run/run_state.h"

namespace quireset {

// Outputs smaller than this are written as they come: for them the call
// that sets room aside costs more than it spares.
constexpr uint64_t room_threshold = uint64_t{1} << 20;

// The bytes one output of the plan holds when it is done: the blank sheet
// it begins with, its pages with the ejects their edits add, and the
// end-of-text byte. Double spaced, the CR LF ahead of each line comes on
// top (the scan counts no lines), so that it is the least the output takes.
uint64_t planned_bytes(const run_plan& plan, const text_pages& pages, plan_output output);

// Sets aside the planned bytes of each output file of the plan that takes
// at least room_threshold of them, as reserve does: nothing the outputs
// hold changes, and where the host cannot, the writes go on as before.
void reserve_output_room(host& sys, const run_plan& plan, const text_pages& pages,
                         const output_files& files);

}  // namespace quireset
