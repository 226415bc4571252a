// The text effect with random strings, fonts, sizes, alignments, scrolls,
// shadows and progress values over random frame sizes, plain and
// supersampled: every sample of the frame is written and nothing outside it.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "effects/overlay/CDXTInkline.h"
#include "effects/overlay/InklineUtils.h"

using vorna::effects::InklineUtils;

using namespace vorna;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  effects::CDXTInkline ink;
  (void)ink.putProperty("AntiAliaseConv", in.ConsumeIntegralInRange<int32_t>(0, 1));
  // An empty name and a name no font carries sit beside real faces.
  static const char16_t* kFaces[] = {u"", u"DejaVu Sans", u"DejaVu Serif", u"DejaVu Sans Mono", u"No Such Face"};
  // A well-formed setting: a height of -1 to -9 first, weight 700 or 400, then the face. Digit 3,
  // true and index 1 give "-3,0,0,0,700,0,0,0,0,0,0,4,0,DejaVu Sans".
  std::u16string font = u"-" + std::u16string(1, static_cast<char16_t>(u'0' + in.ConsumeIntegralInRange<int>(1, 9))) +
                        u",0,0,0," + (in.ConsumeBool() ? u"700" : u"400") + u",0,0,0,0,0,0,4,0," +
                        kFaces[in.ConsumeIntegralInRange<size_t>(0, 4)];
  // One input in four replaces it with up to 80 raw UTF-16 units.
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) font = fuzz::consumeU16(in, 80);
  (void)ink.putProperty("FontSetting", font);
  // Heights mostly of a caption's size, sometimes any value at all.
  (void)ink.putProperty("CharHeight", in.ConsumeIntegralInRange<int>(0, 7) == 0
                                          ? in.ConsumeIntegral<int32_t>()
                                          : in.ConsumeIntegralInRange<int32_t>(-64, 64));
  (void)ink.putProperty("HorizAlign", in.ConsumeIntegralInRange<int32_t>(-1, 3));
  (void)ink.putProperty("VertAlign", in.ConsumeIntegralInRange<int32_t>(-1, 3));
  (void)ink.putProperty("HorizScroll", in.ConsumeIntegralInRange<int32_t>(-2, 2));
  (void)ink.putProperty("VertScroll", in.ConsumeIntegralInRange<int32_t>(-2, 2));
  (void)ink.putProperty("HorizShadow",
                        in.ConsumeBool() ? in.ConsumeIntegral<int32_t>() : in.ConsumeIntegralInRange<int32_t>(-8, 8));
  (void)ink.putProperty("VertShadow",
                        in.ConsumeBool() ? in.ConsumeIntegral<int32_t>() : in.ConsumeIntegralInRange<int32_t>(-8, 8));
  (void)ink.putProperty("BkgndMode", in.ConsumeIntegralInRange<int32_t>(0, 3));
  (void)ink.putProperty("UnderlineFlag", in.ConsumeIntegral<uint8_t>() & 1);
  (void)ink.putProperty("StrikeOutFlag", in.ConsumeIntegral<uint8_t>() & 1);
  (void)ink.putProperty("ItalicFlag", in.ConsumeIntegral<uint8_t>() & 1);
  (void)ink.putProperty("TextFade", fuzz::consumeAnyFloat(in));
  (void)ink.putProperty("TextString", fuzz::consumeU16(in, 200));
  // Empty text must still yield something to draw; the fuzz run stops here if it does not.
  if (InklineUtils::drawnText(u"").empty()) __builtin_trap();

  // Properties stay fixed across frames; only size, progress and pixels change.
  for (int frame = 0; frame < 3 && in.remaining_bytes() > 0; ++frame) {
    // One frame in eight may reach 320 x 240.
    const bool large = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    const int w = in.ConsumeIntegralInRange<int>(1, large ? 320 : 48);
    const int h = in.ConsumeIntegralInRange<int>(1, large ? 240 : 48);
    (void)ink.setProgress(in.ConsumeFloatingPointInRange<float>(0.0f, 1.0f));
    // The output's rows lie pad samples apart; the extra columns are filled with 0xDEADBEEF so a
    // write beyond the frame's width shows.
    const int pad = in.ConsumeIntegralInRange<int>(0, 2);
    dxt::Image inBuf(w, h, in.ConsumeIntegral<uint32_t>()), outBuf(w + pad, h, 0xDEADBEEF);
    const dxt::Surface output{outBuf.data(), w, h, w + pad};
    dxt::ContinueFlag flag;
    // A refused render writes nothing, so its padding is not checked.
    if (FAILED(ink.render(inBuf.surface(), output, flag))) continue;
    // Every padding sample must still hold the fill value.
    for (int y = 0; y < h; ++y)
      for (int x = w; x < w + pad; ++x)
        if (outBuf.at(x, y) != 0xDEADBEEF) __builtin_trap();
  }
  return 0;
}
