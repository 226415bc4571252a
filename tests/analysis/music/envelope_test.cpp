// The two-band envelope follower: filter design, hops, emission points, the
// process-wide carry-over and the 16-bit wrap of the high band.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "analysis/music/MultiBandEnvelope.h"
#include "analysis/music/MusicProcessState.h"
#include "analysis/music/VnBeatExtract.h"

namespace {

class EnvelopeTest : public ::testing::Test {
 protected:
  void SetUp() override { resetMusicProcessStateForTesting(); }

  static MultiBandEnvelope configured(int32_t rate) {
    MultiBandEnvelope env(rate);
    env.setFullBandHop(rate / 100);
    env.configureHighBand(1.0, 3200, 100, rate);
    return env;
  }
};

// The plain per-sample formula, with the remainder taken in floating point,
// against which the follower's output is checked.
struct Reference {
  MusicEnvelopeState st;
  std::vector<int16_t> full, high;
  void run(const MultiBandEnvelope& e, const std::vector<int16_t>& samples) {
    for (int16_t s : samples) {
      const double x = s;
      const double y = e.b0() * x + e.b2() * st.x2 + e.b1() * st.x1 - e.a1() * st.y1 - e.a2() * st.y2;
      st.x2 = st.x1;
      st.x1 = x;
      st.y2 = st.y1;
      st.y1 = y;
      if (x > 0 && x > st.fullBandPeak) st.fullBandPeak = x;
      if (std::fmod(static_cast<double>(st.sampleCount), static_cast<double>(e.fullBandHop())) == 0) {
        full.push_back(static_cast<int16_t>(static_cast<int32_t>(st.fullBandPeak)));
        st.fullBandPeak = 0;
      }
      const int32_t t = static_cast<int32_t>(y);
      const double m = std::abs(t);
      if (m > st.highBandPeak) st.highBandPeak = m;
      if (std::fmod(static_cast<double>(st.sampleCount), static_cast<double>(e.highBandHop())) == 0) {
        high.push_back(static_cast<int16_t>(static_cast<int32_t>(st.highBandPeak)));
        st.highBandPeak = 0;
      }
      ++st.sampleCount;
    }
  }
};

std::vector<int16_t> noise(size_t n, int amplitude, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  std::vector<int16_t> v(n);
  for (auto& s : v) s = static_cast<int16_t>(d(gen));
  return v;
}

TEST_F(EnvelopeTest, CoefficientsAndHopsPerSampleRate) {
  MultiBandEnvelope e = configured(44100);
  EXPECT_NEAR(e.warpedFrequency(), 0.231994, 1e-6);
  EXPECT_NEAR(e.b0(), 0.777717, 1e-6);
  EXPECT_NEAR(e.b1(), -1.555433, 1e-6);
  EXPECT_NEAR(e.b2(), 0.777717, 1e-6);
  EXPECT_NEAR(e.a1(), -1.471718, 1e-6);
  EXPECT_NEAR(e.a2(), 0.639149, 1e-6);

  struct Row {
    int32_t rate, hop;
  } rows[] = {{44100, 441}, {48000, 480}, {22050, 220}, {11025, 110}, {8000, 80}};
  for (const Row& r : rows) {
    MultiBandEnvelope env = configured(r.rate);
    EXPECT_EQ(env.fullBandHop(), r.hop) << r.rate;
    EXPECT_EQ(env.highBandHop(), r.hop) << r.rate;
  }
}

TEST_F(EnvelopeTest, OneSecondRightAfterLoadEmitsAtFirstSampleAndEachHop) {
  MultiBandEnvelope e = configured(44100);
  VnBeatExtract sink;
  std::vector<int16_t> ramp(44100);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i % 30000);
  e.process(ramp, sink);
  ASSERT_EQ(sink.fullBandEnvelope().size(), 100u);
  EXPECT_EQ(sink.highBandEnvelope().size(), 100u);
  // The first value covers sample 0 alone; the next covers 1..441.
  EXPECT_EQ(sink.fullBandEnvelope()[0], 0);
  EXPECT_EQ(sink.fullBandEnvelope()[1], 441);
  EXPECT_EQ(sink.fullBandEnvelope()[99], 13659);  // samples 43219..43659
  // The last 440 samples are pending in the process-wide state.
  MusicProcessLock lock;
  EXPECT_EQ(lock.state().envelope.sampleCount, 44100u);
  EXPECT_EQ(lock.state().envelope.fullBandPeak, 44099 % 30000);
}

TEST_F(EnvelopeTest, SilenceNegativeAndConstantInputs) {
  MultiBandEnvelope e = configured(44100);
  {
    VnBeatExtract sink;
    e.process(std::vector<int16_t>(4410, 0), sink);
    for (int16_t v : sink.fullBandEnvelope()) EXPECT_EQ(v, 0);
    for (int16_t v : sink.highBandEnvelope()) EXPECT_EQ(v, 0);
  }
  {
    // All negative: nothing for the full band, while the high band reacts.
    VnBeatExtract sink;
    std::vector<int16_t> neg(4410, -8000);
    for (size_t i = 0; i < neg.size(); i += 2) neg[i] = -200;
    e.process(neg, sink);
    for (int16_t v : sink.fullBandEnvelope()) EXPECT_EQ(v, 0);
    EXPECT_GT(sink.highBandEnvelope().back(), 1000);
  }
  resetMusicProcessStateForTesting();
  {
    // A constant: 1000 in the full band, a decaying step response in the high band.
    VnBeatExtract sink;
    e.process(std::vector<int16_t>(44100, 1000), sink);
    for (size_t i = 1; i < sink.fullBandEnvelope().size(); ++i) EXPECT_EQ(sink.fullBandEnvelope()[i], 1000);
    EXPECT_GT(sink.highBandEnvelope()[0], 0);
    EXPECT_EQ(sink.highBandEnvelope().back(), 0);
  }
}

TEST_F(EnvelopeTest, HighBandPeakAbove32767IsStoredWrapped) {
  MultiBandEnvelope e = configured(44100);
  {
    MusicProcessLock lock;
    lock.state().envelope.highBandPeak = 33000;
    lock.state().envelope.sampleCount = 441;
  }
  VnBeatExtract sink;
  e.process(std::vector<int16_t>{0}, sink);
  ASSERT_EQ(sink.highBandEnvelope().size(), 1u);
  EXPECT_EQ(sink.highBandEnvelope()[0], -32536);
}

TEST_F(EnvelopeTest, MatchesThePlainFormulaAcrossBuffersStreamsAndTheCounterWrap) {
  // Two "streams" at different rates in one process, the second running
  // through the 32-bit wrap of the sample counter, fed in uneven buffers.
  struct Stream {
    int32_t rate;
    uint32_t startCount;
  } streams[] = {{44100, 0}, {22050, 0xFFFFFFFFu - 5000}};
  Reference ref;
  VnBeatExtract sink;
  unsigned seed = 1;
  for (const Stream& s : streams) {
    MultiBandEnvelope e = configured(s.rate);
    if (s.startCount) {
      MusicProcessLock lock;
      lock.state().envelope.sampleCount = s.startCount;
      ref.st.sampleCount = s.startCount;
    }
    for (size_t size : {1u, 440u, 441u, 997u, 4410u, 3001u, 7u}) {
      std::vector<int16_t> buf = noise(size, 32767, seed++);
      e.process(buf, sink);
      ref.run(e, buf);
    }
  }
  EXPECT_EQ(sink.fullBandEnvelope(), ref.full);
  EXPECT_EQ(sink.highBandEnvelope(), ref.high);
  MusicProcessLock lock;
  EXPECT_EQ(lock.state().envelope.sampleCount, ref.st.sampleCount);
  EXPECT_EQ(lock.state().envelope.y1, ref.st.y1);
}

TEST_F(EnvelopeTest, TwoAnalysersAtOnceShareTheCounterWithoutLosingSamples) {
  // Each buffer is processed whole under the process-wide lock, so every
  // value of the shared counter is used exactly once: between them the two
  // followers emit one value per multiple of the hop.
  constexpr int kBuffers = 200, kSize = 441;
  VnBeatExtract sinks[2];
  auto work = [&](int k) {
    MultiBandEnvelope e = configured(44100);
    const std::vector<int16_t> buf = noise(kSize, 20000, 10 + k);
    for (int b = 0; b < kBuffers; ++b) e.process(buf, sinks[k]);
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  MusicProcessLock lock;
  EXPECT_EQ(lock.state().envelope.sampleCount, 2u * kBuffers * kSize);
  EXPECT_EQ(sinks[0].fullBandEnvelope().size() + sinks[1].fullBandEnvelope().size(), 2u * kBuffers);
  EXPECT_EQ(sinks[0].highBandEnvelope().size() + sinks[1].highBandEnvelope().size(), 2u * kBuffers);
}

TEST_F(EnvelopeTest, LowSampleRates) {
  // Below 100 Hz the hops are 0 and neither band ever emits.
  MultiBandEnvelope slow = configured(50);
  EXPECT_EQ(slow.fullBandHop(), 0);
  EXPECT_EQ(slow.highBandHop(), 0);
  VnBeatExtract sink;
  slow.process(noise(500, 1000, 3), sink);
  EXPECT_TRUE(sink.fullBandEnvelope().empty());
  EXPECT_TRUE(sink.highBandEnvelope().empty());

  // At 6400 Hz and below the cut-off is at or above half the rate: the high
  // band passes nothing, and the filter memory stays finite.
  for (int32_t rate : {6400, 5000, 4000}) {
    MultiBandEnvelope e = configured(rate);
    EXPECT_FALSE(e.highBandFilterValid()) << rate;
    VnBeatExtract out;
    e.process(noise(rate, 32767, 4), out);
    ASSERT_FALSE(out.highBandEnvelope().empty());
    for (size_t i = 1; i < out.highBandEnvelope().size(); ++i) EXPECT_EQ(out.highBandEnvelope()[i], 0) << rate;
    EXPECT_FALSE(out.fullBandEnvelope().empty());
  }
  EXPECT_TRUE(configured(6402).highBandFilterValid());
}

}  // namespace
