// What vorna edit works with: the music and the clips as their descriptors
// describe them, the options of the planner, and the plan it makes.
// All times are in seconds.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorna::host::edit {

// One beat of the full band.
struct Beat {
  double time = 0;      // seconds from the start of the music
  double strength = 0;  // 0 to 0.7 as the analyser writes it
};

// One loudness level: the level of the second that starts at time.
struct Level {
  double time = 0;
  double level = 0;  // 0 to 1, around 0.5
};

// The music as its descriptor describes it.
struct MusicInfo {
  std::string path;           // the music file
  double tempo = 0;           // beats per minute
  std::vector<Beat> beats;    // full-band beats, without the end marker
  double duration = 0;        // the end marker's time: the length of the music
  std::vector<Level> levels;  // one per second, the last for the rest
};

// One half-second row of a clip's table.
struct ClipRow {
  double startTime = 0;
  double brightness = 0;                  // 0 to 1
  double activity = 0;                    // 0 to 1
  double quality = 0;                     // 0 to 1
  double skin = 0;                        // 0 to 1
  std::array<int16_t, 36> zoneColours{};  // 12 zones x red, green, blue (0 to 255)
};

// A clip as its descriptor describes it, with its picture size.
struct ClipInfo {
  std::string path;
  double fps = 0;                // frames per second
  std::vector<double> cutTimes;  // first frame of each shot, then the last frame's time
  std::vector<ClipRow> rows;
  int width = 0;  // picture size, for the default output size
  int height = 0;
};

struct PlanOptions {
  uint64_t seed = 1;
  int minBeats = 2;     // shortest segment, in beats of the tempo
  int maxBeats = 8;     // longest segment
  double duration = 0;  // length of the edit; 0 = the music's
};

// Why a shot was chosen for a segment; every score is 0 to 1 apart from total.
struct SegmentScores {
  double quality = 0;         // mean quality of the piece's rows
  double activity = 0;        // mean activity of the piece's rows
  double loudness = 0;        // the music's loudness over the segment, 0 quiet .. 1 loud
  double activityMatch = 0;   // 1 - |activity (scaled to the footage's range) - loudness|
  double skin = 0;            // mean skin score
  double colourDistance = 0;  // from the previous segment's zone colours (0 for the first)
  double jitter = 0;          // the seed's share
  double total = 0;           // the weighted sum that chose the shot
};

struct Segment {
  double start = 0;  // music time span [start, end)
  double end = 0;
  int beatIndex = -1;       // the full-band beat it starts on; -1 at the music's start
  double beatStrength = 0;  // that beat's strength (0 at the start)
  int clip = 0;             // index into the clips the plan was made from
  std::string source;       // the clip's file
  int shot = 0;             // index of the shot in the clip's cut list
  double sourceIn = 0;      // the piece of the clip, [sourceIn, sourceOut)
  double sourceOut = 0;
  SegmentScores scores;
};

struct Plan {
  std::string music;
  double duration = 0;  // of the edit
  double tempo = 0;
  double beatSeconds = 0;  // one beat of the tempo
  int minBeats = 0;
  int maxBeats = 0;
  uint64_t seed = 0;
  std::vector<Segment> segments;
  std::vector<std::string> warnings;  // clips skipped and why
};

// The planner's refusal (no usable footage, music without length): one line.
class PlanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vorna::host::edit
