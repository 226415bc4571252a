// Old Movie: tones, the order of its random draws, jumps, lines and worms.
#include <algorithm>
#include <set>

#include "FilmTestUtil.h"

namespace vorna::film::test {
namespace {

// The generator as a test sees it: the same sequence from a given seed.
struct Draws {
  // Mirrors the effect's generator state: started from the seed given to fixOldMovieSeed, each
  // call below must match one draw the effect makes, in the same order.
  uint32_t state;
  uint32_t next() { return FilmRandom::rand15(state); }
  double uniform() { return next() * static_cast<double>(kUniform); }
  // Line level: r times 190 over 32767, truncated, so 32767 gives 190 and 16384 gives 95; r * 190
  // is a 32-bit unsigned product before the conversion.
  static int32_t level(uint32_t r) { return static_cast<int32_t>(static_cast<double>(r * 190) * (1.0 / 32767)); }
  // Line column: the draw times w - 1 (an unsigned 32-bit product), scaled by kUniform, plus 1,
  // then truncated.
  int32_t column(int w) { return static_cast<int32_t>(static_cast<double>(next() * (w - 1)) * kUniform + 1); }
};

// Colour of a line or worm at level v, opaque; level 0 gives (65, 37, 0) and level 190 gives (255,
// 227, 190), the same ends as sepiaTone.
uint32_t sepia(int32_t v) { return opaque(static_cast<uint32_t>(v + 65), static_cast<uint32_t>(v + 37), v); }

// Expected sepia: integer luma (30 R + 59 G + 11 B) / 100, less 15, clamped to 30..220, then red
// +35, green +7, blue -30, alpha kept; pure red gives luma 76, tone 61, output (96, 68, 31).
uint32_t sepiaTone(uint32_t px) {
  int32_t y = static_cast<int32_t>((30 * chR(px) + 59 * chG(px) + 11 * chB(px)) / 100);
  int32_t t = std::clamp(y - 15, 30, 220);
  return (px & 0xFF000000u) | (static_cast<uint32_t>(t + 35) << 16) | (static_cast<uint32_t>(t + 7) << 8) |
         static_cast<uint32_t>(t - 30);
}

// One effect lives across a test's renders, so frame counters and jump distances carry from frame
// to frame.
class OldMovieTest : public FilmTest {
 protected:
  CDXTFlashEffect e;
  // Thresholds of 1 still cost their draws every frame; paintWorms counts them.
  void quiet() {  // no jumps, lines or worms
    set(e, "EffectType", "4");
    set(e, "FlickerTh", "1");
    set(e, "SingleLineTh", "1");
    set(e, "WormTh", "1");
  }
};

TEST_F(OldMovieTest, SepiaAndGreyTones) {
  struct Case {
    uint32_t in, sepiaOut, greyOut;
  };
  // Rows of input, sepia output, grey output. Grey puts the integer luma in all three channels
  // (pure blue: 11 x 255 / 100 = 28); alpha 0x42 passes through both looks.
  const Case cases[] = {
      {opaque(0, 0, 0), opaque(65, 37, 0), opaque(0, 0, 0)},
      {opaque(255, 255, 255), opaque(255, 227, 190), opaque(255, 255, 255)},
      {argb(0x42, 128, 128, 128), argb(0x42, 148, 120, 83), argb(0x42, 128, 128, 128)},
      {opaque(255, 0, 0), opaque(96, 68, 31), opaque(76, 76, 76)},
      {opaque(0, 255, 0), opaque(170, 142, 105), opaque(150, 150, 150)},
      {opaque(0, 0, 255), opaque(65, 37, 0), opaque(28, 28, 28)},
  };
  quiet();
  dxt::Image in(6, 1);
  for (int i = 0; i < 6; ++i) in.at(i, 0) = cases[i].in;
  dxt::Image sepiaOut = renderNew(e, in);
  set(e, "SepiaGray", "1");
  // Only SepiaGray changed between the two renders of the same effect.
  dxt::Image greyOut = renderNew(e, in);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(sepiaOut.at(i, 0), cases[i].sepiaOut) << i;
    EXPECT_EQ(greyOut.at(i, 0), cases[i].greyOut) << i;
  }
  // One count per render on this effect, so the two frames give 2.
  EXPECT_EQ(e.frameCounter(), 2u);
}

TEST_F(OldMovieTest, SetUpJumpAndLinesDrawInTheirOrder) {
  const int w = 40, h = 33;  // jumps: up 3, down 2
  const uint32_t seed = 4242;
  testing::fixOldMovieSeed(seed);
  set(e, "EffectType", "4");
  set(e, "FlickerTh", "0");
  set(e, "SingleLineTh", "0");
  set(e, "DoubleLineTh", "0");
  set(e, "WormTh", "1");
  dxt::Image in = patterned(w, h);
  dxt::Image out = renderNew(e, in);

  Draws d{seed};
  // Set-up draws: two levels, then two columns; the line draws below overwrite them on this frame.
  int32_t l1Level = Draws::level(d.next()), l2Level = Draws::level(d.next());
  int32_t l1X = d.column(w), l2X = d.column(w);
  int shift = 0;
  // Jump draw; above 0 a second draw picks the direction, over 0.5 shifting the picture down 2
  // rows, otherwise up 3. Without a jump only one draw is spent.
  if (d.uniform() > 0) shift = d.uniform() > 0.5 ? 2 : -3;
  // This seed must give lines, or the draws that follow would not be taken.
  ASSERT_GT(d.uniform(), 0.0);       // lines this frame
  l1Level = Draws::level(d.next());  // counter 0 is a multiple of 1 and of 5
  l1X = d.column(w);
  l2X = static_cast<int32_t>(static_cast<double>(d.next() * 70) * kUniform + l1X) % w;
  l2Level = Draws::level(d.next());
  EXPECT_EQ(e.oldMovie().jitterUp, 3);
  EXPECT_EQ(e.oldMovie().jitterDown, 2);
  EXPECT_EQ(e.oldMovie().line1Level, l1Level);
  EXPECT_EQ(e.oldMovie().line2Level, l2Level);
  EXPECT_EQ(e.oldMovie().line1X, l1X);
  EXPECT_EQ(e.oldMovie().line2X, l2X);
  // Without a jump the uncovered-row branch below would never run.
  ASSERT_NE(shift, 0);

  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t expected;
      if (x == l2X)
        expected = sepia(l2Level);
      else if (x == l1X)
        expected = sepia(l1Level);
      else if (y - shift < 0 || y - shift >= h)
        expected = 0xFF000000u;  // uncovered by the jump
      else
        expected = sepiaTone(in.at(x, y - shift));
      ASSERT_EQ(out.at(x, y), expected) << x << "," << y << " shift " << shift;
    }
  }
  // Frame 1: neither the levels nor the columns change.
  renderNew(e, in);
  // Frame 1's pixels are not checked, only its state.
  EXPECT_EQ(e.oldMovie().line1X, l1X);
  EXPECT_EQ(e.oldMovie().line2X, l2X);
  EXPECT_EQ(e.oldMovie().line1Level, l1Level);
}

// The worms of the first frame after seed, drawn over base.
void paintWorms(uint32_t seed, int maxWorms, dxt::Image& base, int* count) {
  // Ten shapes as (x, y) offsets from a worm's origin. Shorter rows are zero-filled, so their
  // unused entries repeat the origin; the loop walks all 20 entries of each shape.
  static const int8_t shapes[10][20][2] = {
      {{0, 0},
       {1, 1},
       {2, 2},
       {2, 3},
       {2, 4},
       {3, 5},
       {4, 6},
       {5, 6},
       {6, 6},
       {7, 6},
       {8, 6},
       {9, 5},
       {10, 4},
       {11, 3}},
      {{0, 0},
       {1, 1},
       {2, 2},
       {3, 2},
       {4, 2},
       {5, 2},
       {6, 2},
       {7, 2},
       {8, 2},
       {9, 2},
       {10, 3},
       {11, 3},
       {11, 4},
       {10, 4},
       {9, 4},
       {8, 5},
       {7, 6},
       {6, 7}},
      {{0, 0},
       {1, 1},
       {2, 1},
       {3, 1},
       {4, 1},
       {5, 1},
       {6, 1},
       {7, 1},
       {8, 1},
       {9, 1},
       {10, 1},
       {11, 1},
       {12, 0},
       {13, -1},
       {13, -2},
       {13, -3}},
      {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 3}, {7, 2}, {8, 2}, {9, 1}},
      {{0, 0},
       {0, 1},
       {0, 2},
       {0, 3},
       {0, 4},
       {0, 5},
       {0, 6},
       {0, 7},
       {1, 8},
       {2, 8},
       {3, 7},
       {3, 6},
       {3, 5},
       {3, 4},
       {4, 3},
       {5, 2}},
      {{0, 0},
       {0, 1},
       {0, 0},
       {1, -1},
       {2, -2},
       {3, -2},
       {4, -1},
       {4, 0},
       {5, 1},
       {6, 2},
       {7, 2},
       {8, 3},
       {9, 3},
       {10, 2},
       {11, 1},
       {11, 0}},
      {{0, 0},
       {0, 1},
       {1, 1},
       {2, 1},
       {3, 1},
       {0, 2},
       {1, 2},
       {2, 2},
       {3, 2},
       {0, 3},
       {1, 3},
       {2, 3},
       {1, -1},
       {2, -2}},
      {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 2}},
      {{0, 0},
       {0, 1},
       {1, 2},
       {2, 3},
       {3, 3},
       {4, 3},
       {5, 3},
       {6, 3},
       {7, 3},
       {8, 3},
       {9, 3},
       {10, 3},
       {11, 4},
       {12, 5},
       {12, 6},
       {12, 7},
       {12, 8},
       {12, 9},
       {11, 10}},
      {{0, 0},
       {0, 4},
       {0, 5},
       {1, 6},
       {2, 7},
       {3, 7},
       {4, 7},
       {5, 7},
       {6, 7},
       {7, 7},
       {8, 7},
       {9, 7},
       {10, 6},
       {1, 3},
       {2, 2},
       {2, 1},
       {2, 0}},
  };
  const int w = base.width(), h = base.height();
  Draws d{seed};
  for (int i = 0; i < 4; ++i) d.next();  // set-up
  d.next();                              // no jump (FlickerTh 1)
  d.next();                              // no lines (SingleLineTh 1)
  *count = 0;
  // A zero scaled draw ends the frame with no worms and no count draw.
  if (!(d.uniform() > 0)) return;
  *count = static_cast<int>(static_cast<int64_t>(d.next()) * maxWorms / 32767);
  for (int i = 0; i < *count; ++i) {
    // Four draws per worm: shape, x, y, level. Shape is draw x 9 / 32767, so 16384 picks shape 4.
    int shape = static_cast<int>(static_cast<double>(d.next() * 9) * (1.0 / 32767));
    int x0 = static_cast<int>(static_cast<int64_t>(d.next()) * w / 32767);
    // Origin rows start at 5: with h = 24 the draw is scaled by 9, giving rows 5 to 14 for draws
    // up to 32767.
    int y0 = static_cast<int>(static_cast<int64_t>(d.next()) * (h - 15) / 32767 + 5);
    uint32_t colour = sepia(Draws::level(d.next()));
    for (const auto& pt : shapes[shape]) {
      int x = x0 + pt[0], y = y0 + pt[1];
      // Offsets outside the frame, including the negative ones, are skipped, not clamped; later
      // worms overwrite earlier ones.
      if (x >= 0 && x < w && y >= 0 && y < h) base.at(x, y) = colour;
    }
  }
}

TEST_F(OldMovieTest, WormsFollowTheirDrawsAndAreSkippedOutsideTheFrame) {
  quiet();
  set(e, "WormTh", "0");
  set(e, "MaxWormsInOneFrame", "40");
  const int w = 30, h = 24;
  // A seed that gives several worms.
  uint32_t seed = 1;
  dxt::Image expected;
  int count = 0;
  // Tries seeds from 1 upward, rebuilding the expected frame each time, until one gives at least
  // 10 worms.
  for (;; ++seed) {
    dxt::Image in = patterned(w, h);
    expected = dxt::Image(w, h);
    for (int i = 0; i < w * h; ++i)
      expected.pixels()[static_cast<size_t>(i)] = sepiaTone(in.pixels()[static_cast<size_t>(i)]);
    paintWorms(seed, 40, expected, &count);
    if (count >= 10) break;
  }
  testing::fixOldMovieSeed(seed);
  dxt::Image in = patterned(w, h);
  EXPECT_EQ(renderNew(e, in).pixels(), expected.pixels());
}

TEST_F(OldMovieTest, ClearedFlagStillDrawsTheWorms) {
  quiet();
  set(e, "WormTh", "0");
  set(e, "MaxWormsInOneFrame", "40");
  testing::fixOldMovieSeed(99);
  dxt::Image in = patterned(30, 24);
  // The flag starts cleared: the toned frame is never written over the fill, yet the worms land on
  // it and the counter still advances.
  dxt::Image out(30, 24, 0x01020304);
  dxt::Image expected(30, 24, 0x01020304);
  int count = 0;
  paintWorms(99, 40, expected, &count);
  dxt::ContinueFlag flag(false);
  EXPECT_EQ(e.render(in.surface(), out.surface(), flag), S_OK);
  EXPECT_EQ(out.pixels(), expected.pixels());
  EXPECT_EQ(e.frameCounter(), 1u);
}

TEST_F(OldMovieTest, HugeWormCountSaturatesAt32767) {
  quiet();
  set(e, "WormTh", "0");
  set(e, "MaxWormsInOneFrame", "2147483647");
  testing::fixOldMovieSeed(3);
  dxt::Image in = patterned(20, 20);
  renderNew(e, in);
  // Set-up 4, jump 1, lines 1, worms 1, count 1, then 4 per worm.
  Draws d{3};
  // Seven draws precede the count: four set-up, one jump check, one line check and the worm gate.
  for (int i = 0; i < 7; ++i) d.next();
  // The product fits in 64 bits; any draw of 1 or more gives at least 2147483647 / 32767 = 65538,
  // cut to 32767, and a draw of 0 gives 0.
  int64_t count = std::min<int64_t>(static_cast<int64_t>(d.next()) * 2147483647 / 32767, 32767);
  for (int64_t i = 0; i < 4 * count; ++i) d.next();
  // The states match only if the effect made exactly four draws per worm up to the capped count.
  EXPECT_EQ(FilmRandom::state, d.state);
}

TEST_F(OldMovieTest, FramesPerLineZeroOrOneMovesTheLineEveryFrame) {
  // A fresh effect and the same seed for each value, so both runs see the same draws.
  for (const char* perLine : {"0", "1"}) {
    CDXTFlashEffect m;
    set(m, "EffectType", "4");
    set(m, "FlickerTh", "1");
    set(m, "SingleLineTh", "0");
    set(m, "WormTh", "1");
    set(m, "FramesPerLine", perLine);
    testing::fixOldMovieSeed(11);
    dxt::Image in = patterned(200, 10);
    std::set<int32_t> columns;
    for (int i = 0; i < 6; ++i) {
      renderNew(m, in);
      columns.insert(m.oldMovie().line1X);
    }
    // Lines are drawn every frame on a 200-wide frame; more than three distinct columns in six
    // frames means the column is redrawn on most frames.
    EXPECT_GT(columns.size(), 3u) << perLine;
  }
}

TEST_F(OldMovieTest, JumpsUncoverBlackRowsAndKeepTheFirstFramesDistances) {
  set(e, "EffectType", "4");
  set(e, "FlickerTh", "0");
  set(e, "SingleLineTh", "1");
  set(e, "WormTh", "1");
  // Flat grey tones to no black and lines and worms are off, so black in column 4 can come only
  // from a jump.
  dxt::Image in(8, 33, opaque(200, 200, 200));
  for (int i = 0; i < 8; ++i) {
    dxt::Image out = renderNew(e, in);
    int black = 0;
    for (int y = 0; y < 33; ++y) black += out.at(4, y) == 0xFF000000u;
    EXPECT_TRUE(black == 0 || black == 2 || black == 3) << black;
    if (black == 2) {
      EXPECT_EQ(out.at(4, 1), 0xFF000000u);
    }  // down: black at the top
    if (black == 3) {
      EXPECT_EQ(out.at(4, 32), 0xFF000000u);
    }  // up: black at the bottom
  }
  dxt::Image taller(8, 60, opaque(1, 2, 3));
  // The 60-row frame still reports jitterUp 3: the distances set on the first 33-row frame stay.
  renderNew(e, taller);
  EXPECT_EQ(e.oldMovie().jitterUp, 3);
}

}  // namespace
}  // namespace vorna::film::test
