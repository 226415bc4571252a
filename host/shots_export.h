// Shot lists for editors, made from a video descriptor's cut times:
// a CMX 3600 EDL (.edl) or an OpenTimelineIO JSON timeline (.otio).
//
// Shots. The cut-time record holds the first frame's time (0), the time of
// each cut and the last frame's time. Each time becomes a frame index by
// rounding time x rate to the nearest whole frame (the descriptor's times are
// frame / fps, so this finds the analysed frame exactly); shot k runs from
// entry k to entry k + 1, and the last shot ends after the last frame.
//
// Rate. The descriptor's fps, snapped to the exact broadcast rate it stands
// for when it is within 0.01 % of one (24000/1001, 30000/1001, 60000/1001 and
// the like, or a whole number).
//
// EDL timecodes count frames: the timecode base is the rate rounded to a whole
// number (24 for 23.976, 30 for 29.97). 29.97 and 59.94 use drop-frame
// timecode (FCM: DROP FRAME, ';' before the frames): frame labels 0 and 1
// (0 to 3 at 59.94) are skipped at the start of every minute except every
// tenth, so the timecode keeps to the clock. Every other rate is non-drop.
// Source and record timecodes both start at 00:00:00:00, so the events lay
// the shots end to end as they stand in the clip. The reel name is "AX" (the
// name editors use for a file-based source), and each event carries the clip's
// file name in a "* FROM CLIP NAME:" comment.
//
// OTIO: one timeline named after the clip, one video track, one clip per shot
// whose source range is in frames at the rate above, each referring to the
// clip by a file:// URL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorna::host {

// A shot: frames [firstFrame, firstFrame + frameCount) of its source. A list
// of one clip's shots leaves source empty (the list's clip) and recordFrame
// -1 (the shot sits on the timeline where it sits in the clip); an edit's
// list names each piece's clip and where the piece starts in the edit.
struct Shot {
  int64_t firstFrame = 0;
  int64_t frameCount = 0;
  std::string source;        // the clip; empty: the list's source media
  int64_t recordFrame = -1;  // start on the timeline; -1: firstFrame
  int64_t recordStart() const { return recordFrame < 0 ? firstFrame : recordFrame; }
};

struct ShotList {
  double rate = 25;  // frames per second
  std::vector<Shot> shots;
  int64_t totalFrames() const { return shots.empty() ? 0 : shots.back().recordStart() + shots.back().frameCount; }
};

// The shots of a descriptor's frame rate and cut-time record.
ShotList shotsFromCutTimes(float fps, const std::vector<float>& cutTimes);

// The exact rate a descriptor's fps stands for (see above).
double snappedRate(double fps);

struct TimecodeFormat {
  int base = 25;           // frames per timecode second
  bool dropFrame = false;  // 29.97 / 59.94 drop-frame labels
};
TimecodeFormat timecodeFormatFor(double rate);
// "hh:mm:ss:ff" ("hh:mm:ss;ff" drop-frame) of a frame index; hours wrap at 24.
std::string timecode(int64_t frame, TimecodeFormat format);

// The files' texts. sourceMedia is the analysed clip, or for an edit the
// edit's name (each shot then names its own clip).
std::string edlText(const ShotList& list, const std::string& sourceMedia);
std::string otioText(const ShotList& list, const std::string& sourceMedia);

// Throws CommandError (exit 2) unless the name ends in .edl or .otio (any case).
void checkShotListName(const std::string& path);
// Writes the list in the format its name asks for (complete or not at all).
void writeShotList(const std::string& path, const ShotList& list, const std::string& sourceMedia);

}  // namespace vorna::host
