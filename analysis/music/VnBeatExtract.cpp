/*
 * Turns the collected envelope values into a tempo, beat lists and loudness levels. estimateTempo
 * scores a cosine comb for each candidate tempo over the rectified rises of the full-band
 * envelope. minGap turns a tempo into the least beat spacing, which pick then enforces on each
 * band while it appends an index, strength and time per beat. pick shares each band's last beat
 * with later picks through the process-wide lock. The strength lists are then reshaped with
 * rescale and pow, and computeLevels averages the full band per segment and standardises the
 * results.
 */
#include "analysis/music/VnBeatExtract.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/music/MusicProcessState.h"

namespace {

// 2^32 as a float, used as the starting minimum so that the first smaller value replaces it.
constexpr float kTwoTo32 = 4294967296.0f;

// Truncation toward zero into 32 bits, sticking at the ends of the range
// instead of leaving it.
int32_t truncateToInt32(double v) {
  // Written as a negated comparison so that NaN, which fails every comparison, lands here and, not
  // being above 0, returns INT32_MIN.
  if (!(v >= -2147483648.0)) return v > 0 ? 2147483647 : INT32_MIN;
  if (v > 2147483647.0) return 2147483647;
  return static_cast<int32_t>(v);
}

// The mapping of values from [min, max] onto [low, high]. When max == min
// every value goes to high.
void rescale(std::vector<float>& values, float low, float high) {
  // min starts high and max at 0, so max stays 0 unless some value is positive. Example onto [0,
  // 0.7]: values 2, 4 and 6 give factor 0.7 / 4 = 0.175, and 4 maps to 0.35.
  float min = kTwoTo32;
  float max = 0.0f;
  for (float v : values) {
    if (v < min) min = v;
    if (v > max) max = v;
  }
  if (max == min) {
    for (float& v : values) v = high;
    return;
  }
  const float factor = (high - low) / (max - min);
  for (float& v : values) v = low + factor * (v - min);
}

}  // namespace

// Reserved up front so that appending during the stream does not reallocate until the envelope
// outgrows this length.
VnBeatExtract::VnBeatExtract() { fullEnvelope_.reserve(kFullBandReserve); }

void VnBeatExtract::setValueRates(int32_t fullRate, int32_t highRate) {
  fullRate_ = fullRate;
  highRate_ = highRate;
}

void VnBeatExtract::estimateTempo(int32_t valuesPerSecond) {
  const double F = valuesPerSecond;
  const std::vector<int16_t>& E = fullEnvelope_;
  const int32_t N = static_cast<int32_t>(E.size());

  // Onset curve, and where the comb starts: the strongest raised onset
  // cluster in the first half.
  static constexpr int32_t kWeights[9] = {0, 1, 2, 3, 4, 3, 2, 1, 0};
  // onset_[0] is 0 and onset_[i + 1] is the rise E[i+1] - E[i] clamped at 0, so the curve is as
  // long as the envelope, or one value long for an empty envelope.
  onset_.clear();
  onset_.reserve(E.size() + 1);
  onset_.push_back(0);
  int32_t bestSum = 0;
  onsetStart_ = 0;
  for (int32_t i = 0; i + 1 < N; ++i) {
    int32_t d = E[i + 1] - E[i];
    if (d < 0) d = 0;
    onset_.push_back(static_cast<int16_t>(d));
    // For i from 10 up to below N / 2, the triangular weights cover onset_[i-8..i], already pushed
    // at this point, and centre on i - 4. Only a strictly larger sum replaces the best, so the
    // earliest best wins, and with no positive sum the start stays 0. Example: a lone rise of 5 at
    // onset_[20] scores 4 x 5 = 20 at i = 24, giving start 20.
    if (i > 9 && i < N / 2) {
      int32_t s = 0;
      for (int k = 0; k < 9; ++k) s += kWeights[k] * onset_[i - k];
      if (s > bestSum) {
        bestSum = s;
        onsetStart_ = i - 4;
      }
    }
  }

  // Scores of a raised-cosine comb with half-beat period per candidate.
  scores_.clear();
  const size_t onsetLength = onset_.size();
  // best and worst start at 70, and the strict comparisons below keep the lowest tempo among equal
  // scores; scores_ ends with 71 entries, index j - 70.
  int32_t best = kMinTempo, worst = kMinTempo;
  float mean = 0.0f;
  for (int32_t j = kMinTempo; j <= kMaxTempo; ++j) {
    scores_.push_back(0.0f);
    float& score = scores_.back();
    // The period is half a beat in envelope values, e.g. 25 at 120 bpm and F = 100. The weight
    // swings between 0.5 and 1.5, so its square (0.25..2.25) favours rises on the comb's crests.
    // The sum leaves out the curve's last value. F = 0 gives period 0, which skips the sum and
    // leaves the score at 0.
    const float period = static_cast<float>((30.0 / j) * F);
    for (size_t a = static_cast<size_t>(onsetStart_); period > 0.0f && a + 1 < onsetLength; ++a) {
      const double w = 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(a - onsetStart_) / period) + 1.0;
      score = static_cast<float>(score + w * w * onset_[a] / F);
    }
    const float sj = score;
    if (scores_[best - kMinTempo] < sj) best = j;
    if (scores_[worst - kMinTempo] > sj) worst = j;
    // Running mean over the j - 69 scores so far, with the old mean weighted by the j - 70 scores
    // it covers.
    mean = j == kMinTempo ? sj : (static_cast<float>(j - kMinTempo) * mean + sj) / static_cast<float>(j - 69);
  }
  const double sBest = scores_[best - kMinTempo];
  const double sWorst = scores_[worst - kMinTempo];
  // Example: best 10, mean 8 and worst 4 give 4 > 2.6, so the worst-scoring tempo is taken.
  tempo_ = (mean - sWorst) > 1.3 * (sBest - mean) ? worst : best;
}

int32_t VnBeatExtract::minGap(int32_t tempo, int32_t valuesPerSecond) {
  const int64_t divisor = 4 * static_cast<int64_t>(tempo);
  // Example: tempo 120 at 100 values/s gives 6000 / 480 = 12, then 10.8 + 0.4999 truncates to 11.
  // A zero tempo gives gap 0.
  const int64_t q = divisor == 0 ? 0 : (60 * static_cast<int64_t>(valuesPerSecond)) / divisor;
  return truncateToInt32(static_cast<double>(q) * 0.9 + 0.4999);
}

void VnBeatExtract::setFullBandMinGap(int32_t tempo, int32_t valuesPerSecond) {
  fullGap_ = minGap(tempo, valuesPerSecond);
}

void VnBeatExtract::setHighBandMinGap(int32_t tempo, int32_t valuesPerSecond) {
  highGap_ = minGap(tempo, valuesPerSecond);
}

// This is the count that pickFullBandBeats and computeLevels use, each capped at the list's actual
// length.
void VnBeatExtract::noteFullBandCount() { fullCount_ = static_cast<int32_t>(fullEnvelope_.size()); }

void VnBeatExtract::normaliseFullBand(int32_t low, int32_t high) {
  // min starts at the int16 maximum and max at 0. Example onto [0, 1000]: min 100 and max 600 give
  // scale 2, so 351 becomes 502.4999 and truncates to 502.
  int32_t min = 32767, max = 0;
  for (int16_t v : fullEnvelope_) {
    if (v < min) min = v;
    if (v > max) max = v;
  }
  if (max == min) {
    for (int16_t& v : fullEnvelope_) v = 0;
    return;
  }
  const float scale = static_cast<float>(high - low) / static_cast<float>(max - min);
  for (int16_t& v : fullEnvelope_) {
    const float mapped = static_cast<float>(v - min) * scale + static_cast<float>(low);
    v = static_cast<int16_t>(truncateToInt32(static_cast<double>(mapped) + 0.4999));
  }
}

void VnBeatExtract::pickFullBandBeats() { pick(fullEnvelope_, fullCount_, fullGap_, Band::Full); }

void VnBeatExtract::pickHighBandBeats() {
  pick(highEnvelope_, static_cast<int32_t>(highEnvelope_.size()), highGap_, Band::High);
}

void VnBeatExtract::pick(const std::vector<int16_t>& E, int32_t count, int32_t gap, Band band) {
  const bool full = band == Band::Full;
  // References pick the band's output lists and last index once, so the shared lambdas below serve
  // both bands; only the full band also records beat indices.
  std::vector<float>& strengths = full ? fullStrengths_ : highStrengths_;
  std::vector<float>& times = full ? fullTimes_ : highTimes_;
  int32_t& lastIndex = full ? fullLastIndex_ : highLastIndex_;
  const float rate = static_cast<float>(full ? fullRate_ : highRate_);
  // Never look past the list, whatever count says.
  const int32_t N = std::min<int64_t>(count, static_cast<int64_t>(E.size()));
  const uint32_t ugap = static_cast<uint32_t>(gap);

  // Time is index / rate, e.g. index 250 at 100 values/s gives 2.5 s.
  auto add = [&](int32_t p) {
    if (full) fullIndices_.push_back(p);
    strengths.push_back(static_cast<float>(E[p]));
    times.push_back(static_cast<float>(static_cast<uint32_t>(p)) / rate);
    lastIndex = p;
  };
  // Drops the band's last beat entries, where present, and appends the new one in their place, so
  // the number of entries stays as it was.
  auto replace = [&](int32_t p) {
    if (full && !fullIndices_.empty()) fullIndices_.pop_back();
    if (!strengths.empty()) strengths.pop_back();
    if (!times.empty()) times.pop_back();
    lastIndex = p;
    add(p);
  };

  // Held until the function returns, so no other pick reads or moves a band's last beat while this
  // one runs.
  MusicProcessLock lock;
  MusicPickState& last = full ? lock.state().fullBand : lock.state().highBand;

  enum class Direction { Level, Rising, Falling };
  Direction dir = Direction::Level;
  int16_t V = 0;   // valley value
  int16_t K = 0;   // peak value
  int16_t Kp = 0;  // previous peak value
  int16_t D = 0;   // fall from the last peak to the last valley
  int32_t Q = 0;   // plateau start, 0 for none
  int32_t C = 0;   // beats added
  // Each step compares neighbours a and b. A rise from a non-rising state marks a as a valley, and
  // a level step after a rise marks a plateau start. The first fall after a non-falling state
  // marks a as a peak, where the beat rules run.
  for (int32_t i = 0; i + 1 < N; ++i) {
    const int16_t a = E[i];
    const int16_t b = E[i + 1];
    if (b > a) {
      if (dir != Direction::Rising) {
        dir = Direction::Rising;
        // D is the fall from the previous peak K down to this valley; K is 0 before the first
        // peak.
        D = static_cast<int16_t>(K - a);
        V = a;
      }
    } else if (b == a) {
      if (dir == Direction::Rising) {
        dir = Direction::Level;
        // Q keeps the plateau start until a beat consumes it through position().
        Q = i;
      }
    } else if (dir != Direction::Falling) {
      // a is a peak.
      dir = Direction::Falling;
      Kp = K;
      K = a;
      // tA is 15 % of the previous peak, tB is 80 % of the preceding fall, and R is the rise from
      // the valley to this peak. Example: Kp 1000, D 500, V 200 and a 700 give tA 150, tB 400 and
      // R 500.
      const int16_t tA = static_cast<int16_t>(truncateToInt32(0.15 * Kp));
      const int16_t tB = static_cast<int16_t>(truncateToInt32(0.8 * D));
      const int16_t R = static_cast<int16_t>(a - V);
      // The beat sits in the middle of a plateau that led to the peak.
      auto position = [&] {
        // Example: a plateau from 10 that reaches the peak at 15 puts the beat at 10 + 5 / 2 = 12.
        const int32_t p = Q == 0 ? i : Q + (i - Q) / 2;
        Q = 0;
        return p;
      };
      // This subtraction is unsigned: when the stored position, left by an earlier pick, lies past
      // i, s wraps to a large value and counts as farther than the gap.
      const uint32_t s = static_cast<uint32_t>(i) - last.lastPosition;
      auto addBeat = [&] {
        const int32_t p = position();
        add(p);
        last.lastPosition = static_cast<uint32_t>(p);
        last.lastValue = a;
        ++C;
      };
      // A replaced beat moves the band's last beat but leaves C unchanged.
      auto replaceBeat = [&] {
        const int32_t p = position();
        replace(p);
        last.lastPosition = static_cast<uint32_t>(p);
        last.lastValue = a;
      };
      // A rise above tB after a fall above tA is always a beat. With a fall below tA, the peak
      // becomes a beat beyond the gap and otherwise replaces the last beat. A value equal to a
      // threshold takes no branch. In the example above, R 500 > 400 and D 500 > 150, so a beat is
      // added.
      if (R > tB) {
        if (D > tA) {
          addBeat();
        } else if (D < tA) {
          if (s > ugap) {
            addBeat();
          } else {
            replaceBeat();
          }
        }
      } else if (R < tB) {
        if (D > tA) {
          if (s > ugap) {
            addBeat();
          } else {
            // The peak is forgotten: restoring the previous peak makes the next valley's fall
            // count from that earlier peak.
            K = Kp;
          }
        } else if (D < tA) {
          // A small rise after a small fall only replaces the last beat, and only when this peak
          // is higher than it and closer than the gap.
          if (a > last.lastValue && s < ugap) replaceBeat();
        }
      }
    }
  }
  (full ? fullBeatCount_ : highBeatCount_) = C;
}

void VnBeatExtract::addEndMarker(float seconds) {
  // Example: 100 values/s and 12.345 s give index 1234.
  fullIndices_.push_back(truncateToInt32(static_cast<double>(static_cast<float>(fullRate_) * seconds)));
  fullStrengths_.push_back(1.0f);
  fullTimes_.push_back(seconds);
}

void VnBeatExtract::rescaleStrengths(Band band, float low, float high) { rescale(strengthList(band), low, high); }

void VnBeatExtract::emphasise(Band band, double exponent) {
  std::vector<float>& values = strengthList(band);
  // max starts at 0 and min at 1, and both take in the values before and after the power. Example:
  // exponent 2 on 0.2..0.7 gives powers 0.04..0.49, min 0.04 and max 0.7, so rescale maps
  // 0.04..0.49 onto 0.04..1.0.
  float max = 0.0f, min = 1.0f;
  for (float v : values) {
    if (v > max) max = v;
    if (v < min) min = v;
  }
  for (float& v : values) {
    v = static_cast<float>(std::pow(static_cast<double>(v), exponent));
    if (v > max) max = v;
    if (v < min) min = v;
  }
  // rescale finds its own range from the powered values; min serves here only as the new lower
  // end.
  if (max != 1.0f) rescale(values, min, 1.0f);
}

void VnBeatExtract::computeLevels(int32_t valuesPerSecond, float segmentSeconds) {
  const std::vector<int16_t>& E = fullEnvelope_;
  const int32_t N = std::min<int64_t>(fullCount_, static_cast<int64_t>(E.size()));
  const int32_t F = valuesPerSecond;
  const double L = segmentSeconds;
  // Example: F 100, L 2.5 s and N 1234 give segments of 250 values and floor((1234 / 100) / 2.5) =
  // floor(12 / 2.5) = 4 whole segments covering 0..999. The rest, 1000..1233, forms the last
  // level.
  const int32_t segmentLength = truncateToInt32(F * L);
  const int32_t wholeSegments =
      (F == 0 || L == 0.0 || segmentLength <= 0) ? 0 : truncateToInt32(std::floor((N / F) / L));

  float largest = 0.0f, smallest = kTwoTo32;
  // Running mean updated value by value; an empty range gives 0.
  auto meanOf = [&](int64_t from, int64_t to) {
    float level = 0.0f;
    int32_t n = 0;
    for (int64_t k = from; k < to; ++k) {
      ++n;
      level = level + (static_cast<float>(E[k]) - level) / static_cast<float>(n);
    }
    return level;
  };
  auto append = [&](float level, float time) {
    levels_.push_back(level);
    levelTimes_.push_back(time);
    if (level > largest) largest = level;
    if (level < smallest) smallest = level;
  };
  for (int32_t k = 0; k < wholeSegments; ++k) {
    const int64_t from = static_cast<int64_t>(k) * segmentLength;
    append(meanOf(from, from + segmentLength), static_cast<float>(k + L - 1.0));
  }
  // The remainder is appended even when it is empty, and then has level 0 at N / F seconds; F = 0
  // gives time 0.
  append(meanOf(static_cast<int64_t>(wholeSegments) * segmentLength, N),
         F == 0 ? 0.0f : static_cast<float>(N) / static_cast<float>(F));

  // Standardise the levels into [0, 1] around 0.5 with the mean and deviation
  // of the levels inside a 5 % margin of this stream's range.
  const size_t first = 0;
  // With a single level, that level keeps its raw mean value unstandardised.
  if (levels_.size() < 2) return;
  // Example: levels spanning 100..300 give margin 10, so only levels in 110..290 count toward the
  // mean and the sample deviation, which divides by size - 1.
  const double margin = (static_cast<double>(largest) - smallest) * 0.05;
  const double lo = smallest + margin, hi = largest - margin;
  double sum = 0.0;
  size_t size = 0;
  for (size_t k = first; k < levels_.size(); ++k) {
    if (levels_[k] >= lo && levels_[k] <= hi) {
      sum += levels_[k];
      ++size;
    }
  }
  double squares = 0.0;
  const double mean = size ? sum / static_cast<double>(size) : 0.0;
  for (size_t k = first; k < levels_.size(); ++k) {
    if (levels_[k] >= lo && levels_[k] <= hi) squares += (levels_[k] - mean) * (levels_[k] - mean);
  }
  // Fewer than two reference levels give no mean or deviation: every level is
  // then "not a number" and becomes 0. A zero deviation sends a level above
  // the mean to 1, below it to 0, and one at the mean (0/0) to 0.
  for (size_t k = first; k < levels_.size(); ++k) {
    double v;
    if (size < 2) {
      v = 0.0;
    } else {
      const double deviation = std::sqrt(squares / static_cast<double>(size - 1));
      const double offset = levels_[k] - mean;
      if (deviation == 0.0) {
        v = offset > 0 ? 1.0 : 0.0;
      } else {
        // A level one deviation above the mean maps to 0.75, one two or more deviations above maps
        // to 1, and one two or more below maps to 0.
        v = 0.5 + 0.25 * offset / deviation;
      }
    }
    levels_[k] = static_cast<float>(std::clamp(v, 0.0, 1.0));
  }
}
