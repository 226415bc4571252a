// The edit's effect helpers: look names, the beat flash and the caption fade.
#include "host/edit/edit_effects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorna::host::edit {
namespace {

TEST(EditEffects, LooksByTheirPageLabelOrNumber) {
  const struct {
    const char* name;
    // Names may differ in case, spaces and hyphens, and numbers 0 to 16 are taken as they are; 17,
    // -1, 123, the empty name and unknown words give no look.
    int look;  // -1: refused
  } cases[] = {{"Flash", 0}, {"old movie", 4},   {"OldMovie", 4},     {"PHOTO FRAME", 5},
               {"xor", 7},   {"GrainyGray", 16}, {"grainy-gray", 16}, {"10", 10},
               {"16", 16},   {"0", 0},           {"17", -1},          {"Saturate", -1},
               {"", -1},     {"sparkle", -1},    {"-1", -1},          {"123", -1}};
  for (const auto& c : cases) {
    const std::optional<int> n = lookNumber(c.name);
    EXPECT_EQ(n.value_or(-1), c.look) << c.name;
  }
  // The listing shows looks by their spaced labels.
  EXPECT_NE(lookNames().find("Old Movie"), std::string::npos);
}

TEST(EditEffects, FlashPulsesOnStrongBeatsAndDecaysOverTheBeat) {
  MusicInfo m;
  m.beats = {{1.0, 0.7}, {1.5, 0.1}, {2.0, 0.1}, {2.5, 0.1}, {3.0, 0.35}};
  const double threshold = strongBeatThreshold(m);
  // Of the strengths 0.7, 0.1, 0.1, 0.1 and 0.35, the threshold is 0.35, so only the first and
  // last beats count as strong.
  EXPECT_DOUBLE_EQ(threshold, 0.35);
  // Before the first beat there is nothing to flash.
  EXPECT_DOUBLE_EQ(flashBrightness(m, 0.5, threshold, 0.9), 0.0);
  EXPECT_NEAR(flashBrightness(m, 0.5, threshold, 1.0), 0.7, 1e-9);
  EXPECT_GT(flashBrightness(m, 0.5, threshold, 1.1), flashBrightness(m, 0.5, threshold, 1.3));
  // One beat length (0.5 s) after the 0.7 beat, the pulse has decayed to 0.7 × e⁻³.
  EXPECT_NEAR(flashBrightness(m, 0.5, threshold, 1.5), 0.7 * std::exp(-3.0), 1e-9);
  // At 1.6 s the latest beat, 1.5 s, is weak, so the flash stops instead of carrying on from the
  // 1.0 s beat.
  EXPECT_DOUBLE_EQ(flashBrightness(m, 0.5, threshold, 1.6), 0.0);  // weak beats do not flash
  EXPECT_NEAR(flashBrightness(m, 0.5, threshold, 3.0), 0.35, 1e-9);
  // Music with no beats never flashes.
  EXPECT_DOUBLE_EQ(flashBrightness(MusicInfo{}, 0.5, 0.0, 1.0), 0.0);
}

TEST(EditEffects, CaptionFadesInAndOutOverTheFirstSegment) {
  EXPECT_DOUBLE_EQ(captionFade(4.0, 0.0), 0.0);
  // In a 4 s segment the fade takes 0.5 s in and 0.5 s out, so 0.25 s is halfway.
  EXPECT_DOUBLE_EQ(captionFade(4.0, 0.25), 0.5);
  EXPECT_DOUBLE_EQ(captionFade(4.0, 2.0), 1.0);
  EXPECT_DOUBLE_EQ(captionFade(4.0, 3.75), 0.5);
  EXPECT_DOUBLE_EQ(captionFade(4.0, 4.0), 0.0);
  // A 1 s segment ramps over 0.25 s, so 0.125 s is halfway.
  EXPECT_DOUBLE_EQ(captionFade(1.0, 0.125), 0.5);  // a short segment ramps over a quarter of it
}

}  // namespace
}  // namespace vorna::host::edit
