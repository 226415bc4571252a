// What a music analysis found, as the analyse command and the demo print it.
#pragma once

#include <cstddef>
#include <string>

namespace vorna::host {

struct MusicSummary {
  double durationSeconds = 0;  // of the music (frames / sample rate)
  int tempo = 0;               // beats per minute
  size_t fullBandBeats = 0;    // without the end marker
  size_t highBandBeats = 0;
  double secondsTaken = 0;  // wall-clock time of the analysis
};

// Reads the results from a written descriptor.
MusicSummary summariseMusicDescriptor(const std::string& path, double durationSeconds, double secondsTaken);
// Prints "OUTPUT: 12.30 s of music, tempo 120 bpm, beats: 40 full-band, 52
// high-band; took 0.05 s".
void printMusicSummary(const std::string& output, const MusicSummary& summary);

}  // namespace vorna::host
