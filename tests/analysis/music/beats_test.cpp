// Tempo estimation, minimum gaps, normalisation, beat picking, strength
// rescaling and loudness levels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/music/MusicProcessState.h"
#include "analysis/music/VnBeatExtract.h"

namespace {

using Band = VnBeatExtract::Band;

class BeatsTest : public ::testing::Test {
 protected:
  void SetUp() override { resetMusicProcessStateForTesting(); }
  VnBeatExtract x;
  void setFull(const std::vector<int16_t>& v) { x.fullBandEnvelope() = v; }
};

void expectNoNaN(const std::vector<float>& v) {
  for (float f : v) EXPECT_FALSE(std::isnan(f));
}

TEST_F(BeatsTest, TempoOfEmptyAndOneValueEnvelopesIs70) {
  for (const std::vector<int16_t>& env : {std::vector<int16_t>{}, std::vector<int16_t>{500}}) {
    setFull(env);
    x.estimateTempo(100);
    EXPECT_EQ(x.onsetCurve(), std::vector<int16_t>{0});
    ASSERT_EQ(x.tempoScores().size(), 71u);
    for (float s : x.tempoScores()) EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(x.tempo(), 70);
  }
}

TEST_F(BeatsTest, CombStartsAtTheStrongestOnsetOfTheFirstHalf) {
  std::vector<int16_t> env(100, 0);
  env[20] = 1000;   // weaker, earlier
  env[35] = 5000;   // stronger, still in the first half
  env[70] = 30000;  // second half: never considered
  setFull(env);
  x.estimateTempo(100);
  EXPECT_EQ(x.onsetStart(), 35);
  EXPECT_EQ(x.onsetCurve().size(), 100u);
  EXPECT_EQ(x.onsetCurve()[35], 5000);
  EXPECT_EQ(x.onsetCurve()[36], 0);  // falls are rectified to 0
}

TEST_F(BeatsTest, PulsesEveryHalfSecondGive120) {
  std::vector<int16_t> env(3000, 100);
  for (size_t i = 30; i < env.size(); i += 50) env[i] = 20000;
  setFull(env);
  x.estimateTempo(100);
  EXPECT_EQ(x.tempo(), 120);
}

TEST_F(BeatsTest, MinimumGapTable) {
  const int tempos[] = {70, 80, 90, 100, 110, 120, 130, 140};
  const int gaps[] = {19, 16, 14, 13, 12, 11, 10, 9};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(VnBeatExtract::minGap(tempos[k], 100), gaps[k]) << tempos[k];
}

TEST_F(BeatsTest, Normalisation) {
  setFull({100, 300, 200, 100});
  x.normaliseFullBand(0, 32767);
  EXPECT_EQ(x.fullBandEnvelope()[0], 0);
  EXPECT_EQ(x.fullBandEnvelope()[1], 32767);
  EXPECT_NEAR(x.fullBandEnvelope()[2], 16384, 1);

  setFull({700, 700, 700});
  x.normaliseFullBand(0, 32767);
  EXPECT_EQ(x.fullBandEnvelope(), (std::vector<int16_t>{0, 0, 0}));
}

TEST_F(BeatsTest, HighBandPlateauExampleRightAfterLoad) {
  x.highBandEnvelope() = {5, 10, 10, 10, 5};
  x.setValueRates(100, 100);
  x.setHighBandMinGap(120, 100);
  EXPECT_EQ(x.highBandMinGap(), 11);
  x.pickHighBandBeats();
  // The last beat is "replaced" on an empty list: one beat, counted as none.
  EXPECT_EQ(x.strengths(Band::High), std::vector<float>{10.0f});
  EXPECT_EQ(x.times(Band::High), std::vector<float>{0.02f});
  EXPECT_EQ(x.highBandBeatCount(), 0);
  MusicProcessLock lock;
  EXPECT_EQ(lock.state().highBand.lastPosition, 2u);
  EXPECT_EQ(lock.state().highBand.lastValue, 10);
}

TEST_F(BeatsTest, LastBeatLeftBeyondTheScanMakesTheSpacingHuge) {
  // The same envelope after a pick that ended at position 1000 (an earlier,
  // longer stream): the unsigned spacing exceeds the gap, so the beat is added.
  {
    MusicProcessLock lock;
    lock.state().highBand.lastPosition = 1000;
  }
  x.highBandEnvelope() = {5, 10, 10, 10, 5};
  x.setValueRates(100, 100);
  x.setHighBandMinGap(120, 100);
  x.pickHighBandBeats();
  EXPECT_EQ(x.strengths(Band::High), std::vector<float>{10.0f});
  EXPECT_EQ(x.highBandBeatCount(), 1);
}

TEST_F(BeatsTest, FullBandPicksPeaksAtTheirSpacing) {
  // A peak every 50 values: each is a beat at its index.
  std::vector<int16_t> env(500, 0);
  for (int i = 25; i < 500; i += 50) {
    env[i - 1] = 10000;
    env[i] = 30000;
    env[i + 1] = 10000;
  }
  setFull(env);
  x.setValueRates(100, 100);
  x.setFullBandMinGap(120, 100);
  x.noteFullBandCount();
  x.normaliseFullBand(0, 32767);
  x.pickFullBandBeats();
  std::vector<int32_t> expected;
  // The first rise starts from the floor with no earlier peak (a fall of 0,
  // equal to its threshold): no beat there.
  for (int i = 75; i < 500; i += 50) expected.push_back(i);
  EXPECT_EQ(x.fullBandBeatIndices(), expected);
  EXPECT_EQ(x.fullBandBeatCount(), 9);
  EXPECT_FLOAT_EQ(x.times(Band::Full)[0], 0.75f);
  EXPECT_EQ(x.strengths(Band::Full)[0], 32767.0f);
}

TEST_F(BeatsTest, RisingEnvelopeLeavesOnlyTheEndMarkerAtTheTop) {
  std::vector<int16_t> env(300);
  for (size_t i = 0; i < env.size(); ++i) env[i] = static_cast<int16_t>(i * 10);
  setFull(env);
  x.setValueRates(100, 100);
  x.setFullBandMinGap(120, 100);
  x.noteFullBandCount();
  x.normaliseFullBand(0, 32767);
  x.pickFullBandBeats();
  x.addEndMarker(3.0f);
  EXPECT_EQ(x.fullBandBeatIndices(), std::vector<int32_t>{300});
  // A single strength has no range: through rescale, emphasis and rescale it
  // ends at the top of the range, never "not a number".
  x.rescaleStrengths(Band::Full, 0.0f, 1.0f);
  x.emphasise(Band::Full, 2.0);
  x.rescaleStrengths(Band::Full, 0.0f, 0.7f);
  EXPECT_EQ(x.strengths(Band::Full), std::vector<float>{0.7f});
  EXPECT_EQ(x.times(Band::Full), std::vector<float>{3.0f});
}

TEST_F(BeatsTest, RescaleAndEmphasis) {
  auto pickHigh = [](std::vector<int16_t> env) {
    resetMusicProcessStateForTesting();
    VnBeatExtract e;
    e.setValueRates(100, 100);
    e.highBandEnvelope() = std::move(env);
    e.setHighBandMinGap(120, 100);
    e.pickHighBandBeats();
    return e;
  };
  auto expectFloats = [](const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
  };
  // Peaks of 800, 200 and 500 over a floor of 5.
  std::vector<int16_t> env(30, 5);
  env[1] = 800;
  env[15] = 200;
  env[28] = 500;
  VnBeatExtract e = pickHigh(env);
  expectFloats(e.strengths(Band::High), {800, 200, 500});
  expectFloats(e.times(Band::High), {0.01f, 0.15f, 0.28f});
  e.rescaleStrengths(Band::High, 0.0f, 1.0f);
  expectFloats(e.strengths(Band::High), {1.0f, 0.0f, 0.5f});
  e.emphasise(Band::High, 2.0);
  expectFloats(e.strengths(Band::High), {1.0f, 0.0f, 0.25f});
  e.rescaleStrengths(Band::High, 0.0f, 0.7f);
  expectFloats(e.strengths(Band::High), {0.7f, 0.0f, 0.175f});

  // Emphasis whose largest value stays below 1 is rescaled to [smallest, 1].
  std::vector<int16_t> small(16, 1);
  small[1] = 5;
  small[14] = 8;
  VnBeatExtract f = pickHigh(small);
  expectFloats(f.strengths(Band::High), {5, 8});
  f.rescaleStrengths(Band::High, 0.0f, 0.8f);  // {0, 0.8}
  f.emphasise(Band::High, 2.0);                // {0, 0.64}, largest seen 0.8
  expectFloats(f.strengths(Band::High), {0.0f, 1.0f});

  // Equal strengths straight into the emphasis step: the top, not "not a number".
  std::vector<int16_t> twin(30, 5);
  twin[1] = 300;
  twin[15] = 300;
  VnBeatExtract g = pickHigh(twin);
  ASSERT_EQ(g.strengths(Band::High).size(), 2u);
  g.emphasise(Band::High, 2.0);
  expectFloats(g.strengths(Band::High), {1.0f, 1.0f});
  g.rescaleStrengths(Band::High, 0.0f, 0.7f);
  expectFloats(g.strengths(Band::High), {0.7f, 0.7f});
}

TEST_F(BeatsTest, LevelsOf1050Values) {
  std::vector<int16_t> env(1050);
  for (size_t i = 0; i < env.size(); ++i) env[i] = static_cast<int16_t>((i / 100) * 1000 + (i % 7));
  setFull(env);
  x.noteFullBandCount();
  x.computeLevels(100, 1.0f);
  ASSERT_EQ(x.levels().size(), 11u);
  const std::vector<float> times = x.levelTimes();
  for (int k = 0; k < 10; ++k) EXPECT_EQ(times[k], static_cast<float>(k));
  EXPECT_EQ(times[10], 10.5f);
  for (float v : x.levels()) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  // Rising loudness: rising levels, centred around 0.5.
  for (int k = 1; k < 10; ++k) EXPECT_GT(x.levels()[k], x.levels()[k - 1]);
}

TEST_F(BeatsTest, LevelsOfFewValues) {
  // Fewer than 100 values: one level, the plain mean, unstandardised.
  setFull({10, 20, 30, 40});
  x.noteFullBandCount();
  x.computeLevels(100, 1.0f);
  EXPECT_EQ(x.levels(), std::vector<float>{25.0f});
  EXPECT_EQ(x.levelTimes(), std::vector<float>{0.04f});

  // Two levels: no reference set, both 0.
  VnBeatExtract two;
  std::vector<int16_t> env(150, 100);
  for (size_t i = 100; i < 150; ++i) env[i] = 300;
  two.fullBandEnvelope() = env;
  two.noteFullBandCount();
  two.computeLevels(100, 1.0f);
  EXPECT_EQ(two.levels(), (std::vector<float>{0.0f, 0.0f}));

  // All levels equal: defined values, never "not a number".
  VnBeatExtract flat;
  flat.fullBandEnvelope() = std::vector<int16_t>(550, 0);
  flat.noteFullBandCount();
  flat.computeLevels(100, 1.0f);
  EXPECT_EQ(flat.levels().size(), 6u);
  expectNoNaN(flat.levels());
}

}  // namespace
