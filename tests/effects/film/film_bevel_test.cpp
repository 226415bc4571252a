// Photo Frame and the tinted bevel ("Grey").
#include <algorithm>

#include "FilmTestUtil.h"

namespace vorna::film::test {
namespace {

// The border every walk must give on frames at least twice the border high.
uint32_t expectedRgb(const dxt::Image& in, int x, int y, uint32_t tint) {
  // For a 320-wide frame the border is 32 pixels; frames under 10 wide get 0, so nothing changes.
  const int w = in.width(), h = in.height(), border = w / 10;
  // d counts rings in from the nearest edge. At (5, 2) in 320x240 the top edge is closest, so d is
  // 2.
  const int d = std::min({x, w - 1 - x, y, h - 1 - y});
  if (d >= border) return in.at(x, y) & 0xFFFFFF;
  // Each ring is 4 levels darker than the one outside it: d = 0 gives 250 and d = 31 gives 126.
  // From d = 63 on, 250 - 4d would go negative, so the level is held at 0 instead.
  const uint32_t v = d >= 63 ? 0 : static_cast<uint32_t>(250 - 4 * d);
  // The reciprocal is computed in float and then widened, so the expected value truncates exactly
  // as the float factor gives.
  const double k = 1.0f / 255.0f;
  // Each tint channel is scaled by v/255 and truncated. A white tint leaves v in all three
  // channels.
  return (static_cast<uint32_t>(chR(tint) * v * k) << 16) | (static_cast<uint32_t>(chG(tint) * v * k) << 8) |
         static_cast<uint32_t>(chB(tint) * v * k);
}

TEST_F(FilmTest, BevelLevelsAt320By240) {
  struct Case {
    int x, y;
    uint32_t level;
  };
  // Levels follow 250 - 4d from the nearest edge. (160, 238) is one row above the bottom, so d = 1
  // and the level is 246. (288, 100) is 31 columns from the right, so the level is 126.
  const Case cases[] = {{0, 0, 250},     {1, 50, 246},    {31, 31, 126}, {31, 100, 126}, {100, 31, 126},
                        {319, 239, 250}, {288, 100, 126}, {5, 2, 242},   {2, 5, 242},    {160, 238, 246}};
  // Photo Frame and Grey give the same levels here because FlashColor keeps its white default.
  for (const char* look : {"5", "3"}) {
    CDXTFlashEffect e;
    set(e, "EffectType", look);
    dxt::Image in(320, 240, argb(0x60, 1, 2, 3));
    dxt::Image out = renderNew(e, in);
    for (const auto& c : cases) {
      EXPECT_EQ(out.at(c.x, c.y) & 0xFFFFFF, c.level * 0x010101u) << "look " << look << " at " << c.x << "," << c.y;
    }
    // At (32, 100) d equals the border of 32, so the input pixel passes whole, alpha 0x60
    // included.
    EXPECT_EQ(out.at(32, 100), argb(0x60, 1, 2, 3));
    EXPECT_EQ(out.at(287, 207), argb(0x60, 1, 2, 3));
  }
}

TEST_F(FilmTest, BothWalksGiveTheStatedBorder) {
  struct Case {
    int w, h;
  };
  // 10x2 has a 1-pixel border only as high as the frame allows. 9x9 has a border of 0, so every
  // pixel must equal its input.
  const Case cases[] = {{99, 20}, {320, 240}, {10, 2}, {47, 31}, {9, 9}};
  for (const auto& c : cases) {
    for (const char* look : {"5", "3"}) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " look " + look);
      CDXTFlashEffect e;
      set(e, "EffectType", look);
      dxt::Image in = patterned(c.w, c.h);
      dxt::Image out = renderNew(e, in);
      for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
          ASSERT_EQ(out.at(x, y) & 0xFFFFFF, expectedRgb(in, x, y, 0xFFFFFF)) << x << "," << y;
        }
      }
    }
  }
}

// 720 wide gives a 72-pixel border, deep enough to reach the rings where 250 - 4d would fall below
// zero.
TEST_F(FilmTest, WideFramesKeepTheInnermostRingsDark) {
  CDXTFlashEffect e;
  set(e, "EffectType", "5");
  dxt::Image in(720, 200, opaque(9, 9, 9));
  dxt::Image out = renderNew(e, in);
  // d = 62 gives 250 - 248 = 2.
  EXPECT_EQ(out.at(62, 100), opaque(2, 2, 2));
  EXPECT_EQ(out.at(63, 100) & 0xFFFFFF, 0u);  // 8-bit wrap would give 254
  EXPECT_EQ(out.at(71, 100) & 0xFFFFFF, 0u);
  // Column 72 is the first one inside the border, so the input comes back.
  EXPECT_EQ(out.at(72, 100), opaque(9, 9, 9));
}

TEST_F(FilmTest, GreyTintsTheBorderAndKeepsAlpha) {
  struct Case {
    const char* colour;
    uint32_t outer;  // at (0, 5)
  };
  // With a red tint at d = 0, red is 255 * 250 / 255 = 250. Grey 0x80 gives 128 * 250 / 255 =
  // 125.49, which truncates to 125. Grey keeps the input alpha 0x21.
  const Case cases[] = {{"0xFF0000", argb(0x21, 250, 0, 0)}, {"0x808080", argb(0x21, 125, 125, 125)}};
  for (const auto& c : cases) {
    CDXTFlashEffect e;
    set(e, "EffectType", "3");
    set(e, "FlashColor", c.colour);
    dxt::Image in(40, 30, argb(0x21, 7, 7, 7));
    dxt::Image out = renderNew(e, in);
    EXPECT_EQ(out.at(0, 5), c.outer) << c.colour;
    EXPECT_EQ(out.at(20, 15), argb(0x21, 7, 7, 7));
  }
}

// With a 40-wide frame the border is 4, and (3, 3) at d = 3 gets 238. Photo Frame writes these
// bands opaque even though the flag is clear before rendering.
TEST_F(FilmTest, PhotoFrameBandsAreOpaqueAndDrawnWhateverTheFlag) {
  CDXTFlashEffect e;
  set(e, "EffectType", "5");
  dxt::Image in(40, 30, argb(0x21, 7, 7, 7));
  dxt::Image out(40, 30, 0x01020304);
  dxt::ContinueFlag flag(false);
  EXPECT_EQ(e.render(in.surface(), out.surface(), flag), S_OK);
  EXPECT_EQ(out.at(20, 0), opaque(250, 250, 250));
  EXPECT_EQ(out.at(20, 29), opaque(250, 250, 250));
  EXPECT_EQ(out.at(3, 3), opaque(238, 238, 238));
  EXPECT_EQ(out.at(0, 15), 0x01020304u);  // middle band not drawn
  EXPECT_EQ(out.at(20, 15), 0x01020304u);
}

// Width 9 gives a border of 9 / 10 = 0, so the output must match the input pixel for pixel.
TEST_F(FilmTest, NarrowFramesHaveNoBorder) {
  for (const char* look : {"5", "3"}) {
    CDXTFlashEffect e;
    set(e, "EffectType", look);
    dxt::Image in = patterned(9, 40);
    EXPECT_EQ(renderNew(e, in).pixels(), in.pixels()) << look;
  }
}

}  // namespace
}  // namespace vorna::film::test
