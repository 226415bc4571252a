// A stand-in for the effects as the pages see them: an object whose
// IDispatch has the effects' property names and range checks, storing the
// values and logging every put in order. The text overlay's render scale
// (AntiAliaseConv triples the stored height and shadows) is modelled, since
// the text page's Apply order depends on it.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"

namespace vorna::test {

using com::CUnknown;
using com::DispatchInterface;
using com::DispatchMember;

// Range rules that put checks numeric values against, returning E_INVALIDARG on failure: Align
// takes 0 to 2, Scroll -1 to 1, Mode only 1 or 2, Unit 0 to 1, Look 0 to 16, Colour 0 to 0xFFFFFF.
// String puts skip the check.
enum class Check { Any, Colour, Align, Scroll, Mode, NonNegative, Unit, Positive, Look };

// A property row. Its address is the context of its dispatch member, and that is how the static
// get and put learn which property they serve.
struct FakeProp {
  const char* name;
  Check check;
  bool scaled = false;  // stored x3 while AntiAliaseConv is non-zero
  bool byte = false;    // low 8 bits stored
};

// The IID the fake answers to besides IDispatch; it declares no methods of its own.
struct IFakeEffect : IDispatch {
  static constexpr IID iid = com::guid("{6E1C1D20-3A51-4F0B-9D5E-2B7B5C0A1F11}");
};

// itf_ routes each named get and put to the static get and put below, with the matching row as
// context; values live in the public maps by name.
class FakeEffect final : public CUnknown, public IFakeEffect {
 public:
  // The dispatch interface is held by reference and must outlive the object; its rows in turn
  // point into the static property tables.
  FakeEffect(IUnknown* outer, const DispatchInterface* itf) : CUnknown(outer), itf_(*itf) {}
  VORNA_DELEGATING_IUNKNOWN
  VORNA_TABLE_DISPATCH(itf_, this)

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // Only IDispatch and IFakeEffect are answered here; every other IID goes on to CUnknown.
    if (riid == IDispatch::iid || riid == IFakeEffect::iid)
      return com::getInterface(static_cast<IFakeEffect*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(riid, out);
  }

  // Test side: the stored value (no render-scale division) and the value a get reports.
  std::map<std::string, double> stored;
  // Filled only by string puts; FontSetting is kept here on a put but never read back from here.
  std::map<std::string, std::u16string> strings;
  // The name of every put in call order, logged before any check, so rejected puts are listed too.
  std::vector<std::string> puts;

  // Scaled properties report a third of the stored value, truncated, while AntiAliaseConv is
  // non-zero: a stored CharHeight of -33 reports -11. AntiAliaseScale reports only 0 or 1. Because
  // operator[] inserts zero, a name never put reports 0.
  double reported(const std::string& name) {
    const FakeProp* p = prop(name);
    double v = stored[name];
    if (p && p->scaled && stored["AntiAliaseConv"] != 0) v = std::trunc(v / 3);
    if (name == "AntiAliaseScale") v = v != 0 ? 1 : 0;
    return v;
  }

  // Finds the member whose context is this row to learn its VARIANT type, then fills out as a
  // string, a float, or for any other type a 32-bit lVal.
  static HRESULT get(void* object, const void* context, VARIANT* out) {
    auto* self = static_cast<FakeEffect*>(object);
    const auto* row = static_cast<const FakeProp*>(context);
    const DispatchMember* m = nullptr;
    for (const DispatchMember& r : self->itf_.members)
      if (r.context == row) m = &r;
    out->vt = m->type;
    const std::string name = row->name;
    if (m->type == VT_BSTR) {
      if (name == "FontSetting") {
        // Composed from the reported CharHeight and FontWeight, so it is already divided back by
        // the render scale, plus the three stored flags and a fixed tail. Height -11, weight 400
        // and no flags give "-11,0,0,0,400,0,0,0,0,3,2,4,49," and then the face name.
        const std::string s = std::to_string(static_cast<int>(self->reported("CharHeight"))) + ",0,0,0," +
                              std::to_string(static_cast<int>(self->reported("FontWeight"))) + "," +
                              std::to_string(static_cast<int>(self->stored["ItalicFlag"])) + "," +
                              std::to_string(static_cast<int>(self->stored["UnderlineFlag"])) + "," +
                              std::to_string(static_cast<int>(self->stored["StrikeOutFlag"])) +
                              ",0,3,2,4,49,Lucida Console";
        out->bstrVal = com::bstrFromUtf8(s);
      } else {
        out->bstrVal = com::bstrFrom(self->strings[name]);
      }
    } else if (m->type == VT_R4) {
      out->fltVal = static_cast<float>(self->reported(name));
    } else {
      out->lVal = static_cast<int32_t>(self->reported(name));
    }
    return S_OK;
  }

  static HRESULT put(void* object, const void* context, const VARIANT& v) {
    auto* self = static_cast<FakeEffect*>(object);
    const auto* row = static_cast<const FakeProp*>(context);
    const std::string name = row->name;
    self->puts.push_back(name);
    if (v.vt == VT_BSTR) {
      self->strings[name] = std::u16string(com::bstrView(v.bstrVal));
      return S_OK;
    }
    // A VT_R4 value is read from fltVal; every other type is read as lVal.
    double x = v.vt == VT_R4 ? v.fltVal : v.lVal;
    bool ok = true;
    switch (row->check) {
      case Check::Any: break;
      case Check::Colour: ok = x >= 0 && x <= 0xFFFFFF; break;
      case Check::Align: ok = x >= 0 && x <= 2; break;
      case Check::Scroll: ok = x >= -1 && x <= 1; break;
      case Check::Mode: ok = x == 1 || x == 2; break;
      case Check::NonNegative: ok = x >= 0; break;
      case Check::Unit: ok = x >= 0 && x <= 1; break;
      case Check::Positive: ok = x > 0; break;
      case Check::Look: ok = x >= 0 && x <= 16; break;
    }
    if (!ok) return E_INVALIDARG;
    // conv is the setting before this put, so a scaled value put while it is on is stored tripled:
    // CharHeight -11 becomes -33.
    const bool conv = self->stored["AntiAliaseConv"] != 0;
    if (row->scaled && conv) x *= 3;
    if (row->byte) x = static_cast<int32_t>(x) & 0xFF;
    // Only a real change of AntiAliaseConv (any non-zero counts as on) rescales the three stored
    // scaled values. Turning it on triples them and turning it off divides by 3 toward zero, so
    // HorizShadow 2 goes to 6 and back to 2.
    if (name == "AntiAliaseConv" && conv != (x != 0)) {
      for (const char* s : {"CharHeight", "HorizShadow", "VertShadow"})
        self->stored[s] = x != 0 ? self->stored[s] * 3 : std::trunc(self->stored[s] / 3);
    }
    // Stored after the rescale, so the next put's conv sees the new setting.
    self->stored[name] = x;
    return S_OK;
  }

 private:
  // Looks a row up by name through the dispatch members; a name outside the table gives null,
  // which reported treats as unscaled.
  const FakeProp* prop(const std::string& name) const {
    for (const DispatchMember& m : itf_.members)
      if (name == m.name) return static_cast<const FakeProp*>(m.context);
    return nullptr;
  }

  const DispatchInterface& itf_;
};

// The text overlay's rows. fakeRows pairs this table with kTextTypes by index, so an insertion
// here needs one at the same place there.
inline constexpr FakeProp kTextProps[] = {
    {"TextString", Check::Any},
    {"TextColor", Check::Colour},
    {"HorizAlign", Check::Align},
    {"VertAlign", Check::Align},
    {"HorizScroll", Check::Scroll},
    {"VertScroll", Check::Scroll},
    {"HorizShadow", Check::Any, true},
    {"VertShadow", Check::Any, true},
    {"ShadowColor", Check::Colour},
    {"BkgndMode", Check::Mode},
    {"BkgndColor", Check::Colour},
    {"FontSetting", Check::Any},
    {"CharHeight", Check::Any, true},
    {"FontWeight", Check::NonNegative},
    {"ItalicFlag", Check::Any, false, true},
    {"UnderlineFlag", Check::Any, false, true},
    {"StrikeOutFlag", Check::Any, false, true},
    {"AntiAliaseConv", Check::Any},
    {"AntiAliaseScale", Check::Any},
    {"TextFade", Check::Unit},
    {"Duration", Check::Positive},
};
// The VARIANT type of each kTextProps row, in the same order.
inline constexpr VARTYPE kTextTypes[] = {VT_BSTR, VT_I4, VT_INT, VT_INT, VT_INT,  VT_INT, VT_INT,
                                         VT_INT,  VT_I4, VT_INT, VT_I4,  VT_BSTR, VT_INT, VT_INT,
                                         VT_I4,   VT_I4, VT_I4,  VT_I4,  VT_I4,   VT_R4,  VT_R4};

// The image overlay's rows, paired by index with kImageTypes.
inline constexpr FakeProp kImageProps[] = {
    {"ImagePath", Check::Any},      {"HorizAlign", Check::Align},  {"VertAlign", Check::Align},
    {"HorizScroll", Check::Scroll}, {"VertScroll", Check::Scroll}, {"ImageWidth", Check::Any},
    {"ImageHeight", Check::Any},    {"BkgndMode", Check::Mode},    {"BkgndColor", Check::Colour},
    {"ImageFade", Check::Unit},     {"Duration", Check::Positive},
};
inline constexpr VARTYPE kImageTypes[] = {VT_BSTR, VT_INT, VT_INT, VT_INT, VT_INT, VT_INT,
                                          VT_INT,  VT_INT, VT_I4,  VT_R4,  VT_R4};

// The film effect's rows, paired by index with kFilmTypes.
inline constexpr FakeProp kFilmProps[] = {
    {"EffectType", Check::Look},        {"FlashWidth", Check::NonNegative}, {"FlashHeight", Check::NonNegative},
    {"FlashXPos", Check::NonNegative},  {"FlashYPos", Check::NonNegative},  {"FlashColor", Check::NonNegative},
    {"Brightness", Check::NonNegative}, {"Duration", Check::Positive},
};
inline constexpr VARTYPE kFilmTypes[] = {VT_INT, VT_R4, VT_R4, VT_R4, VT_R4, VT_I4, VT_R4, VT_R4};

// Makes one dispatch member per row with props[i] and types[i]; the shared N rejects tables of
// unequal length at compile time. DISPIDs run consecutively from 0x2714 in table order, and each
// context points into props, which must outlive the rows.
template <size_t N>
std::vector<DispatchMember> fakeRows(const FakeProp (&props)[N], const VARTYPE (&types)[N]) {
  std::vector<DispatchMember> rows;
  for (size_t i = 0; i < N; ++i)
    rows.push_back(DispatchMember{props[i].name, static_cast<DISPID>(0x2714 + i), types[i], FakeEffect::get,
                                  FakeEffect::put, &props[i], nullptr});
  return rows;
}

}  // namespace vorna::test
