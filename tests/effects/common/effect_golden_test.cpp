// Every film look and both overlays give byte-identical frames through the
// modules to what the same properties give the effect cores driven directly.
#include <gtest/gtest.h>

#include <cstring>

#include "EffectModules.h"
#include "effects/common/EffectFrame.h"
#include "effects/film/FilmEffect.h"
#include "effects/overlay/CDXTImageOut.h"
#include "effects/overlay/CDXTInkline.h"
#include "support/PngFile.h"

namespace {

using namespace vorna;
using namespace vorna::effects;
using com::ComPtr;

// Sets the same properties on both (by their text, as the host's --set does),
// then renders `frames` frames through each and compares them.
void expectSameFrames(const CLSID& clsid, std::unique_ptr<FrameEffect> core,
                      const std::vector<std::pair<std::string, std::string>>& settings, int frames) {
  ComPtr<IDXEffect> module = test::makeEffect<IDXEffect>(clsid);
  ASSERT_TRUE(module);
  const PropertyTable table = core->properties();
  for (const auto& [name, text] : settings) {
    std::string error;
    ASSERT_EQ(putText(*core, name, text, &error), S_OK) << error;
    const PropertyRow* row = findByName(table, name);
    auto value = parseValue(*row, text, &error);
    ASSERT_TRUE(value) << error;
    com::Variant v;
    ASSERT_EQ(toVariant(*value,
                        row->type == PropType::Int     ? VT_I4
                        : row->type == PropType::Float ? VT_R4
                                                       : VT_BSTR,
                        v.get()),
              S_OK);
    ASSERT_EQ(com::dispatchPut(module.get(), name, *v), S_OK) << name;
  }
  const dxt::Image input = test::gradientFrame(48, 32);
  dxt::Image in = input, direct(48, 32), through(48, 32);
  const dxt::ConstSurface inSurface = in.surface();
  const dxt::Surface outSurface = through.surface();
  ComPtr<IDXTransform> transform = test::as<IDXTransform>(module);
  ASSERT_EQ(transform->Setup(&inSurface, 1, &outSurface, 1, 0), S_OK);
  for (int i = 0; i < frames; ++i) {
    const float progress = frames > 1 ? static_cast<float>(i) / static_cast<float>(frames - 1) : 0.0f;
    dxt::ContinueFlag flag;
    ASSERT_EQ(core->setProgress(progress), S_OK);
    ASSERT_EQ(core->render(in.surface(), direct.surface(), flag), S_OK);
    ASSERT_EQ(module->put_Progress(progress), S_OK);
    ASSERT_EQ(transform->Execute(nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(direct.pixels(), through.pixels()) << "frame " << i;
  }
}

TEST(EffectGolden, EveryFilmLookMatchesTheCore) {
  // Old Movie (4) seeds the thread's generator from the milliseconds since its
  // code was loaded, and the core linked here and the module's copy were
  // loaded at different moments: its frames (and every later draw of that
  // thread's generator) differ between the two copies by design. It runs
  // through the module last, on its own; its pixels are the core tests' work.
  for (int look = 0; look <= 16; ++look) {
    if (look == 4) continue;
    SCOPED_TRACE("look " + std::to_string(look));
    expectSameFrames(kFlashEffectClsid, film::createFilmEffect(),
                     {{"EffectType", std::to_string(look)},
                      {"PercentageZoom", "0.4"},
                      {"XORValue", "0.5"},
                      {"FragmentValue", "1.5"},
                      {"ExpLinearFlag", "1"},
                      {"FlashColor", "0xFF8040"}},
                     3);
  }
  ComPtr<IDXEffect> oldMovie = test::makeEffect<IDXEffect>(kFlashEffectClsid);
  ASSERT_TRUE(oldMovie);
  com::Variant type;
  ASSERT_EQ(toVariant(PropValue{int32_t{4}}, VT_I4, type.get()), S_OK);
  ASSERT_EQ(com::dispatchPut(oldMovie.get(), "EffectType", *type), S_OK);
  dxt::Image in = test::gradientFrame(48, 32), out(48, 32);
  const dxt::ConstSurface inSurface = in.surface();
  const dxt::Surface outSurface = out.surface();
  ComPtr<IDXTransform> transform = test::as<IDXTransform>(oldMovie);
  ASSERT_EQ(transform->Setup(&inSurface, 1, &outSurface, 1, 0), S_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(transform->Execute(nullptr, nullptr, nullptr), S_OK);
}

TEST(EffectGolden, TextOverlayMatchesTheCore) {
  expectSameFrames(kInklineEffectClsid, CDXTInkline::create(),
                   {{"TextString", "Hello vorna"}, {"HorizShadow", "2"}, {"VertScroll", "1"}, {"TextFade", "0.75"}}, 3);
  expectSameFrames(kInklineEffectClsid, CDXTInkline::create(),
                   {{"TextString", "Wide"}, {"AntiAliaseConv", "1"}, {"BkgndMode", "2"}, {"BkgndColor", "0x203040"}},
                   2);
}

TEST(EffectGolden, ImageOverlayMatchesTheCore) {
  test::TempDir dir;
  const std::string picture = (dir / "logo.png").string();
  dxt::Image logo = test::gradientFrame(12, 8);
  test::writePng(picture, logo);
  expectSameFrames(
      kImageOutEffectClsid, CDXTImageOut::create(),
      {{"ImagePath", picture}, {"ImageWidth", "20"}, {"ImageHeight", "10"}, {"HorizScroll", "1"}, {"ImageFade", "0.5"}},
      3);
}

}  // namespace
