// Frames of the effect modules pinned by checksum: every film look but Old
// Movie (seeded from the module's load time) and several settings of both
// overlays, each over a few frames with advancing progress. The checksums
// were taken from the modules before their property handling and surfaces
// were reworked; a change to any rendered byte shows here.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <variant>

#include "EffectModules.h"
#include "support/PngFile.h"

namespace {

using namespace vorna;
using com::ComPtr;

// One property put before rendering. The alternative held chooses the Variant: int32_t goes
// through i4, float through r4, and const char* is put as a UTF-8 string.
struct Setting {
  const char* name;
  std::variant<int32_t, float, const char*> value;
};

// FNV-1a over the bytes of every frame rendered.
struct Checksum {
  // The starting value and the multiplier below fix every expected checksum; changing either
  // changes them all.
  uint64_t h = 1469598103934665603ull;
  void add(const dxt::Image& img) {
    // Each pixel is fed as four bytes, lowest byte first, so a change to any channel of any pixel
    // alters the sum.
    for (uint32_t p : img.pixels()) {
      for (int i = 0; i < 4; ++i) {
        h ^= (p >> (8 * i)) & 0xFF;
        h *= 1099511628211ull;
      }
    }
  }
};

// Creates a fresh effect, requires S_OK from every setting's put, sets up one 64 x 48 input and
// output pair, then renders frames times with progress spread evenly over 0 to 1, adding the
// output after each frame. With 3 frames the progress is 0, 0.5 and 1; a single frame uses 0 to
// avoid dividing by zero. It returns 0 when the effect cannot be made.
uint64_t renderChecksum(const CLSID& clsid, const std::vector<Setting>& settings, int frames) {
  ComPtr<IDXEffect> effect = test::makeEffect<IDXEffect>(clsid);
  EXPECT_TRUE(effect);
  if (!effect) return 0;
  for (const Setting& s : settings) {
    com::Variant v;
    if (const auto* i = std::get_if<int32_t>(&s.value)) v = com::Variant::i4(*i);
    if (const auto* f = std::get_if<float>(&s.value)) v = com::Variant::r4(*f);
    if (const auto* t = std::get_if<const char*>(&s.value)) v = com::Variant::utf8(*t);
    EXPECT_EQ(com::dispatchPut(effect.get(), s.name, *v), S_OK) << s.name;
  }
  // The output starts as 0x5A5A5A5A and is reused for every frame, so a pixel an effect does not
  // write keeps a known or earlier value and still enters the sum.
  dxt::Image in = test::gradientFrame(64, 48), out(64, 48, 0x5A5A5A5Au);
  const dxt::ConstSurface inSurface = in.surface();
  const dxt::Surface outSurface = out.surface();
  ComPtr<IDXTransform> transform = test::as<IDXTransform>(effect);
  EXPECT_EQ(transform->Setup(&inSurface, 1, &outSurface, 1, 0), S_OK);
  Checksum sum;
  for (int i = 0; i < frames; ++i) {
    EXPECT_EQ(effect->put_Progress(frames > 1 ? static_cast<float>(i) / static_cast<float>(frames - 1) : 0.0f), S_OK);
    EXPECT_EQ(transform->Execute(nullptr, nullptr, nullptr), S_OK);
    sum.add(out);
  }
  return sum.h;
}

struct Case {
  const char* label;
  std::vector<Setting> settings;
  uint64_t expected;
};

// On a mismatch the label and the checksum actually got are printed in hex, ready to compare with
// the expected value.
void expectChecksums(const CLSID& clsid, const std::vector<Case>& cases, int frames) {
  for (const Case& c : cases) {
    const uint64_t got = renderChecksum(clsid, c.settings, frames);
    EXPECT_EQ(got, c.expected) << c.label << ": 0x" << std::hex << got;
  }
}

TEST(EffectChecksum, FilmLooks) {
  // The looks' process-wide counters and generator start as a freshly loaded
  // module's: earlier tests of this process may have rendered with it.
  com::processModules().freeUnusedModules();
  // Settings shared by every look; EffectType is appended after them, so it is always put last.
  const std::vector<Setting> common = {{"PercentageZoom", 0.4f},          {"XORValue", 0.5f},
                                       {"FragmentValue", 1.5f},           {"ExpLinearFlag", int32_t{1}},
                                       {"FlashColor", int32_t{0xFF8040}}, {"CentreShiftX", 0.25f}};
  // Indexed by look number; entry 4 is never compared, since that look is skipped below.
  const uint64_t expected[17] = {
      0x2885fd639281b1d3ull, 0x422f5a94ee50547bull, 0xe6d00fc5fef89383ull, 0x12b73b7eb1e7333ull,  0 /* Old Movie */,
      0x6d77d4ae61c4af3ull,  0x5f454b885e5bd6c2ull, 0x3bd655ecf5d66c8cull, 0x9d9bc5d82baccb63ull, 0xde6527a2afe25b31ull,
      0x6361734d4c2263c8ull, 0x5b255f144196fb7ull,  0xe6fa80d63fd6c78dull, 0x67138f790d4a3bbfull, 0x261d6fc8c9c148bull,
      0x2db83d8b4994a83full, 0x5e7228814ee75efbull};
  std::vector<Case> cases;
  // Looks 0 to 16 without 4 give 16 cases, each rendered over 3 frames.
  for (int32_t look = 0; look <= 16; ++look) {
    if (look == 4) continue;
    std::vector<Setting> s = common;
    s.push_back({"EffectType", look});
    cases.push_back({"look", s, expected[look]});
  }
  expectChecksums(effects::kFlashEffectClsid, cases, 3);
}

TEST(EffectChecksum, TextOverlay) {
  // The "defaults" case puts nothing, so it pins the module's own starting values.
  expectChecksums(effects::kInklineEffectClsid,
                  {
                      {"defaults", {}, 0x993ff9b901c9d4b4ull},
                      {"scroll, shadow, fade",
                       {{"TextString", "Hello {vorna}\\nsecond line"},
                        {"HorizShadow", int32_t{2}},
                        {"VertShadow", int32_t{-1}},
                        {"ShadowColor", int32_t{0x102030}},
                        {"VertScroll", int32_t{1}},
                        {"TextFade", 0.75f}},
                       0x53c7db5ca28b0e39ull},
                      {"supersampled, opaque",
                       {{"TextString", "Wide"},
                        {"HorizShadow", int32_t{1}},
                        {"AntiAliaseConv", int32_t{1}},
                        {"BkgndMode", int32_t{2}},
                        {"BkgndColor", int32_t{0x203040}},
                        {"TextColorG", int32_t{0x80}}},
                       0x414c82976eda0a65ull},
                      {"supersampled, faded, scrolling",
                       {{"CharHeight", int32_t{-14}},
                        {"AntiAliaseConv", int32_t{1}},
                        {"HorizScroll", int32_t{-1}},
                        {"HorizAlign", int32_t{2}},
                        {"TextFade", 0.5f}},
                       0xee2229f6eca07fe1ull},
                  },
                  3);
}

TEST(EffectChecksum, ImageOverlay) {
  test::TempDir dir;
  const std::string picture = (dir / "logo.png").string();
  dxt::Image logo = test::gradientFrame(12, 8);
  // gradientFrame's alpha is 0xFF, and the mask leaves 0x40 in this row while keeping its colour.
  for (int x = 0; x < 12; ++x) logo.at(x, 3) &= 0x40FFFFFFu;  // a half-transparent row
  test::writePng(picture, logo);
  // Each case gets picture.c_str(), valid because picture lives until the end of the test.
  expectChecksums(effects::kImageOutEffectClsid,
                  {
                      {"left, centre",
                       {{"ImagePath", picture.c_str()},
                        {"ImageWidth", int32_t{30}},
                        {"ImageHeight", int32_t{16}},
                        {"HorizAlign", int32_t{0}},
                        {"VertAlign", int32_t{1}}},
                       0x386a7c68ce784e0dull},
                      {"scaled, scrolling, faded",
                       {{"ImagePath", picture.c_str()},
                        {"ImageWidth", int32_t{20}},
                        {"ImageHeight", int32_t{10}},
                        {"HorizScroll", int32_t{1}},
                        {"VertScroll", int32_t{-1}},
                        {"ImageFade", 0.5f}},
                       0xae0054e8f55b5b67ull},
                      {"opaque background",
                       {{"ImagePath", picture.c_str()},
                        {"BkgndMode", int32_t{2}},
                        {"BkgndColor", int32_t{0x405060}},
                        {"ImageWidth", int32_t{12}},
                        {"ImageHeight", int32_t{8}}},
                       0xa438cc732642f31ull},
                  },
                  3);
}

}  // namespace
