#include "analysis/music/MultiBandEnvelope.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/music/MusicProcessState.h"
#include "analysis/music/VnBeatExtract.h"

namespace {

// A remainder test against a hop h (n mod h == 0, computed in floating point
// from n and h) is true exactly when h != 0 and n is a multiple of |h|: n and
// h are exact as doubles and fmod is exact. A hop of 0 gives no number and
// the test never holds.
uint32_t hopMagnitude(int32_t hop) {
  return hop < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(hop)) : static_cast<uint32_t>(hop);
}

// Truncation toward zero into 32 bits; values beyond the range (which only a
// broken filter can produce) stick at the nearest end instead of wrapping.
int32_t truncateToInt32(double v) {
  if (!(v >= -2147483647.0)) return v > 0 ? 2147483647 : -2147483647;
  if (v > 2147483647.0) return 2147483647;
  return static_cast<int32_t>(v);
}

}  // namespace

MultiBandEnvelope::MultiBandEnvelope(int32_t sampleRate) : sampleRate_(sampleRate) {}

void MultiBandEnvelope::setFullBandHop(int32_t samples) { fullBandHop_ = samples; }

void MultiBandEnvelope::configureHighBand(double damping, int32_t cutoff, int32_t valuesPerSecond, int32_t sampleRate) {
  const double q = damping;
  cutoff_ = cutoff;
  const double rate = static_cast<double>(static_cast<uint32_t>(sampleRate_));
  c_ = std::tan(std::numbers::pi * cutoff_ / rate);
  filterValid_ = cutoff > 0 && 2.0 * cutoff_ < rate && std::isfinite(c_) && c_ > 0.0;
  if (filterValid_) {
    const double c = c_;
    b0_ = 1.0 / (c * (c + q) + 1.0);
    b1_ = -2.0 * b0_;
    b2_ = b0_;
    a1_ = 2.0 * b0_ * (c * c - 1.0);
    a2_ = b0_ * (1.0 - q * c + c * c);
  } else {
    b0_ = b1_ = b2_ = a1_ = a2_ = 0.0;
  }
  int32_t hop = 0;
  if (valuesPerSecond != 0) {
    const float exact = static_cast<float>(sampleRate) / static_cast<float>(valuesPerSecond);
    hop = truncateToInt32(static_cast<double>(exact + 0.4999f));
  }
  highBandHop_ = static_cast<int16_t>(hop);
}

void MultiBandEnvelope::process(std::span<const int16_t> samples, VnBeatExtract& sink) const {
  std::vector<int16_t>& fullOut = sink.fullBandEnvelope();
  std::vector<int16_t>& highOut = sink.highBandEnvelope();
  const uint32_t fullHop = hopMagnitude(fullBandHop_);
  const uint32_t highHop = hopMagnitude(highBandHop_);
  const double b0 = b0_, b1 = b1_, b2 = b2_, a1 = a1_, a2 = a2_;

  MusicProcessLock lock;
  MusicEnvelopeState& st = lock.state().envelope;
  double x1 = st.x1, x2 = st.x2, y1 = st.y1, y2 = st.y2;
  double fullPeak = st.fullBandPeak, highPeak = st.highBandPeak;
  uint32_t n = st.sampleCount;

  size_t i = 0;
  const size_t count = samples.size();
  while (i < count) {
    // The phases below stand for n mod hop; they follow n exactly up to the
    // point where n wraps to 0, so each run stops there.
    const size_t begin = i;
    const uint64_t untilWrap = (uint64_t{1} << 32) - n;
    const size_t end = i + static_cast<size_t>(std::min<uint64_t>(count - i, untilWrap));
    uint32_t fullPhase = fullHop ? n % fullHop : 1;
    uint32_t highPhase = highHop ? n % highHop : 1;
    for (; i < end; ++i) {
      const double x = samples[i];
      const double y = b0 * x + b2 * x2 + b1 * x1 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;

      if (x > 0 && x > fullPeak) fullPeak = x;
      if (fullPhase == 0) {
        fullOut.push_back(static_cast<int16_t>(static_cast<int32_t>(fullPeak)));
        fullPeak = 0.0;
      }

      const int32_t t = truncateToInt32(y);
      const double m = t < 0 ? -t : t;
      if (m > highPeak) highPeak = m;
      if (highPhase == 0) {
        // Low 16 bits: magnitudes above 32767 are stored wrapped.
        highOut.push_back(static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(highPeak))));
        highPeak = 0.0;
      }

      if (fullHop && ++fullPhase == fullHop) fullPhase = 0;
      if (highHop && ++highPhase == highHop) highPhase = 0;
    }
    n += static_cast<uint32_t>(end - begin);  // wraps to 0 when the run ended at the wrap
  }

  st.x1 = x1;
  st.x2 = x2;
  st.y1 = y1;
  st.y2 = y2;
  st.fullBandPeak = fullPeak;
  st.highBandPeak = highPeak;
  st.sampleCount = n;
}
