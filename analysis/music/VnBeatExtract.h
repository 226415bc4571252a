// Tempo, beats and loudness levels from the two envelopes of
// MultiBandEnvelope. During the stream it only collects envelope values; the
// analysis runs once at the end, in the order the analyser calls it:
//   estimateTempo, setFullBandMinGap, noteFullBandCount, normaliseFullBand,
//   pickFullBandBeats, addEndMarker, rescale/emphasise/rescale (full band),
//   setHighBandMinGap, pickHighBandBeats, rescale/emphasise/rescale (high
//   band), computeLevels.
// Envelope indices are turned into seconds with the value rates (values per
// second). Beat and level lists are only appended to, never cleared.
// The last beat position and value of each band are process-wide
// (MusicProcessState.h): each pick starts from what the previous pick of that
// band left, in whatever stream it ran.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class VnBeatExtract {
 public:
  enum class Band { Full, High };

  // Lowest and highest tempo candidate, in beats per minute.
  static constexpr int kMinTempo = 70;
  static constexpr int kMaxTempo = 140;
  // Room reserved for the full-band envelope: 13 min 13.8 s at 100 values/s.
  static constexpr size_t kFullBandReserve = 79380;

  VnBeatExtract();
  virtual ~VnBeatExtract() = default;

  // Envelope values per second of each band (the analyser passes 100, 100).
  void setValueRates(int32_t fullRate, int32_t highRate);

  // Appended to by MultiBandEnvelope::process.
  std::vector<int16_t>& fullBandEnvelope() { return fullEnvelope_; }
  std::vector<int16_t>& highBandEnvelope() { return highEnvelope_; }
  const std::vector<int16_t>& fullBandEnvelope() const { return fullEnvelope_; }
  const std::vector<int16_t>& highBandEnvelope() const { return highEnvelope_; }

  // Fills the onset curve and the 71 tempo scores from the (not yet
  // normalised) full-band envelope and sets the tempo (70..140 bpm).
  void estimateTempo(int32_t valuesPerSecond);
  int32_t tempo() const { return tempo_; }
  const std::vector<int16_t>& onsetCurve() const { return onset_; }
  const std::vector<float>& tempoScores() const { return scores_; }
  int32_t onsetStart() const { return onsetStart_; }

  // Least spacing between beats, in envelope values: (60 F) / (4 tempo) in
  // integer division, times 0.9, rounded.
  void setFullBandMinGap(int32_t tempo, int32_t valuesPerSecond);
  void setHighBandMinGap(int32_t tempo, int32_t valuesPerSecond);
  int32_t fullBandMinGap() const { return fullGap_; }
  int32_t highBandMinGap() const { return highGap_; }
  static int32_t minGap(int32_t tempo, int32_t valuesPerSecond);

  void noteFullBandCount();
  int32_t fullBandCount() const { return fullCount_; }
  // Maps the full-band envelope's [min, max] onto [low, high]; a flat
  // envelope becomes all 0.
  void normaliseFullBand(int32_t low, int32_t high);

  // Peak picking over the normalised full band (its noted count) and the raw
  // high band. Each holds the process-wide lock for the whole pick.
  void pickFullBandBeats();
  void pickHighBandBeats();
  int32_t fullBandBeatCount() const { return fullBeatCount_; }
  int32_t highBandBeatCount() const { return highBeatCount_; }

  // Full band only: a beat at the end of the music, t in seconds, strength 1.
  void addEndMarker(float seconds);

  // Maps the band's strengths from their [min, max] onto [low, high]. When
  // every strength is equal (one beat, or a full band holding only its end
  // marker) there is no range to map from; all then go to high, the top.
  void rescaleStrengths(Band band, float low, float high);
  // Raises the band's strengths to the exponent, then rescales them to
  // [smallest, 1.0] unless the largest is exactly 1.0.
  void emphasise(Band band, double exponent);

  // One loudness level per whole segment of the normalised full band, then
  // one for the rest, standardised around 0.5 into [0, 1].
  void computeLevels(int32_t valuesPerSecond, float segmentSeconds);

  const std::vector<int32_t>& fullBandBeatIndices() const { return fullIndices_; }
  std::vector<float> strengths(Band band) const { return band == Band::Full ? fullStrengths_ : highStrengths_; }
  std::vector<float> times(Band band) const { return band == Band::Full ? fullTimes_ : highTimes_; }
  std::vector<float> levels() const { return levels_; }
  std::vector<float> levelTimes() const { return levelTimes_; }

 private:
  struct BandLists;
  void pick(const std::vector<int16_t>& env, int32_t count, int32_t gap, Band band);
  std::vector<float>& strengthList(Band band) { return band == Band::Full ? fullStrengths_ : highStrengths_; }

  int32_t fullRate_ = 100;             // full-band values per second
  int32_t highRate_ = 100;             // high-band values per second
  std::vector<int16_t> fullEnvelope_;  // normalised in place at the end
  std::vector<int16_t> highEnvelope_;  // never normalised
  int32_t fullCount_ = 0;              // full-band values noted at the end
  std::vector<int16_t> onset_;         // rectified first differences
  int32_t onsetStart_ = 0;             // where the tempo comb starts
  std::vector<float> scores_;          // one per tempo 70..140
  int32_t tempo_ = kMinTempo;          // beats per minute
  int32_t fullGap_ = 0;                // in envelope values
  int32_t highGap_ = 0;                // in envelope values
  std::vector<int32_t> fullIndices_;   // envelope index of each full-band beat
  std::vector<float> fullStrengths_;   // envelope value, later 0..0.7
  std::vector<float> fullTimes_;       // seconds
  int32_t fullLastIndex_ = 0;          // index of the last full-band beat added
  int32_t fullBeatCount_ = 0;          // beats added by the last full-band pick
  std::vector<float> highStrengths_;
  std::vector<float> highTimes_;
  int32_t highLastIndex_ = 0;
  int32_t highBeatCount_ = 0;
  std::vector<float> levels_;      // 0..1
  std::vector<float> levelTimes_;  // seconds
};
