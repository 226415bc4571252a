// What a host needs of an effect to run it over a clip: its property table,
// the progress value, and the per-frame work over ARGB32 frames.
#pragma once

#include <memory>
#include <string>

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
  // The object the table's get and put functions receive.
  virtual void* propertyObject() = 0;

  // 0.0 to 1.0; E_INVALIDARG otherwise (not-a-number included).
  virtual HRESULT setProgress(float progress) = 0;

  // Renders one frame. input and output have the same size; the effect reads
  // input and writes every sample of output. Polls the continue flag where
  // its rules say and still reports success when it stops early.
  virtual HRESULT render(const dxt::Surface& input, const dxt::Surface& output, dxt::ContinueFlag& flag) = 0;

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
