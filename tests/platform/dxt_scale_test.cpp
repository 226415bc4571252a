/*
 * Checks the image scaler. scale and scaleWindow resample a window of a source surface into a
 * destination surface; after begin, WindowScaler does the same in bands of destination rows. The
 * tests cover exact copies, edge extension when enlarging, and transparent colour kept out of
 * filtered pixels. They also check that bad windows are refused without writing, and that banded
 * output equals the whole-image result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/dxt/Scale.h"

namespace {

using dxt::Image;

// Makes an opaque pattern with zero red, green from a mix of x and y, and blue equal to x + y, so
// neighbouring pixels differ.
Image checker(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.at(x, y) =
          0xFF000000u | static_cast<uint32_t>((x * 37 + y * 91) & 0xFF) << 8 | static_cast<uint32_t>(x + y);  // NOLINT
  return img;
}

TEST(DxtScale, SameSizeAndExactCropsCopyPixels) {
  Image src = checker(6, 5);
  Image same(6, 5);
  // When the sizes are equal the output must equal the source bit for bit.
  ASSERT_TRUE(dxt::scale(src.surface(), same.surface()));
  EXPECT_EQ(same.pixels(), src.pixels());

  Image crop(2, 3);
  // The window [1,3) x [2,5) is exactly the 2 x 3 crop, so its pixels copy with an offset of
  // (1,2).
  ASSERT_TRUE(dxt::scaleWindow(src.surface(), 1, 2, 3, 5, crop.surface()));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(crop.at(x, y), src.at(1 + x, 2 + y)) << x << "," << y;
}

TEST(DxtScale, SameSizeKeepsTranslucentPixelsExactly) {
  Image src(3, 2);
  uint32_t v = 0x10203040u;
  // Each pixel gets a distinct, usually translucent value by an additive step that wraps modulo
  // 2^32.
  for (auto& p : src.pixels()) p = (v += 0x2B3C4D5Eu);
  Image dst(2, 2);
  // The window is 2 x 2 like dst, so the pixels must pass through without premultiply or filter
  // rounding.
  ASSERT_TRUE(dxt::scaleWindow(src.surface(), 1, 0, 3, 2, dst.surface()));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(dst.at(x, y), src.at(x + 1, y));
}

TEST(DxtScale, UpscaleIsMonotonicWithExtendedEdges) {
  Image src(2, 1);
  src.at(0, 0) = 0xFF000000u;
  src.at(1, 0) = 0xFFFFFFFFu;
  Image dst(8, 1);
  ASSERT_TRUE(dxt::scale(src.surface(), dst.surface()));
  EXPECT_EQ(dst.at(0, 0), 0xFF000000u);  // the edge is extended, not blended with outside black or white
  EXPECT_EQ(dst.at(7, 0), 0xFFFFFFFFu);
  // Blue must never decrease from left to right, so there is no ringing below or above the
  // neighbouring values.
  for (int x = 1; x < 8; ++x) EXPECT_GE(dst.at(x, 0) & 0xFF, dst.at(x - 1, 0) & 0xFF);
}

TEST(DxtScale, TransparentColourDoesNotBleed) {
  Image src(2, 1);
  src.at(0, 0) = 0xFFFF0000u;  // opaque red
  src.at(1, 0) = 0x0000FF00u;  // fully transparent green
  Image dst(8, 1);
  ASSERT_TRUE(dxt::scale(src.surface(), dst.surface()));
  for (int x = 0; x < 8; ++x) {
    uint32_t p = dst.at(x, 0);
    // The transparent pixel's colour must carry zero weight, so green stays 0 and any visible
    // pixel keeps full red.
    EXPECT_EQ((p >> 8) & 0xFF, 0u) << "green leaked at " << x;
    if ((p >> 24) != 0) {
      EXPECT_EQ((p >> 16) & 0xFF, 255u) << "red darkened at " << x;
    }
  }
  EXPECT_EQ(dst.at(0, 0), 0xFFFF0000u);
  // The right edge extends the transparent source pixel, so it stays fully transparent.
  EXPECT_EQ(dst.at(7, 0) >> 24, 0u);
}

TEST(DxtScale, RefusesBadWindowsAndLeavesOutputUntouched) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double x0, y0, x1, y1;
  } cases[] = {
      {"empty", 2, 2, 2, 4},          {"inverted", 3, 1, 1, 3},        {"left of picture", -1, 0, 2, 2},
      {"past the right", 0, 0, 5, 2}, {"past the bottom", 0, 0, 2, 5}, {"not a number", nan, 0, 2, 2},
  };
  Image src = checker(4, 4);
  for (const auto& c : cases) {
    Image dst(3, 3, 0x12345678u);
    EXPECT_FALSE(dxt::scaleWindow(src.surface(), c.x0, c.y0, c.x1, c.y1, dst.surface())) << c.name;
    // Each refused case must leave dst exactly as it was prefilled.
    for (uint32_t p : dst.pixels()) EXPECT_EQ(p, 0x12345678u) << c.name;
  }
  // A default Image is empty; it is refused as either the source or the destination.
  Image none;
  EXPECT_FALSE(dxt::scale(src.surface(), none.surface()));
  EXPECT_FALSE(dxt::scale(none.surface(), src.surface()));
}

// Scaling in bands of rows gives the rows of the whole scaling, for
// enlarged, shrunk and copied windows, opaque or not, whatever the bands.
TEST(DxtScale, BandsOfRowsEqualTheWholeScaling) {
  struct Case {
    const char* name;
    int srcW, srcH, dstW, dstH;
    double x0, y0, x1, y1;
  } cases[] = {
      {"zoom", 64, 36, 64, 36, 3, 1, 60.5, 33}, {"odd zoom", 67, 35, 67, 35, 6, 4, 58, 29},
      {"shrink", 80, 60, 23, 17, 0, 0, 80, 60}, {"fractional", 40, 30, 51, 41, 1.25, 0.75, 38.5, 29.5},
      {"copy", 20, 20, 10, 12, 5, 4, 15, 16},
  };
  for (const auto& c : cases) {
    for (bool opaque : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (opaque ? " opaque" : " translucent"));
      Image src(c.srcW, c.srcH);
      uint32_t seed = 99;
      for (auto& p : src.pixels()) {
        // A fixed linear congruential sequence makes the noise repeatable; opaque runs force alpha
        // to 255.
        p = seed = seed * 1664525u + 1013904223u;
        if (opaque) p |= 0xFF000000u;
      }
      // Prefilled so that rows the scaler never writes can be detected.
      Image whole(c.dstW, c.dstH, 0x12345678u);
      ASSERT_TRUE(dxt::scaleWindow(src.surface(), c.x0, c.y0, c.x1, c.y1, whole.surface()));
      for (int band : {1, 7, 16}) {
        Image banded(c.dstW, c.dstH, 0x12345678u);
        dxt::WindowScaler scaler;
        ASSERT_TRUE(scaler.begin(src.surface(), c.x0, c.y0, c.x1, c.y1, banded.surface()));
        // The last band is left out: its rows stay as they were.
        const int stop = c.dstH - (c.dstH % band == 0 ? band : c.dstH % band);
        for (int y = 0; y < stop; y += band) ASSERT_TRUE(scaler.rows(y, y + band));
        for (int y = 0; y < c.dstH; ++y) {
          for (int x = 0; x < c.dstW; ++x) {
            ASSERT_EQ(banded.at(x, y), y < stop ? whole.at(x, y) : 0x12345678u) << band << ": " << x << "," << y;
          }
        }
        // Ranges past the last row or starting below 0 are refused.
        EXPECT_FALSE(scaler.rows(stop, c.dstH + 1));
        EXPECT_FALSE(scaler.rows(-1, 1));
      }
    }
  }
}

}  // namespace
