// Property values of every type for each effect object, through the host's
// text form (putText) and through IDispatch with values of the member's own
// type. A refused value leaves every readable property as it was; whatever is
// accepted renders through Setup and Execute.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzEffects.h"
#include "FuzzSupport.h"
#include "platform/com/Variant.h"

using namespace vorna;

namespace {

std::vector<std::string> snapshot(host::EffectClient& effect) {
  std::vector<std::string> values;
  for (const auto& m : effect.members()) values.push_back(m.value);
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  host::EffectClient effect;
  fuzz::makeEffect(in.ConsumeIntegralInRange<int>(0, fuzz::kEffectCount - 1), &effect);
  const std::vector<host::EffectMember> members = effect.describe();
  if (members.empty()) __builtin_trap();

  for (int op = 0; op < 16 && in.remaining_bytes() > 0; ++op) {
    const auto& m = members[in.ConsumeIntegralInRange<size_t>(0, members.size() - 1)];
    const auto before = snapshot(effect);
    HRESULT hr;
    if (in.ConsumeBool()) {
      std::string text = in.ConsumeRandomLengthString(64);
      std::string error;
      hr = effect.putText(m.name, text, &error);
      if (FAILED(hr) && error.empty()) __builtin_trap();  // a refusal always says why
    } else {
      if (!m.canPut) continue;
      com::Variant value;
      switch (m.type) {
        case VT_I4: value = com::Variant::i4(in.ConsumeIntegral<int32_t>()); break;
        case VT_INT: value = com::Variant::integer(in.ConsumeIntegral<int32_t>()); break;
        case VT_R4: value = com::Variant::r4(fuzz::consumeAnyFloat(in)); break;
        default: value = com::Variant::str(fuzz::consumeU16(in, 64)); break;
      }
      hr = com::dispatchPut(effect.dispatch(), m.dispid, *value);
    }
    if (FAILED(hr) && snapshot(effect) != before) __builtin_trap();
  }

  // One small frame with whatever was accepted.
  const int w = in.ConsumeIntegralInRange<int>(1, 24), h = in.ConsumeIntegralInRange<int>(1, 24);
  effect.setProgress(in.ConsumeFloatingPointInRange<float>(0.0f, 1.0f));
  dxt::Image input(w, h, in.ConsumeIntegral<uint32_t>()), output(w, h);
  if (FAILED(effect.setup(input.surface(), output.surface()))) __builtin_trap();
  std::string reason;
  (void)effect.execute(&reason);
  return 0;
}
