// Two amplitude envelopes of a mono 16-bit sample stream, about 100 values per
// second each:
//   full band: for each hop of samples, the largest positive sample value;
//   high band: for each hop, the largest magnitude after a second-order
//              high-pass filter (bilinear transform, damping q in the middle
//              term; q = 1.0 peaks slightly at the cut-off).
// The filter memory, both peaks and the sample counter are process-wide
// (MusicProcessState.h): a value is emitted whenever the process-wide counter
// n is a multiple of the hop, so the very first sample after load emits at
// once, hops run on across buffers and streams, and samples after the last
// multiple of the hop wait in the process-wide peaks for the next stream.
#pragma once

#include <cstdint>
#include <span>

class VnBeatExtract;

class MultiBandEnvelope {
 public:
  // sampleRate: sample frames per second (Hz).
  explicit MultiBandEnvelope(int32_t sampleRate);
  virtual ~MultiBandEnvelope() = default;

  // Samples per full-band value (the analyser passes sample rate / 100). A hop
  // of 0 never emits.
  void setFullBandHop(int32_t samples);
  // damping q; cutoff in Hz; valuesPerSecond of the high band; sampleRate in
  // Hz (the hop is sampleRate / valuesPerSecond rounded, as a 16-bit value).
  // When the cut-off is at or above half the sample rate the filter cannot
  // exist; the high band then passes nothing and emits 0 at every hop.
  void configureHighBand(double damping, int32_t cutoff, int32_t valuesPerSecond, int32_t sampleRate);

  // Runs the samples through both envelopes and appends the emitted values to
  // the sink's full-band and high-band envelope lists. Holds the process-wide
  // lock for the whole pass.
  void process(std::span<const int16_t> samples, VnBeatExtract& sink) const;

  int32_t sampleRate() const { return sampleRate_; }
  int32_t fullBandHop() const { return fullBandHop_; }
  int32_t highBandHop() const { return highBandHop_; }
  double cutoff() const { return cutoff_; }
  double warpedFrequency() const { return c_; }
  double b0() const { return b0_; }
  double b1() const { return b1_; }
  double b2() const { return b2_; }
  double a1() const { return a1_; }
  double a2() const { return a2_; }
  // False when the cut-off lies at or above half the sample rate.
  bool highBandFilterValid() const { return filterValid_; }

 private:
  int32_t sampleRate_;                                           // Hz
  int32_t fullBandHop_ = 0;                                      // samples per full-band value
  int32_t highBandHop_ = 0;                                      // samples per high-band value (a 16-bit value)
  double cutoff_ = 0.0;                                          // Hz
  double c_ = 0.0;                                               // tan(pi * cutoff / sample rate)
  double b0_ = 0.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;  // filter coefficients
  bool filterValid_ = false;
};
