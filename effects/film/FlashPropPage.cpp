/*
 * Builds the film effect's property page from a static dialog of sixteen look radio buttons and
 * seven edits, and moves values between that dialog and the effect object by property name. fill
 * reads EffectType, the four flash geometry floats, FlashColor, Brightness and Duration from the
 * object into the controls, and apply writes the controls back in the same order. marksDirty picks
 * which control notifications mark the page changed. kFloatEdits is shared by fill and apply, so
 * both walk the same edits in the same order.
 */
#include "effects/film/FlashPropPage.h"

namespace vorna::effects {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::kNoId;
constexpr auto Group = ControlKind::GroupBox;
constexpr auto Edit = ControlKind::Edit;
constexpr auto Radio = ControlKind::RadioButton;

constexpr ui::StringResource kStrings[] = {
    {100, u"Flash"},
    {103, u"DX Flash Properties"},
    {104, u" "},
    {105, u"DX Flash Properties"},
};

// Two columns of eight inside "Effect": 221..228 on the left; 229, 230,
// 234, 232, 233, 237, 235, 236 on the right. Template order is the column
// order, so the listing reads as the dialog looks.
constexpr int kRow = 13;
// Each radio sits at y = 19 + row x 13, so the eighth row lands at 110, inside the "Effect" box
// that spans y 7..125. Edits 206 and 207 have no parent group and sit below the "Flash Properties"
// box, which ends at y 99.
constexpr ControlTemplate kControls[] = {
    {kNoId, Group, "Effect", "", 7, 7, 150, 118, true},
    {221, Radio, "Flash", "Effect", 14, 19 + 0 * kRow, 64, 10, true},
    {222, Radio, "Color", "Effect", 14, 19 + 1 * kRow, 64, 10, true},
    {223, Radio, "Posterize", "Effect", 14, 19 + 2 * kRow, 64, 10, true},
    {224, Radio, "Grey", "Effect", 14, 19 + 3 * kRow, 64, 10, true},
    {225, Radio, "Old Movie", "Effect", 14, 19 + 4 * kRow, 64, 10, true},
    {226, Radio, "Photo Frame", "Effect", 14, 19 + 5 * kRow, 64, 10, true},
    {227, Radio, "Zoom", "Effect", 14, 19 + 6 * kRow, 64, 10, true},
    {228, Radio, "XOR", "Effect", 14, 19 + 7 * kRow, 64, 10, true},
    {229, Radio, "Cinema", "Effect", 84, 19 + 0 * kRow, 64, 10, true},
    {230, Radio, "Fire", "Effect", 84, 19 + 1 * kRow, 64, 10, true},
    {234, Radio, "Acid2", "Effect", 84, 19 + 2 * kRow, 64, 10, true},
    {232, Radio, "Acid0", "Effect", 84, 19 + 3 * kRow, 64, 10, true},
    {233, Radio, "Acid1", "Effect", 84, 19 + 4 * kRow, 64, 10, true},
    {237, Radio, "GrainyGray", "Effect", 84, 19 + 5 * kRow, 64, 10, true},
    {235, Radio, "Fragment", "Effect", 84, 19 + 6 * kRow, 64, 10, true},
    {236, Radio, "Grainy", "Effect", 84, 19 + 7 * kRow, 64, 10, true},
    {kNoId, Group, "Flash Properties", "", 164, 7, 141, 92, true},
    {201, Edit, "Flash Width :", "Flash Properties", 240, 19, 58, 12, true},
    {202, Edit, "Flash Height :", "Flash Properties", 240, 34, 58, 12, true},
    {203, Edit, "Flash X Position :", "Flash Properties", 240, 49, 58, 12, true},
    {204, Edit, "Flash Y Position :", "Flash Properties", 240, 64, 58, 12, true},
    {205, Edit, "Flash Color :", "Flash Properties", 240, 79, 58, 12, true},
    {206, Edit, "Brightness :", "", 240, 106, 58, 12, true},
    {207, Edit, "Duration :", "", 240, 122, 58, 12, true},
};

constexpr ui::DialogTemplate kDialog{102, 312, 173, "MS Sans Serif", 8, kControls};
const PageResources kResources{kDialog, kStrings, 103, 104, 105};

// The float edits in their order of application, and their properties.
constexpr struct {
  int id;
  const char* property;
} kFloatEdits[] = {{201, "FlashWidth"}, {202, "FlashHeight"}, {203, "FlashXPos"}, {204, "FlashYPos"}};

}  // namespace

// Expose the page's static string table and dialog template to code outside this file.
std::span<const ui::StringResource> flashPageStrings() { return kStrings; }
const ui::DialogTemplate& flashPageDialog() { return kDialog; }

// Every instance shares the same static resources through kResources.
CDXTFlashPropPage::CDXTFlashPropPage(IUnknown* outer) : PropertyPageBase(outer, kResources) {}

HRESULT CDXTFlashPropPage::create(IUnknown* outer, REFIID riid, void** out) {
  return com::createObject<CDXTFlashPropPage>(outer, riid, out);
}

// EffectType 3 checks button 224 (Grey); a missing value or one outside 0..16 checks nothing, and
// 10 maps to 231, which has no control in kControls.
void CDXTFlashPropPage::fill(ui::Dialog& d, IDispatch* o) {
  // A look without a button (10, or anything out of range) leaves every
  // button unchecked.
  if (auto type = page::getInt(o, "EffectType"); type && *type >= 0 && *type <= kLastLook - kFirstLook)
    d.checkRadio(kFirstLook + *type);
  for (const auto& e : kFloatEdits) page::fillFloat(d, e.id, page::getFloat(o, e.property));
  page::fillInt(d, 205, page::getInt(o, "FlashColor"));
  page::fillFloat(d, 206, page::getFloat(o, "Brightness"));
  page::fillFloat(d, 207, page::getFloat(o, "Duration"));
}

// The first checked button in id order wins; with none checked type stays 0, so a page showing
// look 10 writes back 0 (Flash).
void CDXTFlashPropPage::apply(const ui::Dialog& d, IDispatch* o) {
  int32_t type = 0;
  for (int id = kFirstLook; id <= kLastLook; ++id) {
    if (d.checked(id)) {
      type = id - kFirstLook;
      break;
    }
  }
  page::putInt(o, "EffectType", type);
  // Each edit's text is read into a buffer of page::kNumberBuffer and parsed; FlashColor is parsed
  // as an integer, the rest as floats.
  for (const auto& e : kFloatEdits) page::putFloat(o, e.property, page::readFloat(d.text(e.id, page::kNumberBuffer)));
  page::putInt(o, "FlashColor", page::readInt(d.text(205, page::kNumberBuffer)));
  page::putFloat(o, "Brightness", page::readFloat(d.text(206, page::kNumberBuffer)));
  page::putFloat(o, "Duration", page::readFloat(d.text(207, page::kNumberBuffer)));
}

// EN_CHANGE marks the page dirty only for edits 201..207 and BN_CLICKED only for ids 221..237;
// every other notification leaves it clean.
bool CDXTFlashPropPage::marksDirty(int id, uint16_t code) const {
  if (code == ui::EN_CHANGE) return id >= 201 && id <= 207;
  return code == ui::BN_CLICKED && id >= kFirstLook && id <= kLastLook;
}

}  // namespace vorna::effects
