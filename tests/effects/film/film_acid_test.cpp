// Acid1 and Acid2 waves.
#include "FilmTestUtil.h"

namespace vorna::film::test {
namespace {

class AcidTest : public FilmTest {
 protected:
  dxt::Image in = patterned(320, 240);
  static uint32_t sat(double v) { return v > 255 ? 255 : (v >= 0 ? static_cast<uint32_t>(v) : 0); }
};

TEST_F(AcidTest, CentrePhasesOfTheFirstFrame) {
  CDXTFlashEffect e;
  set(e, "EffectType", "12");
  dxt::Image out = renderNew(e, in);
  const uint32_t px = in.at(160, 120);
  const double wG = static_cast<float>(53.0 / 160), wB = 106.0 / 160;  // wR = 0
  const int dG = static_cast<int>(wG * 30), dB = static_cast<int>(wB * 30);
  ASSERT_EQ(dG, 9);
  ASSERT_EQ(dB, 19);
  const uint32_t g = sat((1 - wG) * chG(px) + chG(in.at(160 + dG, 120)) * wG);
  const uint32_t b = sat((1 - wB) * chB(px) + chB(in.at(160 + dB, 120)) * wB);
  EXPECT_EQ(out.at(160, 120), (px & 0xFF000000u) | (chR(px) << 16) | (g << 8) | b);
  EXPECT_EQ(lookCounter(AcidCounter::kAcid1), 1u);
}

TEST_F(AcidTest, FullWeightTakesTheNeighbourReachAway) {
  // At (80, 120) of the first frame c + b = 160 = half: red has weight 1.
  struct Case {
    const char* look;
    int reach;
    bool inverted;
  };
  for (const Case& c : {Case{"12", 30, false}, Case{"13", 20, true}}) {
    testing::resetProcessState();
    CDXTFlashEffect e;
    set(e, "EffectType", c.look);
    dxt::Image out = renderNew(e, in);
    const uint32_t neighbour = chR(in.at(80 + c.reach, 120));
    EXPECT_EQ(chR(out.at(80, 120)), c.inverted ? 255 - neighbour : neighbour) << c.look;
  }
}

TEST_F(AcidTest, CounterMovesTheWavesOutwards) {
  CDXTFlashEffect e;
  set(e, "EffectType", "12");
  renderNew(e, in);
  // T = 20: red has weight 1 where c + b - 20 = 160, e.g. at (70, 120).
  dxt::Image out = renderNew(e, in);
  EXPECT_EQ(chR(out.at(70, 120)), chR(in.at(100, 120)));
  EXPECT_EQ(lookCounter(AcidCounter::kAcid1), 2u);
  EXPECT_EQ(lookCounter(AcidCounter::kAcid2), 0u);
}

TEST_F(AcidTest, SamplesPastTheEndOfARowReadOnInRowOrderUpToTheLastPixel) {
  CDXTFlashEffect e;
  set(e, "EffectType", "12");
  // 8 x 8, first frame: at (6, 0) c + b = 12, red phase 4 = half, weight 1:
  // red comes from 30 positions on, column 4 of row 4.
  dxt::Image eight = patterned(8, 8);
  EXPECT_EQ(chR(renderNew(e, eight).at(6, 0)), chR(eight.at(4, 4)));
  // 4 x 2: at (0, 0), (2, 0), (1, 1) and (3, 1) red has weight 1 and reads
  // past the end of the frame: the last pixel.
  testing::resetProcessState();
  dxt::Image small = patterned(4, 2);
  dxt::Image out = renderNew(e, small);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{2, 0}, std::pair{1, 1}, std::pair{3, 1}}) {
    EXPECT_EQ(chR(out.at(x, y)), chR(small.at(3, 1))) << x << "," << y;
  }
}

TEST_F(AcidTest, FramesOfEveryShapeStayInsideTheirBuffers) {
  for (const char* look : {"12", "13"}) {
    for (int w = 1; w <= 7; ++w) {
      for (int h = 1; h <= 5; ++h) {
        CDXTFlashEffect e;
        set(e, "EffectType", look);
        dxt::Image frame = patterned(w, h);
        dxt::Image out = renderNew(e, frame);
        if (w < 2) {
          EXPECT_EQ(out.pixels(), frame.pixels());
        }  // no wave period: unchanged
      }
    }
  }
  EXPECT_EQ(lookCounter(AcidCounter::kAcid1), 35u);
  EXPECT_EQ(lookCounter(AcidCounter::kAcid2), 35u);
}

TEST_F(AcidTest, FlagClearingDuringTheReadWritesNothingButAdvancesTheCounter) {
  CDXTFlashEffect e;
  set(e, "EffectType", "13");
  dxt::Image out(320, 240, 0x01020304);
  dxt::ContinueFlag flag;
  flag.clearAtPoll(100);
  EXPECT_EQ(e.render(in.surface(), out.surface(), flag), S_OK);
  EXPECT_EQ(out.pixels(), std::vector<uint32_t>(320 * 240, 0x01020304));
  EXPECT_EQ(lookCounter(AcidCounter::kAcid2), 1u);
}

}  // namespace
}  // namespace vorna::film::test
