// Property values of every type for each effect, through putText (the host's
// text form) and through the rows' own put with typed values. A refused value
// leaves every readable property as it was; whatever is accepted renders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "host/effects_catalog.h"

using namespace vorna;

namespace {

std::vector<std::string> snapshot(const effects::FrameEffect& effect) {
  std::vector<std::string> values;
  for (const auto& row : effect.properties()) {
    effects::PropValue v;
    if (row.readable && SUCCEEDED(effect.getProperty(row, &v)))
      values.push_back(effects::formatValue(v));
    else
      values.emplace_back("-");
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto catalog = host::effectCatalog();
  const auto& info = catalog[in.ConsumeIntegralInRange<size_t>(0, catalog.size() - 1)];
  auto effect = info.create();
  const auto table = effect->properties();

  for (int op = 0; op < 16 && in.remaining_bytes() > 0; ++op) {
    const auto& row = table[in.ConsumeIntegralInRange<size_t>(0, table.size() - 1)];
    const auto before = snapshot(*effect);
    HRESULT hr;
    if (in.ConsumeBool()) {
      std::string text = in.ConsumeRandomLengthString(64);
      std::string error;
      hr = effects::putText(*effect, row.name, text, &error);
      if (FAILED(hr) && error.empty()) __builtin_trap();  // a refusal always says why
    } else {
      if (!row.writable) continue;
      effects::PropValue value;
      switch (row.type) {
        case effects::PropType::Int: value = in.ConsumeIntegral<int32_t>(); break;
        case effects::PropType::Float: value = fuzz::consumeAnyFloat(in); break;
        case effects::PropType::String: value = fuzz::consumeU16(in, 64); break;
      }
      hr = effect->putProperty(row, value);
    }
    if (FAILED(hr) && snapshot(*effect) != before) __builtin_trap();
  }

  // One small frame with whatever was accepted.
  const int w = in.ConsumeIntegralInRange<int>(1, 24), h = in.ConsumeIntegralInRange<int>(1, 24);
  effect->setProgress(in.ConsumeFloatingPointInRange<float>(0.0f, 1.0f));
  dxt::Image input(w, h, in.ConsumeIntegral<uint32_t>()), output(w, h);
  dxt::ContinueFlag flag;
  (void)effect->render(input.surface(), output.surface(), flag);
  return 0;
}
