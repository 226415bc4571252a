/*
 * Turns a plan's segments into a ShotList of frame-counted events. The rate defaults to 25 when it
 * is not positive or is NaN.
 */
#include "host/edit/plan_shots.h"

#include <cmath>

namespace vorna::host::edit {

ShotList planShots(const Plan& plan, double rate) {
  ShotList list;
  list.rate = rate > 0 ? rate : 25;
  const auto frame = [&](double seconds) { return static_cast<int64_t>(std::llround(seconds * list.rate)); };
  for (const Segment& s : plan.segments) {
    Shot shot;
    shot.source = s.source;
    shot.recordFrame = frame(s.start);
    shot.frameCount = frame(s.end) - shot.recordFrame;
    shot.firstFrame = frame(s.sourceIn);
    // A segment whose rounded ends are equal is dropped; at 25 fps, 0.01 to 0.015 s rounds to 0
    // frames.
    if (shot.frameCount > 0) list.shots.push_back(shot);
  }
  return list;
}

}  // namespace vorna::host::edit
