// The font-setting string: any UTF-16 text parses to a description, the
// description's text parses back to itself, and the font it describes can be
// made and draws a glyph within bounded memory.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "effects/overlay/InklineUtils.h"
#include "platform/gdi/Font.h"

using vorna::effects::InklineUtils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool renderScale = in.ConsumeBool();
  const bool makeFont = in.ConsumeBool();
  const char32_t codePoint = in.ConsumeIntegralInRange<char32_t>(0, 0x10FFFF);
  std::u16string text = vorna::fuzz::consumeU16(in, 512);

  gdi::LogFont font = InklineUtils::parseFontSetting(text, renderScale);
  if (font.faceName.size() > 4 * InklineUtils::kMaxFaceChars) __builtin_trap();
  if (!renderScale) {
    // Without the render scale nothing is lost on the way out and back.
    gdi::LogFont again = InklineUtils::parseFontSetting(InklineUtils::formatFontSetting(font, false), false);
    if (!(again == font)) __builtin_trap();
  } else {
    (void)InklineUtils::formatFontSetting(font, true);
  }

  if (makeFont) {
    auto made = gdi::Font::create(font);
    if (made) {
      const gdi::Glyph& g = made->glyph(codePoint);
      if (static_cast<size_t>(g.width) * static_cast<size_t>(g.height) != g.coverage.size() && !g.coverage.empty())
        __builtin_trap();
      (void)made->advance(codePoint);
    }
  }
  return 0;
}
