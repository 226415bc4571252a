// Flash, Color, Posterize, XOR, Cinema and Saturate.
#include "FilmTestUtil.h"

namespace vorna::film::test {
namespace {

// Property values are kept as text and go through set() just as a user's strings would.
struct FlashCase {
  const char* what;
  const char* brightness;
  const char* colour;
  const char* x;
  const char* y;
  const char* size;  // FlashWidth and FlashHeight
  uint32_t input;    // every pixel of the 100 x 100 frame
  // The pixel whose expected value is checked.
  int px, py;
  uint32_t expected;
};

// With size 1 on 100x100 the falloff length is 0.5 * sqrt(0.25 * (100² + 100²)) ≈ 35.36. The
// corner lies 70.71 away, giving weight e^-2 ≈ 0.135 and 255 * 0.135 = 34. Size 0 makes the length
// zero, so only the exact centre gets weight 1. A centre at 5, 5 lies about 700 away, which leaves
// weight near 0. Brightness 3 and 3e6 are held at the flash colour.
TEST_F(FilmTest, FlashCentreAndCorners) {
  const FlashCase cases[] = {
      {"centre turns white", "1", "0xFFFFFF", "0.5", "0.5", "1", opaque(0, 0, 0), 50, 50, opaque(255, 255, 255)},
      {"corner moves e^-2 of the way", "1", "0xFFFFFF", "0.5", "0.5", "1", opaque(0, 0, 0), 0, 0, opaque(34, 34, 34)},
      {"far corner", "1", "0xFFFFFF", "0.5", "0.5", "1", opaque(0, 0, 0), 99, 99, opaque(35, 35, 35)},
      {"alpha passes", "1", "0xFFFFFF", "0.5", "0.5", "1", argb(7, 0, 0, 0), 50, 50, argb(7, 255, 255, 255)},
      {"brightness 0 changes nothing", "0", "0xFFFFFF", "0.5", "0.5", "1", opaque(10, 20, 30), 50, 50,
       opaque(10, 20, 30)},
      {"brightness 3 stops at the colour", "3", "0x808080", "0.5", "0.5", "1", opaque(10, 200, 0), 52, 49,
       opaque(128, 128, 128)},
      {"black darkens", "1", "0", "0.5", "0.5", "1", opaque(255, 255, 255), 50, 50, opaque(0, 0, 0)},
      {"top-left centre", "1", "0xFFFFFF", "0", "0", "1", opaque(0, 0, 0), 0, 0, opaque(255, 255, 255)},
      {"centre outside the frame", "1", "0xFFFFFF", "5", "5", "1", opaque(0, 0, 0), 0, 0, opaque(0, 0, 0)},
      {"no size: centre takes the colour", "1", "0xFF00FF", "0.5", "0.5", "0", opaque(0, 0, 0), 50, 50,
       opaque(255, 0, 255)},
      {"no size: elsewhere unchanged", "1", "0xFF00FF", "0.5", "0.5", "0", opaque(0, 0, 0), 51, 50, opaque(0, 0, 0)},
      {"huge brightness saturates", "3e6", "0x00FF00", "0.5", "0.5", "1", opaque(40, 40, 40), 10, 10,
       opaque(0, 255, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh effect per case, so settings from one case never carry into the next.
    CDXTFlashEffect e;
    set(e, "Brightness", c.brightness);
    set(e, "FlashColor", c.colour);
    set(e, "FlashXPos", c.x);
    set(e, "FlashYPos", c.y);
    set(e, "FlashWidth", c.size);
    set(e, "FlashHeight", c.size);
    dxt::Image in(100, 100, c.input);
    dxt::Image out = renderNew(e, in);
    EXPECT_EQ(out.at(c.px, c.py), c.expected);
  }
}

// With brightness 3, each channel moves toward 128 but must end between its input and 128.
TEST_F(FilmTest, FlashNeverOvershootsItsColour) {
  CDXTFlashEffect e;
  set(e, "Brightness", "3");
  set(e, "FlashColor", "0x808080");
  dxt::Image in = patterned(60, 40);
  dxt::Image out = renderNew(e, in);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      for (auto ch : {chR, chG, chB}) {
        uint32_t c = ch(in.at(x, y)), v = ch(out.at(x, y));
        if (c == 128) continue;  // equal to the colour: the two-step value stays as computed
        EXPECT_TRUE((c <= v && v <= 128) || (128 <= v && v <= c)) << x << "," << y;
      }
    }
  }
}

struct ColorCase {
  const char* colour;
  const char* brightness;
  uint32_t input;
  uint32_t expected;
};

// Each factor is the colour channel times brightness, truncated and held at 255. The output
// channel is input * factor / 255. For example, 0x808080 at 0.5 gives a factor of 64, and green
// 128 becomes 32.
TEST_F(FilmTest, ColorScalesEachChannelByItsFactor) {
  const ColorCase cases[] = {
      {"0xFFFFFF", "1", argb(9, 12, 200, 255), argb(9, 12, 200, 255)},
      {"0xFF0000", "1", opaque(12, 200, 255), opaque(12, 0, 0)},
      {"0x00FF00", "0.5", opaque(200, 200, 200), opaque(0, 100, 0)},  // factor 127
      {"0x7FFFFFFF", "1", opaque(1, 2, 3), opaque(1, 2, 3)},          // bits 24-30 ignored
      {"0xFF", "2", opaque(9, 9, 77), opaque(0, 0, 77)},              // 510 clamps to 255
      {"0x808080", "0.5", opaque(255, 128, 0), opaque(64, 32, 0)},    // factor 64
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.colour) + " x " + c.brightness);
    CDXTFlashEffect e;
    set(e, "EffectType", "1");
    set(e, "FlashColor", c.colour);
    set(e, "Brightness", c.brightness);
    dxt::Image in(3, 2, c.input);
    // (2, 1) is the last pixel of the 3x2 frame.
    EXPECT_EQ(renderNew(e, in).at(2, 1), c.expected);
  }
}

// Each channel is masked to its top three bits: 31 becomes 0, 223 becomes 192 and 100 becomes 96.
// Alpha 0x5A and alpha 0 both pass through.
TEST_F(FilmTest, PosterizeKeepsTheTopThreeBitsAndAlpha) {
  CDXTFlashEffect e;
  set(e, "EffectType", "2");
  dxt::Image in(2, 1);
  in.at(0, 0) = argb(0x5A, 255, 31, 32);
  in.at(1, 0) = argb(0, 224, 223, 100);
  dxt::Image out = renderNew(e, in);
  EXPECT_EQ(out.at(0, 0), argb(0x5A, 224, 0, 32));
  EXPECT_EQ(out.at(1, 0), argb(0, 224, 192, 96));
}

// Each channel becomes (1 - x) * c + (255 - c) * x. At x = 1 that is the negative, so 10 becomes
// 245. At x = 0.5 every channel is 127.5, which truncates to 127. A stored value of 1.7 reads back
// as 1 after the frame.
TEST_F(FilmTest, XorBlendsTowardsTheNegative) {
  struct Case {
    const char* value;
    uint32_t input;
    uint32_t expected;
    float stored;
  };
  const Case cases[] = {
      {"0", argb(3, 10, 100, 250), argb(3, 10, 100, 250), 0.0f},
      {"1", argb(3, 10, 100, 250), argb(3, 245, 155, 5), 1.0f},
      {"0.5", opaque(10, 100, 250), opaque(127, 127, 127), 0.5f},
      {"1.7", opaque(0, 255, 1), opaque(255, 0, 254), 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    CDXTFlashEffect e;
    set(e, "EffectType", "7");
    set(e, "XORValue", c.value);
    dxt::Image in(2, 2, c.input);
    EXPECT_EQ(renderNew(e, in).at(1, 1), c.expected);
    EXPECT_EQ(getFloat(e, "XORValue"), c.stored);
  }
}

// The bar is (h - w * 9 / 16) / 2, and it is 0 when the 16:9 height fills the frame. For 720x576
// that is (576 - 405) / 2 = 85. For 1280x576 the 16:9 height of 720 exceeds the frame, so there is
// no bar. Bar pixels are opaque black.
TEST_F(FilmTest, CinemaBarHeightsFollowTheSixteenByNineBand) {
  struct Case {
    int w, h, bar;
  };
  const Case cases[] = {{640, 480, 60}, {720, 576, 85}, {720, 480, 37}, {1024, 576, 0}, {1280, 576, 0}, {64, 48, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    CDXTFlashEffect e;
    set(e, "EffectType", "8");
    dxt::Image in(c.w, c.h, argb(0x40, 100, 100, 100));
    dxt::Image out = renderNew(e, in);
    // For input 100, red = (13300 - 3200) / 100 = 101. Green and blue come to 100.84 and 100.88,
    // which truncate to 100.
    const uint32_t boosted = argb(0x40, 101, 100, 100);
    // These rows sit on both sides of each bar edge. When the bar is 0, rows -1 and h fall outside
    // the frame and are skipped.
    for (int y : {0, c.bar - 1, c.bar, c.h - c.bar - 1, c.h - c.bar, c.h - 1}) {
      if (y < 0 || y >= c.h) continue;
      const bool inBar = y < c.bar || y >= c.h - c.bar;
      EXPECT_EQ(out.at(c.w / 2, y), inBar ? 0xFF000000u : boosted) << "row " << y;
    }
  }
}

TEST_F(FilmTest, CinemaBoostValues) {
  struct Case {
    uint32_t in, out;
  };
  // For 50, 100, 150: red = (6650 - 4000) / 100 = 26. Green uses the new red: (13300 - 16 * 176) /
  // 100 = 104. Blue uses both new values: (18750 - 12 * 130) / 100 = 171.
  const Case cases[] = {
      {opaque(100, 100, 100), opaque(101, 100, 100)},
      {opaque(200, 200, 200), opaque(202, 201, 201)},
      {opaque(0, 0, 0), opaque(0, 0, 0)},
      {opaque(255, 255, 255), opaque(255, 255, 255)},
      {opaque(255, 0, 0), opaque(255, 0, 0)},
      {opaque(50, 100, 150), opaque(26, 104, 171)},
  };
  for (const auto& c : cases) {
    CDXTFlashEffect e;
    set(e, "EffectType", "8");
    dxt::Image in(16, 9, c.in);  // 16:9, no bars
    EXPECT_EQ(renderNew(e, in).at(3, 4), c.out) << std::hex << c.in;
  }
}

// For 64x48 the bar is 6 rows, so rows 0 and 47 lie inside it. Changing them must leave the output
// the same.
TEST_F(FilmTest, CinemaReadsNoInputRowInsideTheBars) {
  CDXTFlashEffect e;
  set(e, "EffectType", "8");
  dxt::Image a = patterned(64, 48);
  dxt::Image b = a;
  for (int x = 0; x < 64; ++x) {
    b.at(x, 0) = 0x11111111;
    b.at(x, 47) = 0x22222222;
  }
  EXPECT_EQ(renderNew(e, a).pixels(), renderNew(e, b).pixels());
}

// For a grey of 250, red is 250 * 1.33 - 500 / 6 = 332.5 - 83 = 249.5, which truncates to 249.
// Blue is 312.5 - 62 = 250.5, giving 250. The integer division is why red and blue differ by one.
TEST_F(FilmTest, SaturateKeepsGreysWithinOneUnit) {
  struct Case {
    uint32_t v;
    uint32_t out;
  };
  const Case cases[] = {
      {0, opaque(0, 0, 0)}, {100, opaque(100, 100, 100)}, {250, opaque(249, 249, 250)}, {255, opaque(254, 254, 255)}};
  for (const auto& c : cases) {
    CDXTFlashEffect e;
    set(e, "EffectType", "10");
    dxt::Image in(2, 2, opaque(c.v, c.v, c.v));
    EXPECT_EQ(renderNew(e, in).at(0, 1), c.out) << c.v;
  }
  CDXTFlashEffect e;
  set(e, "EffectType", "10");
  dxt::Image in(1, 1, argb(9, 200, 20, 10));  // R: 266 - 5 = 261 -> 255; G: 26 - 35 -> 0; B: 12 - 27 -> 0
  EXPECT_EQ(renderNew(e, in).at(0, 0), argb(9, 255, 0, 0));
}

}  // namespace
}  // namespace vorna::film::test
