// The film effect rendering random property sets over random frame sizes
// (1 x 1 up to a few hundred pixels), several frames per object, with the
// continue flag now and then cleared part-way.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "effects/film/FilmEffect.h"

using namespace vorna;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  film::CDXTFlashEffect effect;
  const auto table = effect.properties();

  for (int frame = 0; frame < 4 && in.remaining_bytes() > 0; ++frame) {
    // Mostly EffectType first so that every look gets its turn.
    if (in.ConsumeBool()) effect.props().effectType.store(in.ConsumeIntegralInRange<int32_t>(0, 16));
    const int puts = in.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < puts; ++i) {
      const auto& row = table[in.ConsumeIntegralInRange<size_t>(0, table.size() - 1)];
      if (!row.writable) continue;
      effects::PropValue value;
      if (row.type == effects::PropType::Int)
        value = in.ConsumeIntegral<int32_t>();
      else if (row.type == effects::PropType::Float)
        value = fuzz::consumeAnyFloat(in);
      else
        value = fuzz::consumeU16(in, 16);
      (void)effect.putProperty(row, value);
    }
    const bool large = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    const int w = in.ConsumeIntegralInRange<int>(1, large ? 320 : 40);
    const int h = in.ConsumeIntegralInRange<int>(1, large ? 240 : 40);
    (void)effect.setProgress(in.ConsumeBool() ? in.ConsumeFloatingPointInRange<float>(0.0f, 1.0f)
                                              : fuzz::consumeAnyFloat(in));
    // Rows may lie further apart than the frame is wide; the samples between
    // them belong to someone else and must stay as they are.
    const int inPad = in.ConsumeIntegralInRange<int>(0, 3), outPad = in.ConsumeIntegralInRange<int>(0, 3);
    dxt::Image inBuf(w + inPad, h), outBuf(w + outPad, h, 0xDEADBEEF);
    uint32_t seed = in.ConsumeIntegral<uint32_t>();
    for (auto& p : inBuf.pixels()) p = seed = seed * 1664525u + 1013904223u;
    const dxt::Surface input{inBuf.data(), w, h, w + inPad}, output{outBuf.data(), w, h, w + outPad};
    dxt::ContinueFlag flag;
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) flag.clearAtPoll(in.ConsumeIntegralInRange<int>(0, 64));
    (void)effect.render(input, output, flag);
    for (int y = 0; y < h; ++y)
      for (int x = w; x < w + outPad; ++x)
        if (outBuf.at(x, y) != 0xDEADBEEF) __builtin_trap();
  }
  return 0;
}
