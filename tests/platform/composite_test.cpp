/*
 * Checks the straight-alpha compositing helpers. overPixel is compared with a floating-point
 * reference over a grid of alpha, weight and colour levels. opacityWeight is checked on its
 * mapping of a float opacity to a 0..255 weight, including out-of-range and NaN input.
 * compositeOver is checked on how it places and clips a source image on a destination, and on how
 * zero opacity is handled.
 */
#include "platform/dxt/Composite.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Packs four 0..255 channels into one word with alpha in the top byte; a value above 255 would
// spill into the next channel.
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// The straight-alpha over operator in real numbers, rounded at the end.
uint32_t overFormula(uint32_t dst, uint32_t src, uint32_t weight) {
  // The weight scales the source alpha first, so sa is the effective coverage; for example alpha
  // 128 at weight 255 gives about 0.502.
  const double sa = dxt::mul255(src >> 24, weight) / 255.0, da = (dst >> 24) / 255.0;
  const double oa = sa + da * (1 - sa);
  // With both alphas zero the result is transparent black, which also keeps the division by oa
  // below from dividing by zero.
  if (oa == 0) return 0;
  uint32_t out = static_cast<uint32_t>(std::lround(oa * 255)) << 24;
  for (int shift : {16, 8, 0}) {
    const double s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    // Each channel is weighted by its alpha and divided back by the output alpha, so the result
    // stays un-premultiplied.
    out |= static_cast<uint32_t>(std::lround((s * sa + d * da * (1 - sa)) / oa)) << shift;
  }
  return out;
}

TEST(Composite, OverEqualsTheStraightAlphaFormula) {
  const uint32_t levels[] = {0, 1, 64, 127, 128, 200, 254, 255};
  int checked = 0;
  for (uint32_t sa : levels)
    for (uint32_t da : levels)
      for (uint32_t w : {0u, 1u, 100u, 127u, 255u})
        for (uint32_t sc : {0u, 77u, 255u})
          for (uint32_t dc : {0u, 180u, 255u}) {
            const uint32_t src = argb(sa, sc, 255 - sc, sc / 2), dst = argb(da, dc, dc / 3, 255 - dc);
            // A source with zero effective alpha must leave dst exactly as it was. The formula
            // would instead turn a transparent but coloured dst into 0.
            const uint32_t expect = dxt::mul255(sa, w) == 0 ? dst : overFormula(dst, src, w);
            ASSERT_EQ(dxt::overPixel(dst, src, w), expect) << std::hex << src << " over " << dst << " w " << w;
            ++checked;
          }
  // The loops give 8 * 8 * 5 * 3 * 3 = 2880 checks, so this guards against the loops being emptied
  // by mistake.
  EXPECT_GT(checked, 1000);
}

TEST(Composite, OpacityWeights) {
  const struct {
    float opacity;
    uint32_t weight;
  } cases[] = {{0.0f, 0}, {1.0f, 255}, {0.5f, 128}, {0.2f, 51}, {-1.0f, 0}, {2.0f, 255}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(dxt::opacityWeight(c.opacity), c.weight) << c.opacity;
}

TEST(Composite, PlacesClipsAndKeepsTransparentColourOut) {
  dxt::Image src(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) src.at(x, y) = argb(255, 10 * x, 10 * y, 99);
  src.at(0, 0) = argb(0, 255, 255, 255);  // transparent white must not show
  const uint32_t bg = argb(255, 1, 2, 3);
  // At (5,4) only the transparent corner pixel lands inside. (-4,0), (6,0) and (0,-3) lie wholly
  // outside, so the background must stay everywhere.
  const struct { int x, y; } places[] = {{0, 0}, {3, 2}, {-2, -1}, {5, 4}, {-4, 0}, {6, 0}, {0, -3}};
  for (const auto& p : places) {
    dxt::Image dst(6, 5, bg);
    dxt::compositeOver(dst.surface(), src.surface(), p.x, p.y, 1.0f);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const int sx = x - p.x, sy = y - p.y;
        const bool inside = sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
        // Where the source overlaps, an opaque source pixel replaces the background outright.
        const uint32_t expect = inside && !(sx == 0 && sy == 0) ? src.at(sx, sy) : bg;
        EXPECT_EQ(dst.at(x, y), expect) << p.x << "," << p.y << " at " << x << "," << y;
      }
  }
  dxt::Image dst(6, 5, bg);
  // Opacity 0 must leave every destination pixel unchanged, even under opaque source pixels.
  dxt::compositeOver(dst.surface(), src.surface(), 1, 1, 0.0f);
  for (uint32_t v : dst.pixels()) EXPECT_EQ(v, bg);
}

}  // namespace
