// Demo step of vorna edit: cuts music videos from music and clips it makes.
#pragma once

#include "host/demo.h"

namespace vorna::host::edit {

// Writes the music and the clips into ctx.outDir, runs two edits (the second
// reuses the first's descriptors) and prints what they made.
void demoEdit(const DemoContext& ctx);

}  // namespace vorna::host::edit
