/*
 * Defines the dialog layouts and string table of the two overlay property pages, and the code that
 * moves values between their controls and the effect's named properties. Each page hands its
 * template and string ids to PropertyPageBase. fill reads properties through page::get* and sets
 * the controls, and apply reads the controls and writes them back through page::put*. marksDirty
 * decides which edit-change and button-click notifications count as edits. The radio groups at
 * 202-213 and the background mode at 225/226 use the same ids on both pages, so the placement and
 * background-mode helpers serve both.
 */
#include "effects/overlay/OverlayPropPages.h"

#include "effects/overlay/InklineUtils.h"

namespace vorna::effects {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::kNoId;
// Short aliases keep each control of the tables below on one row.
constexpr auto Label = ControlKind::Label;
constexpr auto Group = ControlKind::GroupBox;
constexpr auto Edit = ControlKind::Edit;
constexpr auto MultiEdit = ControlKind::MultiLineEdit;
constexpr auto Radio = ControlKind::RadioButton;
constexpr auto Check = ControlKind::CheckBox;
constexpr auto Button = ControlKind::PushButton;

// Both pages share this one table. The image page uses ids 104-106 and the text page 110-112, as
// passed to PageResources below.
constexpr ui::StringResource kStrings[] = {
    {104, u"DX ImageOut Properties"}, {105, u" "}, {106, u"DX ImageOut Properties"},
    {110, u"DX Inkline Properties"},  {111, u" "}, {112, u"DX Inkline Properties"},
};

// Edits of the text page that count as a change, and its buttons.
constexpr int kInklineEdits[] = {201, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 227, 228, 233, 239};
// These are the image page's edits that count as a change: path 201, width 214, height 215,
// background R, G and B 222-224, fade 233 and duration 239.
constexpr int kImageOutEdits[] = {201, 214, 215, 222, 223, 224, 233, 239};

// A linear search over a short list; an id not in the list returns false.
bool inList(std::span<const int> ids, int id) {
  for (int i : ids)
    if (i == id) return true;
  return false;
}

// Radio buttons 202..213 and 225, 226 on both pages; check boxes 229..231,
// 234, 235 on the text page. 232 (the hidden "Font Setting" button) is not
// one of them.
bool isPageButton(int id, bool textPage) {
  // These ids are the placement and background-mode radio buttons, which both pages have.
  if ((id >= 202 && id <= 213) || id == 225 || id == 226) return true;
  // Check boxes count only on the text page, because the image page has no controls with these
  // ids.
  return textPage && ((id >= 229 && id <= 231) || id == 234 || id == 235);
}

// Each row gives the id (kNoId for labels and group boxes), the kind, the caption, the caption of
// the enclosing group (empty for none), four layout numbers and a flag. The flag is false only for
// the hidden 232 button. Each colour group is three edits with consecutive ids for R, G and B.
constexpr ControlTemplate kInklineControls[] = {
    {kNoId, Label, "Text string :", "", 7, 5, 80, 8, true},
    {201, MultiEdit, "Text string :", "", 7, 15, 299, 40, true},
    {kNoId, Group, "Horizontal Alignment", "", 7, 60, 146, 26, true},
    {202, Radio, "Left", "Horizontal Alignment", 14, 72, 40, 10, true},
    {203, Radio, "Center", "Horizontal Alignment", 58, 72, 40, 10, true},
    {204, Radio, "Right", "Horizontal Alignment", 104, 72, 40, 10, true},
    {kNoId, Group, "Vertical Alignment", "", 160, 60, 146, 26, true},
    {205, Radio, "Top", "Vertical Alignment", 167, 72, 40, 10, true},
    {206, Radio, "Center", "Vertical Alignment", 211, 72, 40, 10, true},
    {207, Radio, "Bottom", "Vertical Alignment", 257, 72, 40, 10, true},
    {kNoId, Group, "Horizontal Scroll", "", 7, 90, 146, 26, true},
    {208, Radio, "Left", "Horizontal Scroll", 14, 102, 40, 10, true},
    {209, Radio, "None", "Horizontal Scroll", 58, 102, 40, 10, true},
    {210, Radio, "Right", "Horizontal Scroll", 104, 102, 40, 10, true},
    {kNoId, Group, "Vertical Scroll", "", 160, 90, 146, 26, true},
    {211, Radio, "Up", "Vertical Scroll", 167, 102, 40, 10, true},
    {212, Radio, "None", "Vertical Scroll", 211, 102, 40, 10, true},
    {213, Radio, "Down", "Vertical Scroll", 257, 102, 40, 10, true},
    {kNoId, Group, "Text Color :", "", 7, 120, 146, 28, true},
    {216, Edit, "R", "Text Color :", 22, 132, 28, 12, true},
    {217, Edit, "G", "Text Color :", 68, 132, 28, 12, true},
    {218, Edit, "B", "Text Color :", 114, 132, 28, 12, true},
    {227, Edit, "Character Height :", "", 7, 156, 60, 12, true},
    {228, Edit, "Font Weight :", "", 7, 172, 60, 12, true},
    {229, Check, "Italic Flag", "", 160, 156, 70, 10, true},
    {230, Check, "Underline Flag", "", 160, 168, 70, 10, true},
    {231, Check, "StrikeOut Flag", "", 160, 180, 70, 10, true},
    {kNoId, Group, "Shadow Color :", "", 7, 196, 146, 28, true},
    {219, Edit, "R", "Shadow Color :", 22, 208, 28, 12, true},
    {220, Edit, "G", "Shadow Color :", 68, 208, 28, 12, true},
    {221, Edit, "B", "Shadow Color :", 114, 208, 28, 12, true},
    {214, Edit, "Horizontal shadow offset :", "", 160, 200, 40, 12, true},
    {215, Edit, "Vertical shadow offset :", "", 160, 216, 40, 12, true},
    {kNoId, Group, "Background Color :", "", 7, 236, 146, 28, true},
    {222, Edit, "R", "Background Color :", 22, 248, 28, 12, true},
    {223, Edit, "G", "Background Color :", 68, 248, 28, 12, true},
    {224, Edit, "B", "Background Color :", 114, 248, 28, 12, true},
    {kNoId, Group, "Background Mode", "", 160, 236, 146, 28, true},
    {225, Radio, "Transparent", "Background Mode", 167, 248, 60, 10, true},
    {226, Radio, "Opaque/Fill", "Background Mode", 233, 248, 60, 10, true},
    {233, Edit, "Fade Text :", "", 7, 276, 50, 12, true},
    {234, Check, "Convolution Anti-Aliase", "", 7, 296, 120, 10, true},
    {235, Check, "Over-Sampling Anti-Aliase", "", 160, 296, 120, 10, true},
    {239, Edit, "Duration :", "", 7, 316, 50, 12, true},
    {232, Button, "Font Setting", "", 246, 352, 60, 16, false},
};

// Ids 214 and 215 hold the image width and height here, while on the text page they are the shadow
// offsets. A shared id therefore shares meaning only where the shared helpers use it.
constexpr ControlTemplate kImageOutControls[] = {
    {201, Edit, "Image Path :", "", 60, 7, 246, 12, true},
    {kNoId, Group, "Horizontal Alignment", "", 7, 26, 146, 26, true},
    {202, Radio, "Left", "Horizontal Alignment", 14, 38, 40, 10, true},
    {203, Radio, "Center", "Horizontal Alignment", 58, 38, 40, 10, true},
    {204, Radio, "Right", "Horizontal Alignment", 104, 38, 40, 10, true},
    {kNoId, Group, "Vertical Alignment", "", 160, 26, 146, 26, true},
    {205, Radio, "Top", "Vertical Alignment", 167, 38, 40, 10, true},
    {206, Radio, "Center", "Vertical Alignment", 211, 38, 40, 10, true},
    {207, Radio, "Bottom", "Vertical Alignment", 257, 38, 40, 10, true},
    {kNoId, Group, "Horizontal Scroll", "", 7, 56, 146, 26, true},
    {208, Radio, "Left", "Horizontal Scroll", 14, 68, 40, 10, true},
    {209, Radio, "None", "Horizontal Scroll", 58, 68, 40, 10, true},
    {210, Radio, "Right", "Horizontal Scroll", 104, 68, 40, 10, true},
    {kNoId, Group, "Vertical Scroll", "", 160, 56, 146, 26, true},
    {211, Radio, "Up", "Vertical Scroll", 167, 68, 40, 10, true},
    {212, Radio, "None", "Vertical Scroll", 211, 68, 40, 10, true},
    {213, Radio, "Down", "Vertical Scroll", 257, 68, 40, 10, true},
    {kNoId, Group, "Image Size :", "", 7, 88, 146, 44, true},
    {214, Edit, "Image Width :", "Image Size :", 70, 100, 40, 12, true},
    {215, Edit, "Image Height :", "Image Size :", 70, 116, 40, 12, true},
    {kNoId, Group, "Background :", "", 160, 88, 146, 28, true},
    {222, Edit, "R", "Background :", 175, 100, 28, 12, true},
    {223, Edit, "G", "Background :", 221, 100, 28, 12, true},
    {224, Edit, "B", "Background :", 267, 100, 28, 12, true},
    {kNoId, Group, "Background Mode", "", 160, 120, 146, 28, true},
    {225, Radio, "Transparent", "Background Mode", 167, 132, 60, 10, true},
    {226, Radio, "Opaque/Fill", "Background Mode", 233, 132, 60, 10, true},
    {233, Edit, "Fade Image :", "", 60, 160, 50, 12, true},
    {239, Edit, "Duration :", "", 60, 180, 50, 12, true},
};

// The first number is the dialog id named in the header (109 and 103). Both dialogs use the same
// face and point size.
constexpr ui::DialogTemplate kInklineDialog{109, 313, 376, "MS Sans Serif", 8, kInklineControls};
constexpr ui::DialogTemplate kImageOutDialog{103, 313, 209, "MS Sans Serif", 8, kImageOutControls};

// Binds each page's dialog to the shared string table and to that page's three string ids.
const PageResources kInklineResources{kInklineDialog, kStrings, 110, 111, 112};
const PageResources kImageOutResources{kImageOutDialog, kStrings, 104, 105, 106};

// The edit accepts one character fewer than the kPathBuffer size that apply passes when reading
// the text back.
constexpr size_t kTextLimit = page::kPathBuffer - 1;

// Radio groups and background mode, shared by both pages.
void fillPlacement(ui::Dialog& d, IDispatch* o) {
  // Each helper gets the first id of its three-button group. The optional from getInt is passed on
  // as it is, so the helper decides what an unreadable property shows.
  page::fillAlignment(d, 202, page::getInt(o, "HorizAlign"));
  page::fillAlignment(d, 205, page::getInt(o, "VertAlign"));
  page::fillScroll(d, 208, page::getInt(o, "HorizScroll"));
  page::fillScroll(d, 211, page::getInt(o, "VertScroll"));
}

void fillBackgroundMode(ui::Dialog& d, IDispatch* o) {
  // A mode of 1 checks Transparent (225) and any other readable value checks Opaque/Fill (226). An
  // unreadable property leaves both buttons as they were.
  if (auto mode = page::getInt(o, "BkgndMode")) d.checkRadio(*mode == 1 ? 225 : 226);
}

void applyPlacement(const ui::Dialog& d, IDispatch* o) {
  // A group with no checked button gives an empty optional, and its property is left unwritten.
  if (auto v = page::checkedAlignment(d, 202)) page::putInt(o, "HorizAlign", *v);
  if (auto v = page::checkedAlignment(d, 205)) page::putInt(o, "VertAlign", *v);
  if (auto v = page::checkedScroll(d, 208)) page::putInt(o, "HorizScroll", *v);
  if (auto v = page::checkedScroll(d, 211)) page::putInt(o, "VertScroll", *v);
}

void applyBackgroundMode(const ui::Dialog& d, IDispatch* o) {
  // The values 1 and 2 mirror the mapping in fillBackgroundMode. If neither button is checked,
  // BkgndMode is not written at all.
  if (d.checked(225))
    page::putInt(o, "BkgndMode", 1);
  else if (d.checked(226))
    page::putInt(o, "BkgndMode", 2);
}

}  // namespace

// These accessors hand out the same constant tables the pages use, so any other user sees exactly
// the page layouts.
std::span<const ui::StringResource> overlayPageStrings() { return kStrings; }
const ui::DialogTemplate& inklinePageDialog() { return kInklineDialog; }
const ui::DialogTemplate& imageOutPageDialog() { return kImageOutDialog; }

CDXTInklinePropPage::CDXTInklinePropPage(IUnknown* outer) : PropertyPageBase(outer, kInklineResources) {}

HRESULT CDXTInklinePropPage::create(IUnknown* outer, REFIID riid, void** out) {
  return com::createObject<CDXTInklinePropPage>(outer, riid, out);
}

void CDXTInklinePropPage::fill(ui::Dialog& d, IDispatch* o) {
  // The length limit is set on the edit before its text is filled in.
  d.limitText(201, kTextLimit);
  if (auto s = page::getString(o, "TextString")) d.setText(201, page::toEdit(*s));
  fillPlacement(d, o);
  page::fillColour(d, 216, page::getInt(o, "TextColor"));
  // Height, weight and the three flags are read from the single FontSetting string, but apply
  // writes them back as separate CharHeight, FontWeight and flag properties, not as FontSetting.
  if (auto s = page::getString(o, "FontSetting")) {
    // The property reports the font at the size the user sees, so it is
    // parsed outside render scale.
    const gdi::LogFont font = InklineUtils::parseFontSetting(*s, false);
    // The height here has gone through parseLong, so a huge value in the string shows as the
    // clamped 32-bit number.
    d.setText(227, std::to_string(font.height));
    d.setText(228, std::to_string(font.weight));
    d.setChecked(229, font.italic != 0);
    d.setChecked(230, font.underline != 0);
    d.setChecked(231, font.strikeOut != 0);
  }
  page::fillColour(d, 219, page::getInt(o, "ShadowColor"));
  page::fillInt(d, 214, page::getInt(o, "HorizShadow"));
  page::fillInt(d, 215, page::getInt(o, "VertShadow"));
  page::fillColour(d, 222, page::getInt(o, "BkgndColor"));
  fillBackgroundMode(d, o);
  page::fillFloat(d, 233, page::getFloat(o, "TextFade"));
  // An unreadable property leaves the check box as it was, and any non-zero value checks it.
  if (auto v = page::getInt(o, "AntiAliaseConv")) d.setChecked(234, *v != 0);
  if (auto v = page::getInt(o, "AntiAliaseScale")) d.setChecked(235, *v != 0);
  page::fillFloat(d, 239, page::getFloat(o, "Duration"));
}

// The order matters: CharHeight and the shadows are written before
// AntiAliaseConv, so switching convolution on in the same Apply triples the
// values just written.
void CDXTInklinePropPage::apply(const ui::Dialog& d, IDispatch* o) {
  // Each Apply writes every property, whether or not its control changed. The text is read with
  // the same kPathBuffer size that bounds the edit.
  page::putString(o, "TextString", page::fromEdit(d.text(201, page::kPathBuffer)));
  applyPlacement(d, o);
  // readColour gets the first of the three R, G, B edits: 216 for text, 219 for shadow, 222 for
  // background.
  page::putInt(o, "TextColor", page::readColour(d, 216));
  page::putInt(o, "ShadowColor", page::readColour(d, 219));
  page::putInt(o, "BkgndColor", page::readColour(d, 222));
  page::putInt(o, "HorizShadow", page::readInt(d.text(214)));
  page::putInt(o, "VertShadow", page::readInt(d.text(215)));
  applyBackgroundMode(d, o);
  page::putInt(o, "CharHeight", page::readInt(d.text(227)));
  page::putInt(o, "FontWeight", page::readInt(d.text(228)));
  // Check boxes are written as 1 or 0, never left out.
  page::putInt(o, "ItalicFlag", d.checked(229) ? 1 : 0);
  page::putInt(o, "UnderlineFlag", d.checked(230) ? 1 : 0);
  page::putInt(o, "StrikeOutFlag", d.checked(231) ? 1 : 0);
  page::putFloat(o, "TextFade", page::readFloat(d.text(233)));
  page::putInt(o, "AntiAliaseConv", d.checked(234) ? 1 : 0);
  page::putInt(o, "AntiAliaseScale", d.checked(235) ? 1 : 0);
  page::putFloat(o, "Duration", page::readFloat(d.text(239)));
}

bool CDXTInklinePropPage::marksDirty(int id, uint16_t code) const {
  // Only EN_CHANGE from a listed edit or BN_CLICKED from a page button marks the page dirty. Every
  // other notification leaves it clean, including clicks on 232.
  if (code == ui::EN_CHANGE) return inList(kInklineEdits, id);
  return code == ui::BN_CLICKED && isPageButton(id, true);
}

CDXTImageOutPropPage::CDXTImageOutPropPage(IUnknown* outer) : PropertyPageBase(outer, kImageOutResources) {}

HRESULT CDXTImageOutPropPage::create(IUnknown* outer, REFIID riid, void** out) {
  return com::createObject<CDXTImageOutPropPage>(outer, riid, out);
}

void CDXTImageOutPropPage::fill(ui::Dialog& d, IDispatch* o) {
  d.limitText(201, kTextLimit);
  if (auto s = page::getString(o, "ImagePath")) d.setText(201, page::toEdit(*s));
  fillPlacement(d, o);
  // On this page, 214 and 215 show the image size, not shadow offsets.
  page::fillInt(d, 214, page::getInt(o, "ImageWidth"));
  page::fillInt(d, 215, page::getInt(o, "ImageHeight"));
  page::fillColour(d, 222, page::getInt(o, "BkgndColor"));
  fillBackgroundMode(d, o);
  page::fillFloat(d, 233, page::getFloat(o, "ImageFade"));
  page::fillFloat(d, 239, page::getFloat(o, "Duration"));
}

void CDXTImageOutPropPage::apply(const ui::Dialog& d, IDispatch* o) {
  // As on the text page, every property is written on each Apply, and the path is read with
  // kPathBuffer.
  page::putString(o, "ImagePath", page::fromEdit(d.text(201, page::kPathBuffer)));
  applyPlacement(d, o);
  page::putInt(o, "ImageWidth", page::readInt(d.text(214)));
  page::putInt(o, "ImageHeight", page::readInt(d.text(215)));
  page::putInt(o, "BkgndColor", page::readColour(d, 222));
  applyBackgroundMode(d, o);
  page::putFloat(o, "ImageFade", page::readFloat(d.text(233)));
  page::putFloat(o, "Duration", page::readFloat(d.text(239)));
}

bool CDXTImageOutPropPage::marksDirty(int id, uint16_t code) const {
  // Passing false keeps check-box ids out; this page has only radio buttons.
  if (code == ui::EN_CHANGE) return inList(kImageOutEdits, id);
  return code == ui::BN_CLICKED && isPageButton(id, false);
}

}  // namespace vorna::effects
