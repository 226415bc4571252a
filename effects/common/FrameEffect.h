// What a host needs of an effect to run it over a clip: its property table,
// the progress value, and the per-frame work over ARGB32 frames.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "effects/common/PropertyTable.h"
#include "platform/com/hresult.h"
#include "platform/dxt/ContinueFlag.h"
#include "platform/dxt/Surface.h"

namespace vorna::effects {

class FrameEffect {
 public:
  virtual ~FrameEffect() = default;

  // The effect's own properties (not Progress, Duration and the other values
  // every effect shares).
  virtual PropertyTable properties() const = 0;
  // A row of properties() read or written on this effect (the table's own
  // get and put, see PropertyTableOf): E_POINTER for a null out; a put
  // refuses, changing nothing, values the row does not admit.
  virtual HRESULT getProperty(const PropertyRow& row, PropValue* out) const = 0;
  virtual HRESULT putProperty(const PropertyRow& row, const PropValue& value) = 0;
  // The same by property name (any case); E_INVALIDARG for an unknown name.
  HRESULT getProperty(std::string_view name, PropValue* out) const;
  HRESULT putProperty(std::string_view name, const PropValue& value);
  // Read by name into a value of the property's own type (E_INVALIDARG for
  // another type).
  template <class T>
  HRESULT getProperty(std::string_view name, T* out) const {
    if (!out) return E_POINTER;
    PropValue v;
    const HRESULT hr = getProperty(name, &v);
    if (FAILED(hr)) return hr;
    const T* held = std::get_if<T>(&v);
    if (!held) return E_INVALIDARG;
    *out = *held;
    return S_OK;
  }

  // 0.0 to 1.0; E_INVALIDARG otherwise (not-a-number included).
  virtual HRESULT setProgress(float progress) = 0;

  // Renders one frame. input and output have the same size; the effect reads
  // input and writes every sample of output. Polls the continue flag where
  // its rules say and still reports success when it stops early.
  virtual HRESULT render(const dxt::ConstSurface& input, const dxt::Surface& output, dxt::ContinueFlag& flag) = 0;

  // Why the last render failed, in words ("" when it did not fail or the
  // effect has nothing to add to its status code).
  virtual std::string lastError() const { return {}; }
};

// One entry per effect the host can run.
struct EffectInfo {
  const char* alias;   // short name on the command line: "film"
  const char* progId;  // "DXImageTransform.Vorna.DXTFlashEffect"
  const char* summary;
  std::unique_ptr<FrameEffect> (*create)();
};

}  // namespace vorna::effects
