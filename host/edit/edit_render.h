// Renders a plan: the chosen pieces, scaled and letterboxed to one size and
// rate, the music as the sound, the effects over the frames.
//
// Frame k of the edit shows, for the segment holding it, the clip's frame at
// sourceIn + (k - first frame of the segment) / rate; segments start at the
// frame nearest to their music time. Decoding and scaling run on a thread of
// their own a few frames ahead of the effects and the encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/edit/edit_effects.h"
#include "host/edit/edit_types.h"

namespace vorna::host::edit {

struct RenderSettings {
  int width = 0;
  int height = 0;
  int rateNum = 25;
  int rateDen = 1;
  EffectSettings effects;
  std::string preset = "veryfast";  // libx264
  bool quiet = false;
};

struct RenderStats {
  int64_t frames = 0;
  double seconds = 0;  // wall time
};

// The first frame of each segment, and the total as the last entry.
std::vector<int64_t> segmentFrames(const Plan& plan, int rateNum, int rateDen);

// Throws CommandError; a failure leaves no output.
RenderStats renderPlan(const Plan& plan, const MusicInfo& music, const std::vector<ClipInfo>& clips,
                       const RenderSettings& settings, const std::string& output);

}  // namespace vorna::host::edit
