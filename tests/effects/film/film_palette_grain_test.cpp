// Fire, Acid0, Grainy and GrainyGray.
#include "FilmTestUtil.h"
#include "effects/film/FilmLooks.h"

namespace vorna::film::test {
namespace {

enum { kFireRed, kFireGreen, kFireBlue, kAcidRB, kAcidGreen };

TEST_F(FilmTest, RampLookupInterpolatesAndClamps) {
  struct Case {
    int ramp;
    uint32_t index;
    int32_t value;
  };
  const Case cases[] = {
      {kAcidRB, 0, 0},       {kAcidRB, 127, 254},   {kAcidRB, 128, 255},   // 256 clamps to 255
      {kAcidRB, 255, 2},     {kFireGreen, 95, 11},  {kFireRed, 160, 255},  // 64 + (-64 x 31 >> 5)
      {kFireRed, 0, 16},     {kFireBlue, 255, 110}, {kAcidGreen, 32, 255},
      {kAcidGreen, 200, 80},  // s = 6, f = 8: 64 + (64 x 8 >> 5)
      {kAcidGreen, 161, 2},   // s = 5, f = 1: 0 + (64 x 1 >> 5)
      {kAcidRB, 129, 254},    // s = 4, f = 1: 256 + (-64 x 1 >> 5)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rampLookup(c.ramp, c.index), c.value) << c.ramp << " at " << c.index;
  }
}

TEST_F(FilmTest, FireMapsTheExamples) {
  struct Case {
    uint32_t in, out;
  };
  const Case cases[] = {
      {opaque(0, 0, 0), opaque(16, 0, 0)},
      {opaque(128, 128, 128), opaque(244, 32, 0)},
      {argb(0x33, 255, 255, 255), argb(0x33, 255, 255, 110)},
      {opaque(255, 0, 0), opaque(255, 11, 0)},
  };
  for (const auto& c : cases) {
    CDXTFlashEffect e;
    set(e, "EffectType", "9");
    dxt::Image in(2, 1, c.in);
    EXPECT_EQ(renderNew(e, in).at(1, 0), c.out) << std::hex << c.in;
  }
}

TEST_F(FilmTest, Acid0CyclesItsPaletteFrameByFrame) {
  CDXTFlashEffect e;
  set(e, "EffectType", "11");
  dxt::Image in(2, 1);
  in.at(0, 0) = opaque(0, 0, 0);
  in.at(1, 0) = argb(5, 255, 255, 255);
  dxt::Image first = renderNew(e, in);
  EXPECT_EQ(first.at(0, 0), opaque(0, 192, 0));
  EXPECT_EQ(first.at(1, 0), argb(5, 2, 190, 2));
  dxt::Image second = renderNew(e, in);
  EXPECT_EQ(second.at(0, 0), opaque(2, 196, 8));
  EXPECT_EQ(second.at(1, 0), argb(5, 0, 194, 6));
  EXPECT_EQ(lookCounter(AcidCounter::kAcid0), 2u);
}

TEST_F(FilmTest, Acid0CounterAdvancesAlsoWhenTheFlagStopsTheFrame) {
  CDXTFlashEffect e;
  set(e, "EffectType", "11");
  dxt::Image in(2, 2), out(2, 2);
  dxt::ContinueFlag flag(false);
  EXPECT_EQ(e.render(in.surface(), out.surface(), flag), S_OK);
  EXPECT_EQ(lookCounter(AcidCounter::kAcid0), 1u);
}

TEST_F(FilmTest, GrainyAddsOneDrawPerPixelTimesTheDepth) {
  CDXTFlashEffect e;
  set(e, "EffectType", "15");
  set(e, "GrainDepth", "1");
  dxt::Image in(3, 1, argb(0x44, 100, 0, 250));
  dxt::Image out = renderNew(e, in);
  // Draws 41, 18467, 6334 give noise -31, 5, -19.
  EXPECT_EQ(out.at(0, 0), argb(0x44, 69, 0, 219));
  EXPECT_EQ(out.at(1, 0), argb(0x44, 105, 5, 255));
  EXPECT_EQ(out.at(2, 0), argb(0x44, 81, 0, 231));
}

TEST_F(FilmTest, GrainyWithDepthZeroLeavesTheFrameButStillDraws) {
  CDXTFlashEffect e;
  set(e, "EffectType", "15");
  set(e, "GrainDepth", "0");
  dxt::Image in = patterned(7, 5);
  EXPECT_EQ(renderNew(e, in).pixels(), in.pixels());
  uint32_t expected = 1;
  for (int i = 0; i < 35; ++i) FilmRandom::rand15(expected);
  EXPECT_EQ(FilmRandom::state, expected);
}

// A seed whose first draw gives the noise value n.
uint32_t seedForNoise(int n) {
  for (uint32_t s = 0;; ++s) {
    uint32_t t = s;
    if (static_cast<int>(FilmRandom::rand15(t) / 511) - 31 == n) return s;
  }
}

TEST_F(FilmTest, GrainyGrayKeepsWhiteAtWhite) {
  CDXTFlashEffect e;
  set(e, "EffectType", "16");
  dxt::Image in(1, 1, argb(0x10, 255, 255, 255));
  FilmRandom::seed(seedForNoise(0));
  EXPECT_EQ(renderNew(e, in).at(0, 0), argb(0x10, 255, 255, 255));
  FilmRandom::seed(seedForNoise(-31));
  EXPECT_EQ(renderNew(e, in).at(0, 0), argb(0x10, 236, 236, 236));  // 255 - 18.6
}

TEST_F(FilmTest, GrainyGrayOfBlackIsTheClippedNoise) {
  CDXTFlashEffect e;
  set(e, "EffectType", "16");
  dxt::Image in(16, 16, opaque(0, 0, 0));
  dxt::Image out = renderNew(e, in);
  uint32_t state = 1;
  for (uint32_t px : out.pixels()) {
    int n = static_cast<int>(FilmRandom::rand15(state) / 511) - 31;
    uint32_t v = n <= 1 ? 0 : static_cast<uint32_t>(static_cast<float>(n * static_cast<double>(0.6f)));
    EXPECT_EQ(px, opaque(v, v, v));
    EXPECT_LE(v, 19u);
  }
}

}  // namespace
}  // namespace vorna::film::test
