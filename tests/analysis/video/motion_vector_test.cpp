// Block statistics and cut detection.
#include <gtest/gtest.h>

#include "analysis/video/MotionVector.h"
#include "video_frames.h"

namespace {

using vorna::test::Rgb;
using vorna::test::VideoFrame;

// Drives a MotionVector the way the core does.
struct Driver {
  Driver(int width, int height, uint16_t gap) { motion.configure(height, width, gap); }
  void feed(const VideoFrame& frame) {
    motion.setFrameIndex(index);
    if (index == 0) motion.Init(frame.data());
    motion.Process(frame.data());
    motion.UpdateZonesAndCut();
    cut = motion.isCut();
    motion.swapBlocks();
    ++index;
  }
  MotionVector motion;
  uint32_t index = 0;
  bool cut = false;
};

TEST(MotionVector, GridFollowsFrameSize) {
  struct Case {
    int width, height;
    uint32_t rows, cols, blockHeight, blockWidth;
  } cases[] = {
      {640, 480, 60, 80, 8, 8}, {320, 240, 60, 80, 4, 4}, {352, 288, 60, 80, 4, 4},
      {720, 576, 60, 80, 9, 9}, {176, 144, 36, 44, 4, 4}, {160, 120, 30, 40, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Driver d(c.width, c.height, 12);
    d.feed(VideoFrame(c.width, c.height));
    EXPECT_EQ(d.motion.rows(), c.rows);
    EXPECT_EQ(d.motion.cols(), c.cols);
    EXPECT_EQ(d.motion.blockHeight(), c.blockHeight);
    EXPECT_EQ(d.motion.blockWidth(), c.blockWidth);
  }
}

// Only lines and columns inside the grid count: at 352 x 288 the grid uses
// the first 240 lines and 320 columns.
TEST(MotionVector, PixelsOutsideTheGridAreIgnored) {
  VideoFrame frame(352, 288, {50, 60, 70});
  frame.fillRect(320, 0, 352, 288, {255, 255, 255});
  frame.fillRect(0, 240, 352, 288, {255, 255, 255});
  Driver d(352, 288, 12);
  d.feed(frame);
  EXPECT_NEAR(d.motion.luma(), 0.3 * 50 + 0.59 * 60 + 0.11 * 70, 1e-4);
  EXPECT_EQ(d.motion.contrastLevel(), 0.0f);
  EXPECT_EQ(d.motion.zones()[11].red, 50.0f);
}

TEST(MotionVector, UniformFrames) {
  Driver black(160, 120, 12);
  black.feed(VideoFrame(160, 120));
  EXPECT_EQ(black.motion.luma(), 0.0);
  EXPECT_EQ(black.motion.contrastLevel(), 0.0f);
  EXPECT_EQ(black.motion.brightCoverage(), 0.0f);
  EXPECT_EQ(black.motion.activity(), 0.0f);

  Driver grey(160, 120, 12);
  grey.feed(VideoFrame(160, 120, {200, 200, 200}));
  EXPECT_NEAR(grey.motion.luma(), 200.0, 1e-4);
  EXPECT_EQ(grey.motion.contrastLevel(), 0.0f);
  EXPECT_EQ(grey.motion.brightCoverage(), 1.0f);
  grey.feed(VideoFrame(160, 120, {200, 200, 200}));
  EXPECT_EQ(grey.motion.activity(), 0.0f);
  EXPECT_FALSE(grey.cut);
}

// Blocks taller than 257 lines: the column sums of 255s must not wrap.
TEST(MotionVector, TallBlocks) {
  Driver d(80, 60 * 258, 12);
  d.feed(VideoFrame(80, 60 * 258, {255, 255, 255}));
  EXPECT_EQ(d.motion.blockHeight(), 258u);
  EXPECT_NEAR(d.motion.luma(), 255.0, 1e-3);
  EXPECT_EQ(d.motion.zones()[0].red, 255.0f);
}

// Half the frame black, half white: every block deviates by 127.5 from the
// mean, truncated to 127; contrast is capped at 1 and half the blocks are bright.
TEST(MotionVector, ContrastAndCoverage) {
  VideoFrame frame(160, 120);
  frame.fillRect(0, 60, 160, 120, {255, 255, 255});
  Driver d(160, 120, 12);
  d.feed(frame);
  EXPECT_EQ(d.motion.contrastLevel(), 1.0f);
  EXPECT_EQ(d.motion.brightCoverage(), 1.0f);
  // Six white lines: block row 0 is white, block row 1 (2 of its 4 lines
  // white) averages 127.5 > 114.75; 2 of 30 block rows bright, share below 0.2.
  VideoFrame some(160, 120);
  some.fillRect(0, 0, 160, 6, {255, 255, 255});
  Driver e(160, 120, 12);
  e.feed(some);
  EXPECT_NEAR(e.motion.brightCoverage(), 2.0f / 30.0f * 5.0f, 1e-6);
}

// Differences are truncated toward zero before their magnitude is taken.
TEST(MotionVector, SubUnitChangeIsNoActivity) {
  // Blocks of 4 x 4 = 16 pixels: raising 14 of them by 1 changes the block
  // average by 0.875.
  VideoFrame a(160, 120, {100, 100, 100});
  VideoFrame b = a;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      if ((y % 4) * 4 + x % 4 < 14) b.set(x, y, {101, 101, 101});
    }
  }
  Driver d(160, 120, 12);
  d.feed(a);
  d.feed(b);
  EXPECT_EQ(d.motion.activity(), 0.0f);
  VideoFrame c(160, 120, {151, 151, 151});  // 50 up from b's 100.875 -> truncated 50
  d.feed(c);
  EXPECT_NEAR(d.motion.activity(), 50.0f * 0.003921569f, 1e-6);
}

// D is the sum of the truncated zone channel changes; a cut needs D > 1080
// (a mean change above 30) and more than minCutGap frames since the last cut.
TEST(MotionVector, CutThresholdAndGap) {
  struct Case {
    int change;
    uint32_t atFrame;
    bool cut;
  } cases[] = {
      {30, 13, false},   // D = 1080
      {31, 13, true},    // D = 1116
      {100, 12, false},  // gap 12 not yet exceeded
      {100, 13, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "change " << c.change << " at frame " << c.atFrame);
    Driver d(160, 120, 12);
    const VideoFrame before(160, 120, {100, 100, 100});
    const uint8_t v = static_cast<uint8_t>(100 + c.change);
    const VideoFrame after(160, 120, {v, v, v});
    bool cutSeen = false;
    for (uint32_t i = 0; i <= c.atFrame + 2; ++i) {
      d.feed(i < c.atFrame ? before : after);
      if (d.cut) {
        EXPECT_EQ(d.index - 1, c.atFrame);
        cutSeen = true;
      }
    }
    EXPECT_EQ(cutSeen, c.cut);
    EXPECT_EQ(d.motion.lastCutFrame(), c.cut ? c.atFrame : 0u);
  }
}

// Zone k = 4 x zoneRow + zoneColumn, zone rows counted from the first buffer row.
TEST(MotionVector, ZoneOrder) {
  VideoFrame frame(160, 120);
  frame.fillRect(0, 0, 40, 40, {255, 0, 0});       // zone 0: first rows, first column
  frame.fillRect(120, 80, 160, 120, {0, 0, 255});  // zone 11: last rows, last column
  Driver d(160, 120, 12);
  d.feed(frame);
  EXPECT_EQ(d.motion.zones()[0].red, 255.0f);
  EXPECT_EQ(d.motion.zones()[0].blue, 0.0f);
  EXPECT_EQ(d.motion.zones()[11].blue, 255.0f);
  EXPECT_EQ(d.motion.zones()[5].red, 0.0f);
}

}  // namespace
