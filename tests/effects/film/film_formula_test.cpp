// The integer looks run vectorised, table-driven or closed-form code; each
// must equal its plain formula for every colour. Frames cover every red and
// green value with many blue values and alphas, and odd widths.
#include <cmath>
#include <functional>
#include <tuple>

#include "FilmTestUtil.h"
#include "effects/film/FilmLooks.h"

namespace vorna::film::test {
namespace {

// Pixel i gets red i & 255 and green (i >> 8) & 255, so every 65536 pixels cover all red and green
// pairs. Blue mixes the block number with low bits of i. Alpha is the top byte of i times
// 2654435761. The 1024x576 frame holds 9 full blocks.
dxt::Image coverage(int w, int h) {
  dxt::Image img(w, h);
  uint32_t i = 0;
  for (uint32_t& px : img.pixels()) {
    const uint32_t b = ((i >> 16) * 17) ^ (i & 7) ^ ((i >> 3) & 0x18);
    px = ((i * 2654435761u) >> 24) << 24 | (i & 255) << 16 | ((i >> 8) & 255) << 8 | (b & 255);
    ++i;
  }
  return img;
}

// Holds an integer channel to 0 to 255.
int32_t clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// The value is narrowed to float before it is held and truncated. For example, 249.5 gives 249 and
// 300 gives 255.
uint32_t satF(double v) {
  const float f = static_cast<float>(v);
  return f > 255.0f ? 255u : (f >= 0.0f ? static_cast<uint32_t>(f) : 0u);
}
// Rebuilds a pixel from three channels, keeping the alpha of px.
uint32_t pack(uint32_t px, int32_t r, int32_t g, int32_t b) {
  return (px & 0xFF000000u) | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

struct FormulaCase {
  const char* what;
  const char* look;
  std::vector<std::pair<const char*, const char*>> props;
  std::function<uint32_t(uint32_t)> plain;
};

TEST_F(FilmTest, OptimisedLooksEqualTheirPlainFormulas) {
  const FormulaCase cases[] = {
      {"Color",
       "1",
       {{"FlashColor", "0x40FF9C"}, {"Brightness", "0.9"}},
       [](uint32_t px) {
         // Factors truncate: 0x40 * 0.9 = 57.6 becomes 57, 255 * 0.9 = 229.5 becomes 229, and 156
         // * 0.9 = 140.4 becomes 140.
         const uint32_t kr = static_cast<uint32_t>(0x40 * 0.9f), kg = static_cast<uint32_t>(0xFF * 0.9f),
                        kb = static_cast<uint32_t>(0x9C * 0.9f);
         return pack(px, static_cast<int32_t>(dxt::mul255(chR(px), kr)), static_cast<int32_t>(dxt::mul255(chG(px), kg)),
                     static_cast<int32_t>(dxt::mul255(chB(px), kb)));
       }},
      {"Cinema",
       "8",
       {},
       [](uint32_t px) {
         const int32_t r = static_cast<int32_t>(chR(px)), g = static_cast<int32_t>(chG(px)),
                       b = static_cast<int32_t>(chB(px));
         // The channels are computed in order: green uses the new red, and blue uses the new red
         // and green.
         const int32_t r2 = clamp255((133 * r - 16 * (g + b)) / 100);
         const int32_t g2 = clamp255((133 * g - 16 * (b + r2)) / 100);
         const int32_t b2 = clamp255((125 * b - 12 * (r2 + g2)) / 100);
         return pack(px, r2, g2, b2);
       }},
      {"Saturate",
       "10",
       {},
       [](uint32_t px) {
         const int32_t r = static_cast<int32_t>(chR(px)), g = static_cast<int32_t>(chG(px)),
                       b = static_cast<int32_t>(chB(px));
         // (g + b) / 6 and (r + g) / 8 are integer divisions done before the subtraction.
         return pack(px, static_cast<int32_t>(satF(r * static_cast<double>(1.33f) - (g + b) / 6)),
                     static_cast<int32_t>(satF(g * static_cast<double>(1.33f) - (b + r) / 6)),
                     static_cast<int32_t>(satF(b * static_cast<double>(1.25f) - (r + g) / 8)));
       }},
      {"Acid0 at counter 0",
       "11",
       {},
       [](uint32_t px) { return pack(px, rampLookup(3, chR(px)), rampLookup(4, chG(px)), rampLookup(3, chB(px))); }},
      {"Fire",
       "9",
       {},
       [](uint32_t px) {
         // Luminance weighs red, green and blue 3 : 4 : 1 over 8. Red's ramp input is the mean of
         // red and that luminance.
         const uint32_t l = (3 * chR(px) + 4 * chG(px) + chB(px)) >> 3;
         return pack(px, rampLookup(0, (chR(px) + l) >> 1), rampLookup(1, l), rampLookup(2, l));
       }},
      {"XOR 0.3",
       "7",
       {{"XORValue", "0.3"}},
       [](uint32_t px) {
         // 0.3f widened to double, so x carries the float's value.
         const double x = 0.3f;
         auto ch = [&](uint32_t c) {
           const double v = (1 - x) * c + (255.0 - c) * x;
           return static_cast<int32_t>(v > 255 ? 255 : (v >= 0 ? v : 0));
         };
         return pack(px, ch(chR(px)), ch(chG(px)), ch(chB(px)));
       }},
  };
  for (const auto& c : cases) {
    // The 1024x576 frame covers every red and green pair. Widths 7 and 13 are odd, which exercises
    // the leftover pixels at the end of a row.
    for (auto [w, h] : {std::pair{1024, 576}, std::pair{7, 3}, std::pair{13, 5}}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(w));
      testing::resetProcessState();
      CDXTFlashEffect e;
      set(e, "EffectType", c.look);
      for (auto [name, value] : c.props) set(e, name, value);
      dxt::Image in = coverage(w, h);
      dxt::Image out = renderNew(e, in);
      for (size_t i = 0; i < in.pixels().size(); ++i) {
        ASSERT_EQ(out.pixels()[i], c.plain(in.pixels()[i])) << "pixel " << i << " input " << std::hex << in.pixels()[i];
      }
    }
  }
}

// The same effect renders 256 frames, so the counter takes every value from 0 to 255. Red, green
// and blue are shifted by c, 2c and 4c modulo 256 before the ramp.
TEST_F(FilmTest, Acid0ClosedFormEqualsTheRampForEveryCounter) {
  dxt::Image in = coverage(259, 3);
  CDXTFlashEffect e;
  set(e, "EffectType", "11");
  for (uint32_t counter = 0; counter < 256; ++counter) {
    const uint32_t c = counter;
    dxt::Image out = renderNew(e, in);
    for (size_t i = 0; i < in.pixels().size(); ++i) {
      const uint32_t px = in.pixels()[i];
      ASSERT_EQ(out.pixels()[i], pack(px, rampLookup(3, (chR(px) + c) & 255), rampLookup(4, (chG(px) + 2 * c) & 255),
                                      rampLookup(3, (chB(px) + 4 * c) & 255)))
          << "counter " << c;
    }
  }
}

}  // namespace
}  // namespace vorna::film::test

namespace vorna::film::test {
namespace {

// The flash computed pixel by pixel, every weight from its own distance.
uint32_t plainFlash(uint32_t px, int x, int y, int w, int h, double xpos, double ypos, double size, double bright,
                    uint32_t colour) {
  // The falloff length k is half of half the flash box's diagonal. With size 1 on 64x36, k = 0.5 *
  // sqrt(0.25 * (64² + 36²)) ≈ 18.36.
  const double cx = w * xpos, cy = h * ypos;
  const double k = 0.5 * std::sqrt(0.25 * ((size * w) * (size * w) + (size * h) * (size * h)));
  const double d = std::sqrt((cx - x) * (cx - x) + (cy - y) * (cy - y));
  // d == 0 is handled apart so that size 0, where k is 0, gives weight 1 at the centre rather than
  // exp of 0 / 0.
  const double p = (d == 0.0 ? 1.0 : std::exp(-d / k)) * bright;
  auto ch = [&](int32_t c, int32_t f) {
    const double t0 = c + f * p;
    // Brightness 3e6 can push c + f * p past the int range, so it saturates at 2147483647. The
    // lower bound works the same way.
    const int64_t t = t0 >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(t0);
    const double v0 = static_cast<double>(t) - c * p;
    int64_t v = v0 <= -2147483648.0 ? -2147483648LL : static_cast<int64_t>(v0);
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    // The result is finally kept between the input channel and the flash channel, whichever is
    // larger.
    if (c < f) v = v > f ? f : (v < c ? c : v);
    if (c > f) v = v < f ? f : (v > c ? c : v);
    return static_cast<int32_t>(v);
  };
  return pack(px, ch(static_cast<int32_t>(chR(px)), static_cast<int32_t>(chR(colour))),
              ch(static_cast<int32_t>(chG(px)), static_cast<int32_t>(chG(colour))),
              ch(static_cast<int32_t>(chB(px)), static_cast<int32_t>(chB(colour))));
}

TEST_F(FilmTest, FlashWithMirroredWeightsEqualsThePlainFormula) {
  struct Case {
    int w, h;
    float xpos, ypos, size, bright;
  };
  const Case cases[] = {
      {64, 36, 0.5f, 0.5f, 1.0f, 1.0f},   // centre on a pixel: both mirrors
      {63, 35, 0.5f, 0.5f, 0.7f, 0.8f},   // on half pixels
      {60, 40, 0.3f, 0.55f, 1.0f, 2.5f},  // no mirror across columns
      {40, 30, 1.5f, -0.0f, 0.4f, 1.0f},  // centre outside the frame
      {40, 30, 0.5f, 0.5f, 1.0f, 3e6f},   // weights beyond the plain int range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.xpos));
    CDXTFlashEffect e;
    set(e, "FlashXPos", std::to_string(c.xpos));
    set(e, "FlashYPos", std::to_string(c.ypos));
    set(e, "FlashWidth", std::to_string(c.size));
    set(e, "FlashHeight", std::to_string(c.size));
    set(e, "Brightness", std::to_string(c.bright));
    set(e, "FlashColor", "0xF08010");
    dxt::Image in = coverage(c.w, c.h);
    dxt::Image out = renderNew(e, in);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        // Positions, size and brightness are read back through the getter, so the formula uses the
        // stored floats, not the text.
        ASSERT_EQ(out.at(x, y),
                  plainFlash(in.at(x, y), x, y, c.w, c.h, getFloat(e, "FlashXPos"), getFloat(e, "FlashYPos"),
                             getFloat(e, "FlashWidth"), getFloat(e, "Brightness"), 0xF08010))
            << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace vorna::film::test

namespace vorna::film::test {
namespace {

// Acid1 / Acid2 as written: the frame rewritten in place, pixel by pixel.
std::vector<uint32_t> plainAcid(const dxt::Image& in, uint32_t counter, int reach, bool inverted) {
  // f starts as the input and is overwritten pixel by pixel, in row order.
  std::vector<uint32_t> f = in.pixels();
  const int w = in.width(), h = in.height();
  // For w = 5: half = 2, m = 4, t3 = 0 and m3 = 1. t advances the wave by 20 per frame.
  const uint32_t half = static_cast<uint32_t>(w) >> 1, m = 2 * half, t3 = half / 3, m3 = m / 3, t = 20 * counter;
  // A triangle wave over period m: 0 at p = 0, 1 at p = half, and falling back toward 0.
  auto tri = [&](uint32_t p) { return p < half ? double(p) / half : 1 - double(p - half) / half; };
  const size_t last = f.size() - 1;
  for (int j = 0; j < h; ++j) {
    for (int k = 0; k < w; ++k) {
      // Doubled distances of the row and column from the frame centre.
      const uint32_t b = static_cast<uint32_t>(std::abs(2 * j - h)), c = static_cast<uint32_t>(std::abs(2 * k - w));
      // The phases use unsigned arithmetic, so c + b - t wraps before the modulo. wR and wG pass
      // through float, while wB stays double.
      const double wR = static_cast<float>(tri((c + b - t) % m)), wG = static_cast<float>(tri((c + b + t + t3) % m));
      const double wB = tri((c + b - t + m3) % m);
      const size_t i = static_cast<size_t>(j) * w + k;
      auto sample = [&](double wt, int shift) {
        // The sample lies wt * reach pixels ahead, truncated, and is held at the last pixel of the
        // frame.
        uint32_t s = (f[std::min(i + static_cast<size_t>(static_cast<int>(wt * reach)), last)] >> shift) & 255;
        return inverted ? 255 - s : s;
      };
      // Green is sampled first, then blue, then red.
      const uint32_t sG = sample(wG, 8), sB = sample(wB, 0), sR = sample(wR, 16);
      const uint32_t px = f[i];
      auto sat = [](double v) { return static_cast<int32_t>(v > 255 ? 255 : (v >= 0 ? v : 0)); };
      f[i] = pack(px, sat(sR * wR + (1 - wR) * chR(px)), sat((1 - wG) * chG(px) + sG * wG),
                  sat((1 - wB) * chB(px) + sB * wB));
    }
  }
  return f;
}

TEST_F(FilmTest, AcidWavesEqualTheInPlaceRewrite) {
  // Look 12 reaches 30 pixels ahead. Look 13 reaches 20 and inverts each sample to 255 - s.
  for (auto [look, reach, inverted] : {std::tuple{"12", 30, false}, std::tuple{"13", 20, true}}) {
    for (auto [w, h] : {std::pair{320, 240}, std::pair{37, 11}, std::pair{5, 3}, std::pair{2, 40}}) {
      testing::resetProcessState();
      CDXTFlashEffect e;
      set(e, "EffectType", look);
      dxt::Image in = coverage(w, h);
      // The same effect renders three frames, so its counter runs 0, 1 and 2 against the formula's
      // counter.
      for (uint32_t counter = 0; counter < 3; ++counter) {
        SCOPED_TRACE(std::string(look) + " " + std::to_string(w) + "x" + std::to_string(h) + " frame " +
                     std::to_string(counter));
        EXPECT_EQ(renderNew(e, in).pixels(), plainAcid(in, counter, reach, inverted));
      }
    }
  }
}

}  // namespace
}  // namespace vorna::film::test
