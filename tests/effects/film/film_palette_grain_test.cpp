// Fire, Acid0, Grainy and GrainyGray.
#include <algorithm>
#include <random>
#include <vector>

#include "FilmTestUtil.h"
#include "effects/film/FilmLooks.h"
#include "effects/film/FilmSimd.h"

namespace vorna::film::test {
namespace {

// Names for the ramp numbers 0 to 4 that rampLookup takes first.
enum { kFireRed, kFireGreen, kFireBlue, kAcidRB, kAcidGreen };

TEST_F(FilmTest, RampLookupInterpolatesAndClamps) {
  struct Case {
    int ramp;
    uint32_t index;
    int32_t value;
  };
  // An index splits into segment s = index / 32 and fraction f = index % 32, as the worked cases
  // note; index 255 is s = 7, f = 31, giving 64 - 62 = 2. The shift floors negative products, so
  // index 129 gives 256 - 2, not 256.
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
  // Black's red 16 is FireRed at index 0 and white's blue 110 is FireBlue at index 255; alpha 0x33
  // passes through.
  const Case cases[] = {
      {opaque(0, 0, 0), opaque(16, 0, 0)},
      {opaque(128, 128, 128), opaque(244, 32, 0)},
      {argb(0x33, 255, 255, 255), argb(0x33, 255, 255, 110)},
      {opaque(255, 0, 0), opaque(255, 11, 0)},
  };
  for (const auto& c : cases) {
    CDXTFlashEffect e;
    set(e, "EffectType", "9");
    // A fresh effect per case, so each input is the effect's first frame.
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
  // Same input, different colours: the palette position moves once per render; alpha 5 is kept.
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
  // The counter moves even though the flag is cleared before the frame.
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
  // Draws start from state 1 here; a 7 x 5 frame takes 35 draws even though depth 0 changes no
  // pixel.
  uint32_t expected = 1;
  for (int i = 0; i < 35; ++i) FilmRandom::rand15(expected);
  EXPECT_EQ(FilmRandom::state, expected);
}

// A seed whose first draw gives the noise value n.
uint32_t seedForNoise(int n) {
  // Each candidate is copied into t because rand15 advances the state it is given. Draws 0 to
  // 32767 give steps 0 to 64, so n runs from -31 to 33.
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
  // Noise 0 leaves white: luma 25500 x 0.01 is 255.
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
    // Negative noise clips to 0; positive n gives n x 0.6 truncated, so the top step 33 gives 19.8
    // and so 19.
    uint32_t v = n <= 1 ? 0 : static_cast<uint32_t>(static_cast<float>(n * static_cast<double>(0.6f)));
    EXPECT_EQ(px, opaque(v, v, v));
    EXPECT_LE(v, 19u);
  }
}

// The grain looks as plain per-pixel formulas, one draw per pixel in row
// order: what the vector kernels must reproduce bit for bit.
uint32_t plainGrainyGray(uint32_t px, uint32_t& state) {
  // The float constants widen to double before the sums and the sum narrows to float before
  // satByte; changing any of these casts can move results that sit on a rounding boundary.
  const double noise = (static_cast<int>(FilmRandom::rand15(state) / 511) - 31) * static_cast<double>(0.6f);
  // The weights sum to 100, so luma runs 0 to 25500 and times 0.01 gives back 0 to 255.
  const uint32_t luma = 59 * chG(px) + 30 * chR(px) + 11 * chB(px);
  const uint32_t v = satByte(static_cast<float>(luma * static_cast<double>(0.01f) + noise));
  return (px & 0xFF000000u) | v << 16 | v << 8 | v;
}
uint32_t plainGrainy(uint32_t px, uint32_t& state, float depth) {
  // One draw per pixel, shared by all three channels and scaled by the depth.
  const double d = (static_cast<int>(FilmRandom::rand15(state) / 511) - 31) * depth;
  auto grain = [&](uint32_t c) { return satByte(static_cast<float>(c + d)); };
  return (px & 0xFF000000u) | grain(chR(px)) << 16 | grain(chG(px)) << 8 | grain(chB(px));
}

// Frames of random pixels (every byte value, extremes included) at widths
// around the kernels' groups of eight, from random generator states.
TEST_F(FilmTest, GrainLooksMatchThePlainFormulaAtEveryWidth) {
  // Fixed seed: the random frames and generator seeds repeat on every run.
  std::mt19937 rng(20261212);
  // Widths below, at and above multiples of eight, plus a long one with a remainder.
  const int widths[] = {1, 7, 8, 9, 15, 16, 17, 63, 1283};
  for (const char* look : {"15", "16"}) {
    for (const char* depth : {"0.5", "1", "0.37"}) {
      // GrainyGray runs only the 0.5 and 0.37 passes, two sets of random frames per width; its
      // plain formula ignores the depth.
      if (look[1] == '6' && depth[1] != '.') continue;  // GrainyGray has no depth
      for (int w : widths) {
        const int h = w > 100 ? 40 : 5;
        dxt::Image in(w, h);
        for (uint32_t& px : in.pixels()) {
          px = rng();
          // About one pixel in eight is forced white and one in eight black, alpha kept; the black
          // mask comes second.
          if (rng() % 8 == 0) px |= 0x00FFFFFFu;  // white
          if (rng() % 8 == 0) px &= 0xFF000000u;  // black
        }
        CDXTFlashEffect e;
        set(e, "EffectType", look);
        set(e, "GrainDepth", depth);
        const uint32_t seed = rng();
        FilmRandom::seed(seed);
        dxt::Image out = renderNew(e, in);
        uint32_t state = seed;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const uint32_t px = in.at(x, y);
            const uint32_t expected =
                look[1] == '6' ? plainGrainyGray(px, state) : plainGrainy(px, state, std::stof(depth));
            ASSERT_EQ(out.at(x, y), expected) << "look " << look << " depth " << depth << " width " << w << " at " << x
                                              << "," << y << " of " << std::hex << px;
          }
        }
        // The generator must end where the plain loop did: one draw per pixel, none extra.
        EXPECT_EQ(FilmRandom::state, state) << "look " << look << " width " << w;
      }
    }
  }
}

#if defined(__SSE2__)
TEST_F(FilmTest, VectorGrainPartsEqualThePlainOnes) {
  // Every draw's noise step.
  for (int d = 0; d <= 32767; d += 8) {
    alignas(16) uint16_t steps[8];
    // div511 on eight draws at once must equal integer division by 511 for every draw from 0 to
    // 32767.
    _mm_store_si128(reinterpret_cast<__m128i*>(steps),
                    simd::div511(_mm_setr_epi16(static_cast<int16_t>(d), static_cast<int16_t>(d + 1),
                                                static_cast<int16_t>(d + 2), static_cast<int16_t>(d + 3),
                                                static_cast<int16_t>(d + 4), static_cast<int16_t>(d + 5),
                                                static_cast<int16_t>(d + 6), static_cast<int16_t>(d + 7))));
    for (int i = 0; i < 8; ++i) ASSERT_EQ(steps[i], (d + i) / 511) << d + i;
  }
  // GrainyGray's integer grey for every luma and noise step.
  for (int step = 0; step <= 64; ++step) {
    const double noise = (step - 31) * static_cast<double>(0.6f);
    for (int luma = 0; luma <= 25500; luma += 8) {
      alignas(16) int16_t grey[8];
      // Lanes are clamped so none passes 25500, the luma of white.
      const __m128i lumas = _mm_min_epi16(
          _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(luma)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)),
          _mm_set1_epi16(25500));
      _mm_store_si128(reinterpret_cast<__m128i*>(grey),
                      simd::grainyGrey(lumas, _mm_set1_epi16(static_cast<int16_t>(step))));
      for (int i = 0; i < 8; ++i) {
        const int l = std::min(luma + i, 25500);
        ASSERT_EQ(static_cast<uint32_t>(grey[i]), satByte(static_cast<float>(l * static_cast<double>(0.01f) + noise)))
            << "luma " << l << " step " << step;
      }
    }
  }
  // Eight lanes, moved on several times, against one state stepped alone.
  for (uint32_t seed : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 123456789u}) {
    // Seeds include 0 and all ones. Each round's eight lanes must equal eight successive single
    // draws, last() the state after the eighth, and next() moves on to the following eight.
    simd::RandomLanes lanes(seed);
    uint32_t state = seed;
    for (int round = 0; round < 5; ++round) {
      alignas(16) uint16_t draws[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(draws), lanes.draws());
      for (int i = 0; i < 8; ++i) ASSERT_EQ(draws[i], FilmRandom::rand15(state)) << seed << " round " << round;
      ASSERT_EQ(lanes.last(), state);
      lanes.next();
    }
  }
}
#endif

}  // namespace
}  // namespace vorna::film::test
