// The property pages of the overlay effects: CDXTInklinePropPage edits a
// text overlay (dialog 109), CDXTImageOutPropPage an image overlay (dialog
// 103). Both reach the effect's properties through its IDispatch by name,
// so they serve any object that has those properties.
#pragma once

#include <span>

#include "effects/common/PropertyPageBase.h"

namespace vorna::effects {

// The string table of the overlay module's pages.
std::span<const ui::StringResource> overlayPageStrings();
const ui::DialogTemplate& inklinePageDialog();
const ui::DialogTemplate& imageOutPageDialog();

class CDXTInklinePropPage final : public PropertyPageBase {
 public:
  explicit CDXTInklinePropPage(IUnknown* outer);
  static HRESULT create(IUnknown* outer, REFIID riid, void** out);

 protected:
  void fill(ui::Dialog& d, IDispatch* object) override;
  void apply(const ui::Dialog& d, IDispatch* object) override;
  bool marksDirty(int id, uint16_t code) const override;
};

class CDXTImageOutPropPage final : public PropertyPageBase {
 public:
  explicit CDXTImageOutPropPage(IUnknown* outer);
  static HRESULT create(IUnknown* outer, REFIID riid, void** out);

 protected:
  void fill(ui::Dialog& d, IDispatch* object) override;
  void apply(const ui::Dialog& d, IDispatch* object) override;
  bool marksDirty(int id, uint16_t code) const override;
};

}  // namespace vorna::effects
