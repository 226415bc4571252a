// CDXTInkline: construction, the property interface and its table.
#include "effects/overlay/CDXTInkline.h"

#include <cmath>

#include "effects/overlay/InklineUtils.h"

namespace vorna::effects {

namespace {

constexpr char16_t kInitialText[] = u"This vorna is courtesy of\n\rvorna Technologies";
constexpr char16_t kInitialFont[] = u"-27,0,0,0,700,0,0,0,0,3,2,1,49,Lucida Console";

bool inRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

CDXTInkline::CDXTInkline()
    : textString_(kInitialText),
      textColor_(InklineUtils::swapRedBlue(0x307F7F)),
      shadowColor_(InklineUtils::swapRedBlue(0x3F3F3F)),
      drawnText_(kInitialText) {
  setFont(InklineUtils::parseFontSetting(kInitialFont, false));
}

CDXTInkline::~CDXTInkline() = default;

void CDXTInkline::setFont(const gdi::LogFont& description) {
  std::shared_ptr<gdi::Font> font = gdi::Font::create(description);
  if (!font) {
    gdi::LogFont fallback = description;
    fallback.faceName.clear();
    font = gdi::Font::create(fallback);
  }
  std::lock_guard<std::mutex> lock(stateMutex_);
  fontDescription_ = description;
  font_ = std::move(font);
}

std::u16string CDXTInkline::drawnText() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return drawnText_;
}

gdi::LogFont CDXTInkline::fontDescription() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return fontDescription_;
}

std::shared_ptr<gdi::Font> CDXTInkline::font() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return font_;
}

HRESULT CDXTInkline::setProgress(float progress) {
  if (!(progress >= 0.0f && progress <= 1.0f)) return E_INVALIDARG;
  progress_ = progress;
  return S_OK;
}

HRESULT CDXTInkline::get_TextString(std::u16string* out) const {
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> lock(stateMutex_);
  *out = textString_;
  return S_OK;
}

HRESULT CDXTInkline::put_TextString(std::u16string_view value) {
  std::u16string drawn = InklineUtils::drawnText(value);
  std::u16string copy(value);
  std::lock_guard<std::mutex> lock(stateMutex_);
  textString_ = std::move(copy);
  drawnText_ = std::move(drawn);
  return S_OK;
}

HRESULT CDXTInkline::putColour(std::atomic<int32_t>* stored, int32_t value) {
  if (!inRange(value, 0, 0xFFFFFF)) return E_INVALIDARG;
  *stored = InklineUtils::swapRedBlue(value);
  return S_OK;
}

// shift is the component's place in the stored form: red 0, green 8, blue 16.
// The component is replaced in one atomic step, so that two threads putting
// two components of one colour at once both keep their change.
HRESULT CDXTInkline::putComponent(std::atomic<int32_t>* stored, int shift, int32_t value) {
  if (!inRange(value, 0, 255)) return E_INVALIDARG;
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
HRESULT CDXTInkline::put_TextColor(int32_t value) { return putColour(&textColor_, value); }
HRESULT CDXTInkline::put_TextColorR(int32_t value) { return putComponent(&textColor_, 0, value); }
HRESULT CDXTInkline::put_TextColorG(int32_t value) { return putComponent(&textColor_, 8, value); }
HRESULT CDXTInkline::put_TextColorB(int32_t value) { return putComponent(&textColor_, 16, value); }

HRESULT CDXTInkline::get_ShadowColor(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = InklineUtils::swapRedBlue(shadowColor_);
  return S_OK;
}
HRESULT CDXTInkline::put_ShadowColor(int32_t value) { return putColour(&shadowColor_, value); }
HRESULT CDXTInkline::put_ShadowColorR(int32_t value) { return putComponent(&shadowColor_, 0, value); }
HRESULT CDXTInkline::put_ShadowColorG(int32_t value) { return putComponent(&shadowColor_, 8, value); }
HRESULT CDXTInkline::put_ShadowColorB(int32_t value) { return putComponent(&shadowColor_, 16, value); }

HRESULT CDXTInkline::get_BkgndColor(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = InklineUtils::swapRedBlue(bkgndColor_);
  return S_OK;
}
HRESULT CDXTInkline::put_BkgndColor(int32_t value) { return putColour(&bkgndColor_, value); }
HRESULT CDXTInkline::put_BkgndColorR(int32_t value) { return putComponent(&bkgndColor_, 0, value); }
HRESULT CDXTInkline::put_BkgndColorG(int32_t value) { return putComponent(&bkgndColor_, 8, value); }
HRESULT CDXTInkline::put_BkgndColorB(int32_t value) { return putComponent(&bkgndColor_, 16, value); }

HRESULT CDXTInkline::get_HorizAlign(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = horizAlign_;
  return S_OK;
}
HRESULT CDXTInkline::put_HorizAlign(int32_t value) {
  if (!inRange(value, 0, 2)) return E_INVALIDARG;
  horizAlign_ = value;
  return S_OK;
}
HRESULT CDXTInkline::get_VertAlign(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = vertAlign_;
  return S_OK;
}
HRESULT CDXTInkline::put_VertAlign(int32_t value) {
  if (!inRange(value, 0, 2)) return E_INVALIDARG;
  vertAlign_ = value;
  return S_OK;
}
HRESULT CDXTInkline::get_HorizScroll(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = horizScroll_;
  return S_OK;
}
HRESULT CDXTInkline::put_HorizScroll(int32_t value) {
  if (!inRange(value, -1, 1)) return E_INVALIDARG;
  horizScroll_ = value;
  return S_OK;
}
HRESULT CDXTInkline::get_VertScroll(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = vertScroll_;
  return S_OK;
}
HRESULT CDXTInkline::put_VertScroll(int32_t value) {
  if (!inRange(value, -1, 1)) return E_INVALIDARG;
  vertScroll_ = value;
  return S_OK;
}

HRESULT CDXTInkline::get_HorizShadow(int32_t* out) const {
  if (!out) return E_POINTER;
  const int32_t v = shadowX_;
  *out = renderScale() ? v / 3 : v;
  return S_OK;
}
HRESULT CDXTInkline::put_HorizShadow(int32_t value) {
  shadowX_ = renderScale() ? InklineUtils::times3(value) : value;
  return S_OK;
}
HRESULT CDXTInkline::get_VertShadow(int32_t* out) const {
  if (!out) return E_POINTER;
  const int32_t v = shadowY_;
  *out = renderScale() ? v / 3 : v;
  return S_OK;
}
HRESULT CDXTInkline::put_VertShadow(int32_t value) {
  shadowY_ = renderScale() ? InklineUtils::times3(value) : value;
  return S_OK;
}

HRESULT CDXTInkline::get_BkgndMode(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = bkgndMode_;
  return S_OK;
}
HRESULT CDXTInkline::put_BkgndMode(int32_t value) {
  if (value != 1 && value != 2) return E_INVALIDARG;
  bkgndMode_ = value;
  return S_OK;
}

HRESULT CDXTInkline::get_FontSetting(std::u16string* out) const {
  if (!out) return E_POINTER;
  *out = InklineUtils::formatFontSetting(fontDescription(), renderScale());
  return S_OK;
}
HRESULT CDXTInkline::put_FontSetting(std::u16string_view value) {
  setFont(InklineUtils::parseFontSetting(value, renderScale()));
  return S_OK;
}

HRESULT CDXTInkline::get_CharHeight(int32_t* out) const {
  if (!out) return E_POINTER;
  const int32_t h = fontDescription().height;
  *out = renderScale() ? h / 3 : h;
  return S_OK;
}
HRESULT CDXTInkline::put_CharHeight(int32_t value) {
  int32_t current = 0;
  get_CharHeight(&current);
  if (value == current) return S_OK;
  gdi::LogFont f = fontDescription();
  f.height = renderScale() ? InklineUtils::times3(value) : value;
  setFont(f);
  return S_OK;
}

HRESULT CDXTInkline::get_FontWeight(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = fontDescription().weight;
  return S_OK;
}
HRESULT CDXTInkline::put_FontWeight(int32_t value) {
  if (value < 0) return E_INVALIDARG;
  gdi::LogFont f = fontDescription();
  if (f.weight == value) return S_OK;
  f.weight = value;
  setFont(f);
  return S_OK;
}

HRESULT CDXTInkline::get_ItalicFlag(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = fontDescription().italic;
  return S_OK;
}
HRESULT CDXTInkline::put_ItalicFlag(int32_t value) {
  gdi::LogFont f = fontDescription();
  f.italic = static_cast<uint8_t>(value & 0xFF);
  setFont(f);
  return S_OK;
}
HRESULT CDXTInkline::get_UnderlineFlag(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = fontDescription().underline;
  return S_OK;
}
HRESULT CDXTInkline::put_UnderlineFlag(int32_t value) {
  gdi::LogFont f = fontDescription();
  f.underline = static_cast<uint8_t>(value & 0xFF);
  setFont(f);
  return S_OK;
}
HRESULT CDXTInkline::get_StrikeOutFlag(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = fontDescription().strikeOut;
  return S_OK;
}
HRESULT CDXTInkline::put_StrikeOutFlag(int32_t value) {
  gdi::LogFont f = fontDescription();
  f.strikeOut = static_cast<uint8_t>(value & 0xFF);
  setFont(f);
  return S_OK;
}

HRESULT CDXTInkline::get_AntiAliaseConv(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = antiAliaseConv_;
  return S_OK;
}
HRESULT CDXTInkline::put_AntiAliaseConv(int32_t value) {
  const bool was = antiAliaseConv_ != 0, now = value != 0;
  antiAliaseConv_ = value;
  if (was == now) return S_OK;
  gdi::LogFont f = fontDescription();
  if (now) {
    f.height = InklineUtils::times3(f.height);
    f.width = InklineUtils::times3(f.width);
    shadowX_ = InklineUtils::times3(shadowX_);
    shadowY_ = InklineUtils::times3(shadowY_);
  } else {
    f.height /= 3;
    f.width /= 3;
    shadowX_ = shadowX_ / 3;
    shadowY_ = shadowY_ / 3;
  }
  setFont(f);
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
  *out = textFade_;
  return S_OK;
}
HRESULT CDXTInkline::put_TextFade(float value) {
  if (!(value >= 0.0f && value <= 1.0f)) return E_INVALIDARG;
  textFade_ = value;
  fadeWeight_ = static_cast<int32_t>(value * 255.0f);
  inverseWeight_ = fadeWeight_ ^ 0xFF;
  return S_OK;
}

// The table's rows call the interface above through these adaptors.
namespace {

using Ink = CDXTInkline;

template <HRESULT (Ink::*Get)(int32_t*) const>
HRESULT getInt(const void* object, PropValue* out) {
  if (!out) return E_POINTER;
  int32_t v = 0;
  const HRESULT hr = (static_cast<const Ink*>(object)->*Get)(&v);
  if (SUCCEEDED(hr)) *out = v;
  return hr;
}
template <HRESULT (Ink::*Put)(int32_t)>
HRESULT putInt(void* object, const PropValue& value) {
  const int32_t* v = std::get_if<int32_t>(&value);
  return v ? (static_cast<Ink*>(object)->*Put)(*v) : E_INVALIDARG;
}
template <HRESULT (Ink::*Get)(float*) const>
HRESULT getFloat(const void* object, PropValue* out) {
  if (!out) return E_POINTER;
  float v = 0;
  const HRESULT hr = (static_cast<const Ink*>(object)->*Get)(&v);
  if (SUCCEEDED(hr)) *out = v;
  return hr;
}
template <HRESULT (Ink::*Put)(float)>
HRESULT putFloat(void* object, const PropValue& value) {
  const float* v = std::get_if<float>(&value);
  return v ? (static_cast<Ink*>(object)->*Put)(*v) : E_INVALIDARG;
}
template <HRESULT (Ink::*Get)(std::u16string*) const>
HRESULT getString(const void* object, PropValue* out) {
  if (!out) return E_POINTER;
  std::u16string v;
  const HRESULT hr = (static_cast<const Ink*>(object)->*Get)(&v);
  if (SUCCEEDED(hr)) *out = std::move(v);
  return hr;
}
template <HRESULT (Ink::*Put)(std::u16string_view)>
HRESULT putString(void* object, const PropValue& value) {
  const std::u16string* v = std::get_if<std::u16string>(&value);
  return v ? (static_cast<Ink*>(object)->*Put)(*v) : E_INVALIDARG;
}

constexpr PropType kInt = PropType::Int;
constexpr const char* kColour = "0 to 0xFFFFFF";
constexpr const char* kByte = "0 to 255";
constexpr const char* kAny = "any integer";

// Persisted rows in the order a property bag is read (not dispatch order),
// then the put-only colour components, which are not persisted.
const PropertyRow kRows[] = {
    {"TextString", 0x2714, PropType::String, "Text String",
     "caption; {...} braces are stripped, \\n and \\r become line breaks", "any text", getString<&Ink::get_TextString>,
     putString<&Ink::put_TextString>},
    {"TextColor", 0x2715, kInt, "Text Color", "text colour 0xRRGGBB", kColour, getInt<&Ink::get_TextColor>,
     putInt<&Ink::put_TextColor>},
    {"HorizAlign", 0x2719, kInt, "Horizontal Alignment", "0 left, 1 centre, 2 right", "0, 1 or 2",
     getInt<&Ink::get_HorizAlign>, putInt<&Ink::put_HorizAlign>},
    {"VertAlign", 0x271a, kInt, "Vertical Alignment", "0 top, 1 centre, 2 bottom", "0, 1 or 2",
     getInt<&Ink::get_VertAlign>, putInt<&Ink::put_VertAlign>},
    {"HorizScroll", 0x271b, kInt, "Horizontal Scroll", "0 none, 1 right to left, -1 left to right", "-1, 0 or 1",
     getInt<&Ink::get_HorizScroll>, putInt<&Ink::put_HorizScroll>},
    {"VertScroll", 0x271c, kInt, "Vertical Scroll", "0 none, 1 upward, -1 downward", "-1, 0 or 1",
     getInt<&Ink::get_VertScroll>, putInt<&Ink::put_VertScroll>},
    {"HorizShadow", 0x271d, kInt, "Horizontal Shadow", "horizontal shadow offset, pixels", kAny,
     getInt<&Ink::get_HorizShadow>, putInt<&Ink::put_HorizShadow>},
    {"VertShadow", 0x271e, kInt, "Vertizal Shadow", "vertical shadow offset, pixels", kAny,
     getInt<&Ink::get_VertShadow>, putInt<&Ink::put_VertShadow>},
    {"ShadowColor", 0x271f, kInt, "Shadow Color", "shadow colour 0xRRGGBB", kColour, getInt<&Ink::get_ShadowColor>,
     putInt<&Ink::put_ShadowColor>},
    {"BkgndColor", 0x2724, kInt, "Background Color", "background colour 0xRRGGBB (mode 2)", kColour,
     getInt<&Ink::get_BkgndColor>, putInt<&Ink::put_BkgndColor>},
    {"BkgndMode", 0x2723, kInt, "Background Mode", "1 the video shows behind the text, 2 solid background colour",
     "1 or 2", getInt<&Ink::get_BkgndMode>, putInt<&Ink::put_BkgndMode>},
    {"FontSetting", 0x2728, PropType::String, "Font Setting",
     "font: height,width,escapement,orientation,weight,italic,underline,strikeout,charset,"
     "outprecision,clipprecision,quality,pitchandfamily,face",
     "any text", getString<&Ink::get_FontSetting>, putString<&Ink::put_FontSetting>},
    {"CharHeight", 0x2729, kInt, "Character Height",
     "font height, pixels: negative = character height, positive = cell height", kAny, getInt<&Ink::get_CharHeight>,
     putInt<&Ink::put_CharHeight>},
    {"FontWeight", 0x272a, kInt, "Font Weight", "font weight, 400 normal, 700 bold", "0 or more",
     getInt<&Ink::get_FontWeight>, putInt<&Ink::put_FontWeight>},
    {"ItalicFlag", 0x272b, kInt, "Italic Flag", "italic when non-zero (low 8 bits kept)", kAny,
     getInt<&Ink::get_ItalicFlag>, putInt<&Ink::put_ItalicFlag>},
    {"UnderlineFlag", 0x272c, kInt, "Underline Flag", "underlined when non-zero (low 8 bits kept)", kAny,
     getInt<&Ink::get_UnderlineFlag>, putInt<&Ink::put_UnderlineFlag>},
    {"StrikeOutFlag", 0x272d, kInt, "StrikeOut Flag", "struck out when non-zero (low 8 bits kept)", kAny,
     getInt<&Ink::get_StrikeOutFlag>, putInt<&Ink::put_StrikeOutFlag>},
    {"AntiAliaseConv", 0x272e, kInt, "Anti Aliase Conv", "non-zero: 3x supersampled anti-aliasing", kAny,
     getInt<&Ink::get_AntiAliaseConv>, putInt<&Ink::put_AntiAliaseConv>},
    {"AntiAliaseScale", 0x272f, kInt, "Anti Aliase Scale", "stored flag, no effect on rendering", kAny,
     getInt<&Ink::get_AntiAliaseScale>, putInt<&Ink::put_AntiAliaseScale>},
    {"TextFade", 0x2730, PropType::Float, "Text Fade", "opacity of the text layer", "0.0 to 1.0",
     getFloat<&Ink::get_TextFade>, putFloat<&Ink::put_TextFade>},
    {"TextColorR", 0x2716, kInt, nullptr, "red of the text colour", kByte, nullptr, putInt<&Ink::put_TextColorR>},
    {"TextColorG", 0x2717, kInt, nullptr, "green of the text colour", kByte, nullptr, putInt<&Ink::put_TextColorG>},
    {"TextColorB", 0x2718, kInt, nullptr, "blue of the text colour", kByte, nullptr, putInt<&Ink::put_TextColorB>},
    {"ShadowColorR", 0x2720, kInt, nullptr, "red of the shadow colour", kByte, nullptr, putInt<&Ink::put_ShadowColorR>},
    {"ShadowColorG", 0x2721, kInt, nullptr, "green of the shadow colour", kByte, nullptr,
     putInt<&Ink::put_ShadowColorG>},
    {"ShadowColorB", 0x2722, kInt, nullptr, "blue of the shadow colour", kByte, nullptr,
     putInt<&Ink::put_ShadowColorB>},
    {"BkgndColorR", 0x2725, kInt, nullptr, "red of the background colour", kByte, nullptr,
     putInt<&Ink::put_BkgndColorR>},
    {"BkgndColorG", 0x2726, kInt, nullptr, "green of the background colour", kByte, nullptr,
     putInt<&Ink::put_BkgndColorG>},
    {"BkgndColorB", 0x2727, kInt, nullptr, "blue of the background colour", kByte, nullptr,
     putInt<&Ink::put_BkgndColorB>},
};

}  // namespace

PropertyTable CDXTInkline::propertyTable() { return PropertyTable(kRows); }

}  // namespace vorna::effects
