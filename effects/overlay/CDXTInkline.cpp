// CDXTInkline: construction, the property interface and its table.
#include "effects/overlay/CDXTInkline.h"

#include <cmath>

#include "effects/overlay/InklineUtils.h"

namespace vorna::effects {

namespace {

// The initial text, font and colours. The colours are in the public 0xRRGGBB form, and the
// constructor converts them to the stored form.
constexpr char16_t kInitialText[] = u"This vorna is courtesy of\n\rvorna Technologies";
constexpr char16_t kInitialFont[] = u"-27,0,0,0,700,0,0,0,0,3,2,1,49,Lucida Console";
constexpr int32_t kInitialTextColor = 0x307F7F;
constexpr int32_t kInitialShadowColor = 0x3F3F3F;

}  // namespace

// The font description is parsed unscaled, as for AntiAliaseConv 0, the table's default.
// realiseFont runs without the lock because no other thread can reach the object yet.
CDXTInkline::CDXTInkline()
    : textColor_(InklineUtils::swapRedBlue(kInitialTextColor)),
      shadowColor_(InklineUtils::swapRedBlue(kInitialShadowColor)),
      textString_(kInitialText),
      drawnText_(kInitialText),
      fontDescription_(InklineUtils::parseFontSetting(kInitialFont, false)) {
  realiseFont();
}

CDXTInkline::~CDXTInkline() = default;

void CDXTInkline::realiseFont() {
  // If the exact description cannot be made into a font, it is tried again with the face name
  // cleared, so the font system picks a face of that size and style. Callers other than the
  // constructor hold propertyMutex_ while calling this.
  std::shared_ptr<gdi::Font> font = gdi::Font::create(fontDescription_);
  if (!font) {
    gdi::LogFont fallback = fontDescription_;
    fallback.faceName.clear();
    font = gdi::Font::create(fallback);
  }
  font_ = std::move(font);
}

template <class Change>
void CDXTInkline::changeFont(Change change) {
  std::lock_guard<std::mutex> lock(propertyMutex_);
  if (change(fontDescription_)) realiseFont();
}

std::u16string CDXTInkline::drawnText() const { return locked(drawnText_); }
gdi::LogFont CDXTInkline::fontDescription() const { return locked(fontDescription_); }
std::shared_ptr<gdi::Font> CDXTInkline::font() const { return locked(font_); }
int32_t CDXTInkline::storedShadowX() const { return locked(shadowX_); }
int32_t CDXTInkline::storedShadowY() const { return locked(shadowY_); }
int32_t CDXTInkline::fadeWeight() const { return locked(fadeWeight_); }
int32_t CDXTInkline::inverseWeight() const { return locked(inverseWeight_); }

// The colours, modes and progress are atomics and are read one by one. The text, font, shadows,
// scale switch and fade are read under a single lock, so the shadow offsets and font size always
// match the antiAliaseConv_ they were scaled for. The shared_ptr keeps the font alive even if a
// put replaces font_ while the frame is drawing.
CDXTInkline::Settings CDXTInkline::settings() const {
  Settings s;
  s.textColor = textColor_;
  s.shadowColor = shadowColor_;
  s.bkgndColor = bkgndColor_;
  s.bkgndMode = bkgndMode_;
  s.horizAlign = horizAlign_;
  s.vertAlign = vertAlign_;
  s.horizScroll = horizScroll_;
  s.vertScroll = vertScroll_;
  s.progress = progress_;
  std::lock_guard<std::mutex> lock(propertyMutex_);
  s.text = drawnText_;
  s.font = font_;
  s.shadowX = shadowX_;
  s.shadowY = shadowY_;
  s.antiAliaseConv = antiAliaseConv_;
  s.textFade = textFade_;
  s.fadeWeight = fadeWeight_;
  return s;
}

HRESULT CDXTInkline::setProgress(float progress) {
  // NaN and values outside [0, 1] are refused, and progress_ keeps its old value.
  if (!(progress >= 0.0f && progress <= 1.0f)) return E_INVALIDARG;
  progress_ = progress;
  return S_OK;
}

HRESULT CDXTInkline::get_TextString(std::u16string* out) const {
  if (!out) return E_POINTER;
  *out = locked(textString_);
  return S_OK;
}

HRESULT CDXTInkline::put_TextString(std::u16string_view value) {
  // The drawn form and the copy are built before the lock. Both strings are then replaced under
  // one lock, so the getter and render never see a raw text that does not match its drawn text.
  std::u16string drawn = InklineUtils::drawnText(value);
  std::u16string copy(value);
  std::lock_guard<std::mutex> lock(propertyMutex_);
  textString_ = std::move(copy);
  drawnText_ = std::move(drawn);
  return S_OK;
}

// shift is the component's place in the stored form: red 0, green 8, blue 16.
// The component is replaced in one atomic step, so that two threads putting
// two components of one colour at once both keep their change.
HRESULT CDXTInkline::putComponent(std::atomic<int32_t>* stored, int shift, int32_t value) {
  // compare_exchange_weak reloads old whenever it fails, so the loop retries against the newest
  // value. Example: stored 0x00123456, shift 8, value 0xAB gives 0x0012AB56. value is not masked;
  // the table accepts only 0 to 255 for these rows.
  int32_t old = stored->load();
  while (!stored->compare_exchange_weak(old, (old & ~(0xFF << shift)) | (value << shift))) {
  }
  return S_OK;
}

HRESULT CDXTInkline::get_TextColor(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = InklineUtils::swapRedBlue(textColor_);
  return S_OK;
}
HRESULT CDXTInkline::put_TextColor(int32_t value) {
  // Stored with red and blue swapped, as the components' shifts show: red sits in bits 0-7.
  textColor_ = InklineUtils::swapRedBlue(value);
  return S_OK;
}
HRESULT CDXTInkline::put_TextColorR(int32_t value) { return putComponent(&textColor_, 0, value); }
HRESULT CDXTInkline::put_TextColorG(int32_t value) { return putComponent(&textColor_, 8, value); }
HRESULT CDXTInkline::put_TextColorB(int32_t value) { return putComponent(&textColor_, 16, value); }

HRESULT CDXTInkline::get_ShadowColor(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = InklineUtils::swapRedBlue(shadowColor_);
  return S_OK;
}
HRESULT CDXTInkline::put_ShadowColor(int32_t value) {
  shadowColor_ = InklineUtils::swapRedBlue(value);
  return S_OK;
}
HRESULT CDXTInkline::put_ShadowColorR(int32_t value) { return putComponent(&shadowColor_, 0, value); }
HRESULT CDXTInkline::put_ShadowColorG(int32_t value) { return putComponent(&shadowColor_, 8, value); }
HRESULT CDXTInkline::put_ShadowColorB(int32_t value) { return putComponent(&shadowColor_, 16, value); }

HRESULT CDXTInkline::get_BkgndColor(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = InklineUtils::swapRedBlue(bkgndColor_);
  return S_OK;
}
HRESULT CDXTInkline::put_BkgndColor(int32_t value) {
  bkgndColor_ = InklineUtils::swapRedBlue(value);
  return S_OK;
}
HRESULT CDXTInkline::put_BkgndColorR(int32_t value) { return putComponent(&bkgndColor_, 0, value); }
HRESULT CDXTInkline::put_BkgndColorG(int32_t value) { return putComponent(&bkgndColor_, 8, value); }
HRESULT CDXTInkline::put_BkgndColorB(int32_t value) { return putComponent(&bkgndColor_, 16, value); }

HRESULT CDXTInkline::get_HorizShadow(int32_t* out) const {
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> lock(propertyMutex_);
  *out = antiAliaseConv_ != 0 ? shadowX_ / 3 : shadowX_;
  return S_OK;
}
HRESULT CDXTInkline::put_HorizShadow(int32_t value) {
  std::lock_guard<std::mutex> lock(propertyMutex_);
  shadowX_ = antiAliaseConv_ != 0 ? InklineUtils::times3(value) : value;
  return S_OK;
}
HRESULT CDXTInkline::get_VertShadow(int32_t* out) const {
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> lock(propertyMutex_);
  *out = antiAliaseConv_ != 0 ? shadowY_ / 3 : shadowY_;
  return S_OK;
}
HRESULT CDXTInkline::put_VertShadow(int32_t value) {
  std::lock_guard<std::mutex> lock(propertyMutex_);
  shadowY_ = antiAliaseConv_ != 0 ? InklineUtils::times3(value) : value;
  return S_OK;
}

HRESULT CDXTInkline::get_FontSetting(std::u16string* out) const {
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> lock(propertyMutex_);
  *out = InklineUtils::formatFontSetting(fontDescription_, antiAliaseConv_ != 0);
  return S_OK;
}
HRESULT CDXTInkline::put_FontSetting(std::u16string_view value) {
  std::lock_guard<std::mutex> lock(propertyMutex_);
  // The text is parsed in the current units, and the font is rebuilt every time, even when the
  // setting is the same.
  fontDescription_ = InklineUtils::parseFontSetting(value, antiAliaseConv_ != 0);
  realiseFont();
  return S_OK;
}

HRESULT CDXTInkline::get_CharHeight(int32_t* out) const {
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> lock(propertyMutex_);
  *out = antiAliaseConv_ != 0 ? fontDescription_.height / 3 : fontDescription_.height;
  return S_OK;
}
HRESULT CDXTInkline::put_CharHeight(int32_t value) {
  std::lock_guard<std::mutex> lock(propertyMutex_);
  const bool scaled = antiAliaseConv_ != 0;
  // The comparison is made in public units: with 3x on and a stored height of -81, a put of -27
  // changes nothing and the font is not rebuilt.
  if (value == (scaled ? fontDescription_.height / 3 : fontDescription_.height)) return S_OK;
  fontDescription_.height = scaled ? InklineUtils::times3(value) : value;
  realiseFont();
  return S_OK;
}

HRESULT CDXTInkline::get_FontWeight(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = fontDescription().weight;
  return S_OK;
}
HRESULT CDXTInkline::put_FontWeight(int32_t value) {
  changeFont([value](gdi::LogFont& f) {
    // An unchanged weight returns false, so changeFont skips rebuilding the font.
    if (f.weight == value) return false;
    f.weight = value;
    return true;
  });
  return S_OK;
}

HRESULT CDXTInkline::get_ItalicFlag(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = fontDescription().italic;
  return S_OK;
}
HRESULT CDXTInkline::put_ItalicFlag(int32_t value) {
  changeFont([value](gdi::LogFont& f) {
    // Only the low 8 bits are kept, so 0x100 becomes 0 (not italic). This always returns true, so
    // every put rebuilds the font.
    f.italic = static_cast<uint8_t>(value & 0xFF);
    return true;
  });
  return S_OK;
}
HRESULT CDXTInkline::get_UnderlineFlag(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = fontDescription().underline;
  return S_OK;
}
HRESULT CDXTInkline::put_UnderlineFlag(int32_t value) {
  changeFont([value](gdi::LogFont& f) {
    f.underline = static_cast<uint8_t>(value & 0xFF);
    return true;
  });
  return S_OK;
}
HRESULT CDXTInkline::get_StrikeOutFlag(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = fontDescription().strikeOut;
  return S_OK;
}
HRESULT CDXTInkline::put_StrikeOutFlag(int32_t value) {
  changeFont([value](gdi::LogFont& f) {
    f.strikeOut = static_cast<uint8_t>(value & 0xFF);
    return true;
  });
  return S_OK;
}

HRESULT CDXTInkline::get_AntiAliaseConv(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = locked(antiAliaseConv_);
  return S_OK;
}
// The switch of render scale changes the value, the font and both shadow
// offsets as one step under the property lock.
HRESULT CDXTInkline::put_AntiAliaseConv(int32_t value) {
  std::lock_guard<std::mutex> lock(propertyMutex_);
  const bool was = antiAliaseConv_ != 0, now = value != 0;
  // The value is stored as given, even when it only changes between two non-zero numbers; only a
  // switch between zero and non-zero rescales anything.
  antiAliaseConv_ = value;
  if (was == now) return S_OK;
  gdi::LogFont& f = fontDescription_;
  if (now) {
    // Example: height -27 becomes -81 and a shadow of 2 becomes 6. Dividing by 3 when switching
    // back undoes this exactly, but a stored value that is not a multiple of 3 loses its
    // remainder.
    f.height = InklineUtils::times3(f.height);
    f.width = InklineUtils::times3(f.width);
    shadowX_ = InklineUtils::times3(shadowX_);
    shadowY_ = InklineUtils::times3(shadowY_);
  } else {
    f.height /= 3;
    f.width /= 3;
    shadowX_ /= 3;
    shadowY_ /= 3;
  }
  realiseFont();
  return S_OK;
}

HRESULT CDXTInkline::get_AntiAliaseScale(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = antiAliaseScale_ == 1.0f ? 0 : 1;
  return S_OK;
}
HRESULT CDXTInkline::put_AntiAliaseScale(int32_t value) {
  antiAliaseScale_ = value != 0 ? 2.0f : 1.0f;
  return S_OK;
}

HRESULT CDXTInkline::get_TextFade(float* out) const {
  if (!out) return E_POINTER;
  *out = locked(textFade_);
  return S_OK;
}
HRESULT CDXTInkline::put_TextFade(float value) {
  std::lock_guard<std::mutex> lock(propertyMutex_);
  textFade_ = value;
  // The three fade values change together under the lock. 0.5 gives a weight of 127 and an inverse
  // of 128; 1.0 gives 255 and 0. For weights 0 to 255, XOR with 0xFF equals 255 minus the weight.
  fadeWeight_ = static_cast<int32_t>(value * 255.0f);
  inverseWeight_ = fadeWeight_ ^ 0xFF;
  return S_OK;
}

HRESULT CDXTInkline::getProperty(const PropertyRow& row, PropValue* out) const { return table().get(*this, row, out); }

HRESULT CDXTInkline::putProperty(const PropertyRow& row, const PropValue& value) {
  return table().put(*this, row, value);
}

PropertyTable CDXTInkline::propertyTable() { return table().rows(); }

// Persisted rows in the order a property bag is read (not dispatch order),
// then the put-only colour components, which are not persisted.
const PropertyTableOf<CDXTInkline>& CDXTInkline::table() {
  using Ink = CDXTInkline;
  using rows::functions;
  using rows::putOnly;
  using rows::stored;
  constexpr PropType kInt = PropType::Int;
  const Accepted any = Accepted::any(), colour = Accepted::colour(), byte = Accepted::range(0, 255);
  const Accepted align = Accepted::oneOf({0, 1, 2}), scroll = Accepted::oneOf({-1, 0, 1});
  // Built once, on the first call; the Accepted locals above are only used then. The FontSetting
  // default is the initial font parsed and formatted again, so it matches what get_FontSetting
  // returns on a new object.
  static const PropertyTableOf<CDXTInkline> rows = {
      functions<&Ink::get_TextString, &Ink::put_TextString>(
          {"TextString", 0x2714, PropType::String, "Text String",
           "caption; {...} braces are stripped, \\n and \\r become line breaks", any, std::u16string(kInitialText)}),
      functions<&Ink::get_TextColor, &Ink::put_TextColor>(
          {"TextColor", 0x2715, kInt, "Text Color", "text colour 0xRRGGBB", colour, kInitialTextColor}),
      stored<&Ink::horizAlign_>(
          {"HorizAlign", 0x2719, kInt, "Horizontal Alignment", "0 left, 1 centre, 2 right", align, 1}),
      stored<&Ink::vertAlign_>(
          {"VertAlign", 0x271a, kInt, "Vertical Alignment", "0 top, 1 centre, 2 bottom", align, 1}),
      stored<&Ink::horizScroll_>(
          {"HorizScroll", 0x271b, kInt, "Horizontal Scroll", "0 none, 1 right to left, -1 left to right", scroll, 0}),
      stored<&Ink::vertScroll_>(
          {"VertScroll", 0x271c, kInt, "Vertical Scroll", "0 none, 1 upward, -1 downward", scroll, 0}),
      functions<&Ink::get_HorizShadow, &Ink::put_HorizShadow>(
          {"HorizShadow", 0x271d, kInt, "Horizontal Shadow", "horizontal shadow offset, pixels", any, 0}),
      functions<&Ink::get_VertShadow, &Ink::put_VertShadow>(
          {"VertShadow", 0x271e, kInt, "Vertizal Shadow", "vertical shadow offset, pixels", any, 0}),
      functions<&Ink::get_ShadowColor, &Ink::put_ShadowColor>(
          {"ShadowColor", 0x271f, kInt, "Shadow Color", "shadow colour 0xRRGGBB", colour, kInitialShadowColor}),
      functions<&Ink::get_BkgndColor, &Ink::put_BkgndColor>(
          {"BkgndColor", 0x2724, kInt, "Background Color", "background colour 0xRRGGBB (mode 2)", colour, 0}),
      stored<&Ink::bkgndMode_>({"BkgndMode", 0x2723, kInt, "Background Mode",
                                "1 the video shows behind the text, 2 solid background colour", Accepted::oneOf({1, 2}),
                                1}),
      functions<&Ink::get_FontSetting, &Ink::put_FontSetting>(
          {"FontSetting", 0x2728, PropType::String, "Font Setting",
           "font: height,width,escapement,orientation,weight,italic,underline,strikeout,charset,"
           "outprecision,clipprecision,quality,pitchandfamily,face",
           any, InklineUtils::formatFontSetting(InklineUtils::parseFontSetting(kInitialFont, false), false)}),
      functions<&Ink::get_CharHeight, &Ink::put_CharHeight>(
          {"CharHeight", 0x2729, kInt, "Character Height",
           "font height, pixels: negative = character height, positive = cell height", any, -27}),
      functions<&Ink::get_FontWeight, &Ink::put_FontWeight>(
          {"FontWeight", 0x272a, kInt, "Font Weight", "font weight, 400 normal, 700 bold", Accepted::atLeast(0), 700}),
      functions<&Ink::get_ItalicFlag, &Ink::put_ItalicFlag>(
          {"ItalicFlag", 0x272b, kInt, "Italic Flag", "italic when non-zero (low 8 bits kept)", any, 0}),
      functions<&Ink::get_UnderlineFlag, &Ink::put_UnderlineFlag>(
          {"UnderlineFlag", 0x272c, kInt, "Underline Flag", "underlined when non-zero (low 8 bits kept)", any, 0}),
      functions<&Ink::get_StrikeOutFlag, &Ink::put_StrikeOutFlag>(
          {"StrikeOutFlag", 0x272d, kInt, "StrikeOut Flag", "struck out when non-zero (low 8 bits kept)", any, 0}),
      functions<&Ink::get_AntiAliaseConv, &Ink::put_AntiAliaseConv>(
          {"AntiAliaseConv", 0x272e, kInt, "Anti Aliase Conv", "non-zero: 3x supersampled anti-aliasing", any, 0}),
      functions<&Ink::get_AntiAliaseScale, &Ink::put_AntiAliaseScale>(
          {"AntiAliaseScale", 0x272f, kInt, "Anti Aliase Scale", "stored flag, no effect on rendering", any, 0}),
      functions<&Ink::get_TextFade, &Ink::put_TextFade>(
          {"TextFade", 0x2730, PropType::Float, "Text Fade", "opacity of the text layer", Accepted::range(0, 1), 1.0f}),
      putOnly<&Ink::put_TextColorR>({"TextColorR", 0x2716, kInt, nullptr, "red of the text colour", byte}),
      putOnly<&Ink::put_TextColorG>({"TextColorG", 0x2717, kInt, nullptr, "green of the text colour", byte}),
      putOnly<&Ink::put_TextColorB>({"TextColorB", 0x2718, kInt, nullptr, "blue of the text colour", byte}),
      putOnly<&Ink::put_ShadowColorR>({"ShadowColorR", 0x2720, kInt, nullptr, "red of the shadow colour", byte}),
      putOnly<&Ink::put_ShadowColorG>({"ShadowColorG", 0x2721, kInt, nullptr, "green of the shadow colour", byte}),
      putOnly<&Ink::put_ShadowColorB>({"ShadowColorB", 0x2722, kInt, nullptr, "blue of the shadow colour", byte}),
      putOnly<&Ink::put_BkgndColorR>({"BkgndColorR", 0x2725, kInt, nullptr, "red of the background colour", byte}),
      putOnly<&Ink::put_BkgndColorG>({"BkgndColorG", 0x2726, kInt, nullptr, "green of the background colour", byte}),
      putOnly<&Ink::put_BkgndColorB>({"BkgndColorB", 0x2727, kInt, nullptr, "blue of the background colour", byte}),
  };
  return rows;
}

}  // namespace vorna::effects
