// The music analyser's process-wide values. The envelope follower's filter
// memory, peaks and sample counter, and the beat picker's last beat of each
// band exist once per process: every analyser reads and updates the same
// values, and each stream continues from where the previous one left them.
// Results depend on them, so they are kept as they are, but guarded: one
// mutex, held across each use (one envelope pass over a buffer, one pick).
#pragma once

#include <cstdint>
#include <mutex>

struct MusicEnvelopeState {
  double x1 = 0.0;            // previous filter input
  double x2 = 0.0;            // the input before that
  double y1 = 0.0;            // previous filter output
  double y2 = 0.0;            // the output before that
  double fullBandPeak = 0.0;  // largest positive input since the last full-band value
  double highBandPeak = 0.0;  // largest output magnitude since the last high-band value
  uint32_t sampleCount = 0;   // samples processed in this process, wrapping at 2^32
};

struct MusicPickState {
  uint32_t lastPosition = 0;  // envelope index of the band's last beat
  int16_t lastValue = 0;      // envelope value at that beat
};

struct MusicProcessState {
  MusicEnvelopeState envelope;
  MusicPickState fullBand;
  MusicPickState highBand;
};

// The values and their mutex. Use as:
//   MusicProcessLock lock;  lock.state().envelope...
class MusicProcessLock {
 public:
  MusicProcessLock();
  MusicProcessState& state() { return *state_; }

 private:
  std::unique_lock<std::mutex> lock_;
  MusicProcessState* state_;
};

// Test-only: puts every process-wide value back to its load-time value, as if
// the module had just been loaded.
void resetMusicProcessStateForTesting();
