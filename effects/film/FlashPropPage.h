// The film effect's property page (dialog 102): the look as a radio button,
// the flash's size, position and colour, the brightness and the duration.
// It reaches the effect's properties through its IDispatch by name.
#pragma once

#include <span>

#include "effects/common/PropertyPageBase.h"

namespace vorna::effects {

std::span<const ui::StringResource> flashPageStrings();
const ui::DialogTemplate& flashPageDialog();

class CDXTFlashPropPage final : public PropertyPageBase {
 public:
  explicit CDXTFlashPropPage(IUnknown* outer);
  static HRESULT create(IUnknown* outer, REFIID riid, void** out);

  // The look buttons: 221 + EffectType, with no button for 10 (231).
  static constexpr int kFirstLook = 221;
  static constexpr int kLastLook = 237;

 protected:
  void fill(ui::Dialog& d, IDispatch* object) override;
  void apply(const ui::Dialog& d, IDispatch* object) override;
  bool marksDirty(int id, uint16_t code) const override;
};

}  // namespace vorna::effects
