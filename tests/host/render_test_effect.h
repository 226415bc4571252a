// A small effect for driving the render path in tests: it inverts red, green
// and blue (alpha kept), records every progress value and property put, and
// can be told to fail on a given frame.
//
// InvertCore is the effect's core; InvertEffect is the host's handle on an
// effect object built around a fresh core by the effect frame, in this
// process, and reached only through the object's interfaces (IDispatch,
// IPersistPropertyBag, IDXEffect, IDXTransform), as a module's object is.
// Its members show what the core recorded.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/common/EffectFrame.h"
#include "effects/common/FrameEffect.h"
#include "host/effect_client.h"

namespace vorna::test {

class InvertCore : public effects::FrameEffect {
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

  static effects::PropertyTable rows() { return table().rows(); }

 private:
  static const effects::PropertyTableOf<InvertCore>& table();
};

inline const effects::PropertyTableOf<InvertCore>& InvertCore::table() {
  using effects::Accepted;
  using effects::PropType;
  using effects::PropValue;
  // Bag order differs from dispatch-id order on purpose: Label comes first.
  static const effects::PropertyTableOf<InvertCore> rows = {
      {{"Label", 0x2716, PropType::String, "Label", "a caption", Accepted::any()},
       [](const InvertCore& e, PropValue* v) {
         *v = e.label;
         return S_OK;
       },
       [](InvertCore& e, const PropValue& v) {
         e.label = std::get<std::u16string>(v);
         e.puts.push_back("Label");
         return S_OK;
       }},
      {{"Amount", 0x2714, PropType::Int, "Invert Amount", "XOR mask per channel", Accepted::range(0, 255)},
       [](const InvertCore& e, PropValue* v) {
         *v = e.amount;
         return S_OK;
       },
       [](InvertCore& e, const PropValue& v) {
         e.amount = std::get<int32_t>(v);
         e.puts.push_back("Amount");
         return S_OK;
       }},
      {{"Gain", 0x2715, PropType::Float, "Gain", "a factor", Accepted::atLeast(0)},
       [](const InvertCore& e, PropValue* v) {
         *v = e.gain;
         return S_OK;
       },
       [](InvertCore& e, const PropValue& v) {
         e.gain = std::get<float>(v);
         e.puts.push_back("Gain");
         return S_OK;
       }},
      {{"FailAt", 0x2717, PropType::Int, "Fail At", "frame that fails", Accepted::any()},
       [](const InvertCore& e, PropValue* v) {
         *v = e.failAt;
         return S_OK;
       },
       [](InvertCore& e, const PropValue& v) {
         e.failAt = std::get<int32_t>(v);
         e.puts.push_back("FailAt");
         return S_OK;
       }},
  };
  return rows;
}

inline const effects::EffectType& invertType() {
  static const effects::EffectType type{
      effects::EffectClass{com::guid("{5B0E3A52-6C1D-4E8F-9A27-3D4C5E6F7081}"),
                           com::guid("{5B0E3A53-6C1D-4E8F-9A27-3D4C5E6F7081}"),
                           "IInvertEffect",
                           com::guid("{5B0E3A54-6C1D-4E8F-9A27-3D4C5E6F7081}"),
                           &InvertCore::rows,
                           [] { return std::unique_ptr<effects::FrameEffect>(new InvertCore); },
                           {},
                           false}};
  return type;
}

class InvertEffect : public host::EffectClient {
 public:
  InvertEffect() : InvertEffect(new InvertCore) {}

  InvertCore& core;
  std::vector<float>& progress;
  std::vector<std::string>& puts;
  const int32_t& amount;
  const float& gain;
  const std::u16string& label;
  const int32_t& failAt;

 private:
  explicit InvertEffect(InvertCore* core)
      : core(*core),
        progress(core->progress),
        puts(core->puts),
        amount(core->amount),
        gain(core->gain),
        label(core->label),
        failAt(core->failAt) {
    auto* object = new effects::EffectObject(nullptr, invertType(), std::unique_ptr<effects::FrameEffect>(core));
    object->NonDelegatingAddRef();
    const bool attached = attach(static_cast<IDXEffect*>(object));
    object->NonDelegatingRelease();
    if (!attached) throw std::runtime_error("the test effect object lacks its interfaces");
  }
};

}  // namespace vorna::test
