// vorna inspect DESCRIPTOR --csv: a descriptor's records as one CSV table.
//
// One schema for every descriptor: the header "record,field,index,time,value",
// then one line per value. `record` is the record's name ("a3", "v4"), `field`
// says what the line holds, `index` counts within the record (the pair or the
// video row), `time` is in seconds where the value has one (else empty) and
// `value` is the number (empty for a time alone). Floats are printed so that
// they read back as the stored 32-bit values. Fields:
//   a2  tempo                     beats per minute
//   a3  beat | end                full-band beats (time, strength); the last
//                                 pair is the end marker (the music's duration),
//                                 flagged "end", not a beat
//   a4  beat                      high-band beats (time, strength)
//   a5  level                     loudness levels (time, level)
//   a9  lowest | highest | mean_of_means | mean_of_variances
//   v2  fps                       frames per second
//   v3  first_frame | cut | last_frame   times only: the first frame (0), each
//                                 cut, the last frame
//   v4  brightness | activity | quality | skin | zone_rRcC_red|green|blue
//                                 per row, time = the row's start; zone row R
//                                 counts from the bottom of the picture (R = 0,
//                                 as the descriptor stores it), column C from
//                                 the left; the reserved second skin value
//                                 (always 0) is left out
// Other records: "value" (float lists), "pair" (pair lists: time = first,
// value = second), "byte" (records of an unknown type). Empty records give no
// lines.
#pragma once

#include <string>

#include "analysis/common/DescriptorReader.h"

namespace vorna::host {

std::string descriptorCsv(const Descriptor& d);

}  // namespace vorna::host
