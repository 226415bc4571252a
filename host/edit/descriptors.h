// Reads the music and video descriptors into what the planner works with.
#pragma once

#include <string>

#include "host/edit/edit_types.h"

namespace vorna::host::edit {

// The tempo ("a2"), the full-band beats ("a3", whose last pair is the end
// marker: its time is the music's length, it is no beat), and the levels
// ("a5"). Throws CommandError (exit 1) naming the descriptor when it is
// damaged or not a music descriptor.
MusicInfo readMusicDescriptor(const std::string& descriptor, const std::string& source);

// The frame rate ("v2"), the cut times ("v3") and the rows ("v4"). The
// picture size is not in the descriptor: width and height stay 0.
ClipInfo readClipDescriptor(const std::string& descriptor, const std::string& source);

}  // namespace vorna::host::edit
