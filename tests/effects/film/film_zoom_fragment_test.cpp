// Zoom windows and the Fragment tiling.
#include "FilmTestUtil.h"

namespace vorna::film::test {
namespace {

// One zoom case: frame size, zoom and centre shift as property strings, the expected window, and
// what PercentageZoom reads back after a render.
struct WindowCase {
  const char* what;
  int w, h;
  const char* zoom;
  const char* shiftX;
  ZoomWindow window;
  float storedAfter;
};

TEST_F(FilmTest, ZoomWindows) {
  // At zoom 1 the window is a tenth of the frame (32 x 24 of 320 x 240) centred at (160, 120); at
  // 0.5 it is 176 x 132. The shift moves the centre by shift x (160 - 16): 1 puts the window
  // against the right edge, -0.5 centres it at 88.
  const WindowCase cases[] = {
      {"none", 320, 240, "0", "0", {0, 0, 320, 240}, 0.0f},
      {"half", 320, 240, "0.5", "0", {72, 54, 248, 186}, 0.5f},
      {"full", 320, 240, "1", "0", {144, 108, 176, 132}, 1.0f},
      {"right edge", 320, 240, "1", "1", {288, 108, 320, 132}, 1.0f},
      {"left of centre", 320, 240, "1", "-0.5", {72, 108, 104, 132}, 1.0f},
      {"shift outside -1..1 centres", 320, 240, "1", "3", {144, 108, 176, 132}, 1.0f},
      {"shift not a number centres", 320, 240, "1", "nan", {144, 108, 176, 132}, 1.0f},
      {"just past 1 keeps its window", 320, 240, "1.05", "0", {151, 113, 168, 126}, 1.0f},
      {"far past 1 uses the window of 1", 320, 240, "5", "0", {144, 108, 176, 132}, 1.0f},
      {"tiny frame keeps one pixel", 10, 6, "1", "0", {5, 3, 6, 4}, 1.0f},
      {"one pixel frame", 1, 1, "1", "0", {0, 0, 1, 1}, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CDXTFlashEffect e;
    set(e, "EffectType", "6");
    set(e, "PercentageZoom", c.zoom);
    set(e, "CentreShiftX", c.shiftX);
    dxt::Image in = patterned(c.w, c.h);
    dxt::Image out(c.w, c.h);
    ASSERT_EQ(render(e, in, out), S_OK);
    ZoomWindow z = e.zoomWindow();
    EXPECT_EQ(z.left, c.window.left);
    EXPECT_EQ(z.top, c.window.top);
    EXPECT_EQ(z.right, c.window.right);
    EXPECT_EQ(z.bottom, c.window.bottom);
    // Zooms above 1 read back as 1 after the render, though 1.05 kept its own smaller window.
    EXPECT_EQ(getFloat(e, "PercentageZoom"), c.storedAfter);
    ASSERT_EQ(render(e, in, out), S_OK);  // later frames render too
  }
}

TEST_F(FilmTest, ZoomFillsTheFrameFromTheWindowAlphaIncluded) {
  struct Case {
    uint32_t inside;
    int tolerance;  // translucent colours pass through the scaler's alpha weighting
  };
  for (const Case& c : {Case{opaque(200, 100, 50), 0}, Case{argb(0x90, 200, 100, 50), 1}}) {
    CDXTFlashEffect e;
    set(e, "EffectType", "6");
    set(e, "PercentageZoom", "1");
    // The outside alpha 0x30 differs from the window's, so any output taken from outside the
    // window fails.
    dxt::Image in(40, 40, argb(0x30, 10, 20, 30));
    for (int y = 18; y < 22; ++y) {
      for (int x = 18; x < 22; ++x) in.at(x, y) = c.inside;  // the window is 18..22
    }
    dxt::Image out = renderNew(e, in);
    // At zoom 1 on 40 x 40 the 4 x 4 window fills every pixel: alpha exactly, colour within the
    // tolerance.
    for (uint32_t px : out.pixels()) {
      ASSERT_EQ(px >> 24, c.inside >> 24);
      for (auto ch : {chR, chG, chB})
        ASSERT_NEAR(static_cast<int>(ch(px)), static_cast<int>(ch(c.inside)), c.tolerance);
    }
  }
}

TEST_F(FilmTest, ZoomOfNothingCopiesAnOpaqueFrame) {
  CDXTFlashEffect e;
  set(e, "EffectType", "6");
  dxt::Image in = patterned(17, 9);
  // The input is made opaque; the exact copy is expected only for such a frame.
  for (uint32_t& px : in.pixels()) px |= 0xFF000000u;
  EXPECT_EQ(renderNew(e, in).pixels(), in.pixels());
}

TEST_F(FilmTest, FragmentFourByFourExample) {
  CDXTFlashEffect e;
  set(e, "EffectType", "14");
  set(e, "FragmentValue", "1");
  dxt::Image in(4, 4);
  // Every pixel differs in alpha and colour, so a wrong source or a moved alpha shows.
  for (int i = 0; i < 16; ++i) in.pixels()[static_cast<size_t>(i)] = argb(static_cast<uint32_t>(i), 10 * i, i, 200 - i);
  dxt::Image out = renderNew(e, in);
  // Linear indices 5, 6, 7, 9, 10, 11, 13, 14, 15 take the colour of index 10
  // (column 2, row 2) and keep their own alpha; row 0 and column 0 stay.
  for (int i = 0; i < 16; ++i) {
    const bool moved = i % 4 != 0 && i / 4 != 0;
    const uint32_t own = in.pixels()[static_cast<size_t>(i)];
    const uint32_t want = moved ? (own & 0xFF000000u) | (in.pixels()[10] & 0xFFFFFFu) : own;
    EXPECT_EQ(out.pixels()[static_cast<size_t>(i)], want) << i;
  }
}

TEST_F(FilmTest, FragmentValueZeroLeavesTheFrame) {
  CDXTFlashEffect e;
  set(e, "EffectType", "14");
  dxt::Image in = patterned(12, 8);
  // FragmentValue is left unset.
  EXPECT_EQ(renderNew(e, in).pixels(), in.pixels());
}

TEST_F(FilmTest, FragmentStaysInsideFramesOfEveryShape) {
  for (int w = 1; w <= 9; ++w) {
    for (int h = 1; h <= 9; ++h) {
      CDXTFlashEffect e;
      set(e, "EffectType", "14");
      set(e, "FragmentValue", "1.7");
      dxt::Image in = patterned(w, h);
      dxt::Image out = renderNew(e, in);
      for (int x = 0; x < w; ++x) EXPECT_EQ(out.at(x, 0), in.at(x, 0));  // row 0 is never a destination
    }
  }
}

TEST_F(FilmTest, FragmentWritesNothingWhenTheFlagClearsDuringItsRead) {
  CDXTFlashEffect e;
  set(e, "EffectType", "14");
  set(e, "FragmentValue", "1");
  dxt::Image in = patterned(8, 8);
  dxt::Image out(8, 8, 0x01020304);
  dxt::ContinueFlag flag;
  // The flag clears while the effect still reads its source, so not one pre-filled pixel may
  // change.
  flag.clearAtPoll(3);
  EXPECT_EQ(e.render(in.surface(), out.surface(), flag), S_OK);
  EXPECT_EQ(out.pixels(), std::vector<uint32_t>(64, 0x01020304));
}

}  // namespace
}  // namespace vorna::film::test
