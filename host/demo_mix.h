// A mono mix made in memory for the demos' music: voices (functions of the
// time since their start) added at given times, a noise source of the mix's
// own, and each sample read back clamped and scaled for 16 bits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorna::host {

class DemoMix {
 public:
  DemoMix(size_t frames, int rate, uint32_t seed) : samples_(frames, 0.0), rate_(rate), seed_(seed) {}

  size_t frames() const { return samples_.size(); }

  // Uniform in [-1, 1), the same sequence for the same seed.
  double noise() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return static_cast<double>(static_cast<int32_t>(seed_)) / 2147483648.0;
  }

  // Adds voice(t) for t from 0 over length seconds, starting at second at
  // (cut at the end of the mix).
  template <class Voice>
  void add(double at, double length, Voice&& voice) {
    const size_t from = static_cast<size_t>(at * rate_);
    const size_t to = std::min(samples_.size(), from + static_cast<size_t>(length * rate_));
    for (size_t i = from; i < to; ++i) samples_[i] += voice(static_cast<double>(i - from) / rate_);
  }

  // Sample i clamped to [-1, 1] and scaled by 30000.
  double level(size_t i) const { return std::clamp(samples_[i], -1.0, 1.0) * 30000.0; }

 private:
  std::vector<double> samples_;
  int rate_;
  uint32_t seed_;
};

}  // namespace vorna::host
