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

  effects::PropertyTable properties() const override { return table().rows(); }
  HRESULT getProperty(const effects::PropertyRow& row, effects::PropValue* out) const override {
    return table().get(*this, row, out);
  }
  HRESULT putProperty(const effects::PropertyRow& row, const effects::PropValue& value) override {
    return table().put(*this, row, value);
  }
  HRESULT setProgress(float p) override {
    if (!(p >= 0.0f && p <= 1.0f)) return E_INVALIDARG;
    progress.push_back(p);
    return S_OK;
  }
  HRESULT render(const dxt::ConstSurface& in, const dxt::Surface& out, dxt::ContinueFlag&) override {
    if (frames++ == failAt) return E_FAIL;
    const uint32_t mask = static_cast<uint32_t>(amount) * 0x010101u;
    for (int y = 0; y < in.height; ++y) {
      const uint32_t* src = in.row(y);
      uint32_t* dst = out.row(y);
      for (int x = 0; x < in.width; ++x) dst[x] = src[x] ^ mask;
    }
    return S_OK;
  }
  std::string lastError() const override { return frames - 1 == failAt ? "test failure" : ""; }

 private:
  static const effects::PropertyTableOf<InvertEffect>& table();
};

inline const effects::PropertyTableOf<InvertEffect>& InvertEffect::table() {
  using effects::Accepted;
  using effects::PropType;
  using effects::PropValue;
  // Bag order differs from dispatch-id order on purpose: Label comes first.
  static const effects::PropertyTableOf<InvertEffect> rows = {
      {{"Label", 3, PropType::String, "Label", "a caption", Accepted::any()},
       [](const InvertEffect& e, PropValue* v) {
         *v = e.label;
         return S_OK;
       },
       [](InvertEffect& e, const PropValue& v) {
         e.label = std::get<std::u16string>(v);
         e.puts.push_back("Label");
         return S_OK;
       }},
      {{"Amount", 1, PropType::Int, "Invert Amount", "XOR mask per channel", Accepted::range(0, 255)},
       [](const InvertEffect& e, PropValue* v) {
         *v = e.amount;
         return S_OK;
       },
       [](InvertEffect& e, const PropValue& v) {
         e.amount = std::get<int32_t>(v);
         e.puts.push_back("Amount");
         return S_OK;
       }},
      {{"Gain", 2, PropType::Float, "Gain", "a factor", Accepted::atLeast(0)},
       [](const InvertEffect& e, PropValue* v) {
         *v = e.gain;
         return S_OK;
       },
       [](InvertEffect& e, const PropValue& v) {
         e.gain = std::get<float>(v);
         e.puts.push_back("Gain");
         return S_OK;
       }},
      {{"FailAt", 4, PropType::Int, "Fail At", "frame that fails", Accepted::any()},
       nullptr,
       [](InvertEffect& e, const PropValue& v) {
         e.failAt = std::get<int32_t>(v);
         e.puts.push_back("FailAt");
         return S_OK;
       }},
  };
  return rows;
}

}  // namespace vorna::test
