// A small effect for driving the render path in tests: it inverts red, green
// and blue (alpha kept), records every progress value and property put, and
// can be told to fail on a given frame.
#pragma once

#include <string>
#include <vector>

#include "effects/common/FrameEffect.h"

namespace vorna::test {

class InvertEffect : public effects::FrameEffect {
 public:
  int32_t amount = 255;  // "Invert Amount", 0 to 255: XOR mask per channel
  float gain = 1.0f;     // "Gain", 0 or more
  std::u16string label;  // "Label", any text
  int32_t failAt = -1;   // "Fail At": render fails with E_FAIL on this frame
  std::vector<float> progress;
  std::vector<std::string> puts;  // names in the order they were put
  int frames = 0;

  effects::PropertyTable properties() const override;
  void* propertyObject() override { return this; }
  HRESULT setProgress(float p) override {
    if (!(p >= 0.0f && p <= 1.0f)) return E_INVALIDARG;
    progress.push_back(p);
    return S_OK;
  }
  HRESULT render(const dxt::Surface& in, const dxt::Surface& out, dxt::ContinueFlag&) override {
    if (frames++ == failAt) return E_FAIL;
    const uint32_t mask = static_cast<uint32_t>(amount) * 0x010101u;
    for (int y = 0; y < in.height; ++y) {
      const uint32_t* src = in.row(y);
      uint32_t* dst = out.row(y);
      for (int x = 0; x < in.width; ++x) dst[x] = src[x] ^ mask;
    }
    return S_OK;
  }
};

inline effects::PropertyTable InvertEffect::properties() const {
  using effects::PropType;
  using effects::PropValue;
  // Bag order differs from dispatch-id order on purpose: Label comes first.
  static const effects::PropertyRow rows[] = {
      {"Label", 3, PropType::String, "Label", "a caption", "any text",
       [](const void* o, PropValue* v) {
         *v = static_cast<const InvertEffect*>(o)->label;
         return S_OK;
       },
       [](void* o, const PropValue& v) {
         auto* e = static_cast<InvertEffect*>(o);
         e->label = std::get<std::u16string>(v);
         e->puts.push_back("Label");
         return S_OK;
       }},
      {"Amount", 1, PropType::Int, "Invert Amount", "XOR mask per channel", "0 to 255",
       [](const void* o, PropValue* v) {
         *v = static_cast<const InvertEffect*>(o)->amount;
         return S_OK;
       },
       [](void* o, const PropValue& v) {
         int32_t a = std::get<int32_t>(v);
         if (a < 0 || a > 255) return E_INVALIDARG;
         auto* e = static_cast<InvertEffect*>(o);
         e->amount = a;
         e->puts.push_back("Amount");
         return S_OK;
       }},
      {"Gain", 2, PropType::Float, "Gain", "a factor", "0 or more",
       [](const void* o, PropValue* v) {
         *v = static_cast<const InvertEffect*>(o)->gain;
         return S_OK;
       },
       [](void* o, const PropValue& v) {
         float g = std::get<float>(v);
         if (!(g >= 0.0f)) return E_INVALIDARG;
         auto* e = static_cast<InvertEffect*>(o);
         e->gain = g;
         e->puts.push_back("Gain");
         return S_OK;
       }},
      {"FailAt", 4, PropType::Int, "Fail At", "frame that fails", "any", nullptr,
       [](void* o, const PropValue& v) {
         auto* e = static_cast<InvertEffect*>(o);
         e->failAt = std::get<int32_t>(v);
         e->puts.push_back("FailAt");
         return S_OK;
       }},
  };
  return rows;
}

}  // namespace vorna::test
