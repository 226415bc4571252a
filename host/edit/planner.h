// The edit's plan, made from the descriptors alone (no decoding).
//
// Cuts fall on full-band beats (never on the end marker, which only carries
// the music's length). A segment lasts from minBeats to maxBeats beats of the
// tempo, give or take a quarter of a beat since detected beats wander around
// the tempo's grid: shorter where the music is loud, longer where it is quiet,
// and among the beats in reach the stronger ones win. The first segment starts
// at the music's start, which is rarely a beat: when no beat falls in its
// bounds it ends on the beat nearest to them (at most a beat away). The last
// segment ends at the edit's length.
//
// Each segment shows one piece of one shot of one clip (never across a cut of
// that clip). Among the shots long enough, those used least come first (no
// shot is used twice before every usable shot was used once); then higher
// quality, activity that follows the music's loudness, skin (people), and
// zone colours far from the previous segment's. The seed adds a small share to
// every choice, so another seed gives another plan where the scores are close.
#pragma once

#include "host/edit/edit_types.h"

namespace vorna::host::edit {

// How far a segment may stray from the beat bounds, in beats.
inline constexpr double kBeatTolerance = 0.25;

// Makes the plan. Clips too short for any segment are skipped and named in
// plan.warnings. Throws PlanError when no clip has usable footage, when the
// music has no length, or when the options are out of range.
Plan makePlan(const MusicInfo& music, const std::vector<ClipInfo>& clips, const PlanOptions& options);

// The shots of a clip: [start, end) from its cut list; the last ends one frame
// after the last frame's time.
struct ShotSpan {
  double start = 0;
  double end = 0;
};
std::vector<ShotSpan> shotsOf(const ClipInfo& clip);

}  // namespace vorna::host::edit
