// An edit's plan as a shot list for editors (the EDL and OpenTimelineIO
// writers of vorna analyse video --shots): one event per segment, naming the
// piece's clip, its source in and out points, and where it sits in the edit.
#pragma once

#include "host/edit/edit_types.h"
#include "host/shots_export.h"

namespace vorna::host::edit {

// Times become frames at the edit's rate, rounded to the nearest frame; a
// segment's length is the difference of its rounded ends, so the events lie
// end to end without gaps or overlaps.
ShotList planShots(const Plan& plan, double rate);

}  // namespace vorna::host::edit
