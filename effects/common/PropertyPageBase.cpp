/*
 * Holds the page plumbing every effect page shares, plus the page helpers that convert between
 * control text and property values. The host gives a site and the objects to edit. Activate builds
 * the dialog and has the derived page fill it from the first object. User edits reach onCommand
 * and mark the page dirty, and Apply writes the controls to every object through the derived
 * apply. The filling_ flag keeps fill's own control changes from counting as edits.
 */
#include "effects/common/PropertyPageBase.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/com/TaskMemory.h"
#include "platform/com/Utf.h"
#include "platform/com/Variant.h"

namespace vorna::effects {

namespace {

// Copies the text into CoTaskMemAlloc memory with a terminating zero, which the receiver frees
// with CoTaskMemFree; gives null when allocation fails.
LPOLESTR taskString(std::u16string_view s) {
  auto* p = static_cast<OLECHAR*>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(OLECHAR));
  p[s.size()] = 0;
  return p;
}

}  // namespace

PropertyPageBase::PropertyPageBase(IUnknown* outer, const PageResources& resources)
    : CUnknown(outer), resources_(resources) {}

PropertyPageBase::~PropertyPageBase() = default;

HRESULT PropertyPageBase::NonDelegatingQueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IPropertyPage::iid) return com::getInterface(static_cast<IPropertyPage*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(riid, out);
}

// A null site releases the held one; a second site while one is held is refused with E_UNEXPECTED.
// The AddRef gives the page its own reference to the site.
HRESULT PropertyPageBase::SetPageSite(IPropertyPageSite* site) {
  if (!site) {
    site_.reset();
    return S_OK;
  }
  if (site_) return E_UNEXPECTED;
  site->AddRef();
  site_ = com::ComPtr<IPropertyPageSite>(site);
  return S_OK;
}

// Replaces the whole set, skipping null entries, so fewer than count objects may be held. Building
// the new list first means the old objects are released only after the new ones are referenced.
HRESULT PropertyPageBase::SetObjects(ULONG count, IUnknown** objects) {
  if (!objects) return E_POINTER;
  std::vector<com::ComPtr<IUnknown>> next;
  next.reserve(count);
  for (ULONG i = 0; i < count; ++i) {
    if (!objects[i]) continue;
    objects[i]->AddRef();
    next.emplace_back(objects[i]);
  }
  objects_ = std::move(next);
  return S_OK;
}

// Any earlier dialog is destroyed before the new one is made. Only the first object fills the
// controls, and only when it exposes IDispatch; otherwise the controls keep the template's
// contents.
HRESULT PropertyPageBase::Activate(ui::HWND parent, const ui::RECT* rect, BOOL) {
  if (!rect) return E_POINTER;
  dialog_.reset();
  dialog_ =
      std::make_unique<ui::Dialog>(parent, resources_.dialog, [this](int id, uint16_t code) { onCommand(id, code); });
  dialog_->move(*rect);
  if (!objects_.empty()) {
    com::ComPtr<IDispatch> first = objects_.front().as<IDispatch>();
    if (first) {
      // Fill's text changes raise the same notifications as user edits; filling_ makes onCommand
      // ignore them, so a freshly filled page is not dirty.
      filling_ = true;
      fill(*dialog_, first.get());
      filling_ = false;
    }
  }
  return S_OK;
}

HRESULT PropertyPageBase::Deactivate() {
  dialog_.reset();
  return S_OK;
}

HRESULT PropertyPageBase::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  const ui::DialogTemplate& t = resources_.dialog;
  info->cb = sizeof(PROPPAGEINFO);
  info->pszTitle = taskString(ui::loadString(resources_.strings, resources_.titleId));
  info->pszDocString = taskString(ui::loadString(resources_.strings, resources_.docStringId));
  info->pszHelpFile = taskString(ui::loadString(resources_.strings, resources_.helpFileId));
  info->size = ui::dialogUnitsToPixels(ui::SIZE{t.cx, t.cy}, ui::templateCharSize(t));
  info->dwHelpContext = 0;
  // On any allocation failure all three strings are freed (CoTaskMemFree ignores null) and nulled,
  // so the caller never owns part of the result.
  if (!info->pszTitle || !info->pszDocString || !info->pszHelpFile) {
    CoTaskMemFree(info->pszTitle);
    CoTaskMemFree(info->pszDocString);
    CoTaskMemFree(info->pszHelpFile);
    info->pszTitle = info->pszDocString = info->pszHelpFile = nullptr;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT PropertyPageBase::Show(UINT cmdShow) {
  if (!dialog_) return E_UNEXPECTED;
  dialog_->show(cmdShow != SW_HIDE);
  return S_OK;
}

HRESULT PropertyPageBase::Move(const ui::RECT* rect) {
  if (!rect) return E_POINTER;
  if (!dialog_) return E_UNEXPECTED;
  dialog_->move(*rect);
  return S_OK;
}

HRESULT PropertyPageBase::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

// With no active dialog nothing is written, yet the dirty flag is still cleared.
HRESULT PropertyPageBase::Apply() {
  if (dialog_) {
    for (const auto& o : objects_) {
      com::ComPtr<IDispatch> object = o.as<IDispatch>();
      if (object) apply(*dialog_, object.get());
    }
  }
  dirty_ = false;
  return S_OK;
}

// The help file is a blank string in every page's table: there is no help
// to open.
HRESULT PropertyPageBase::Help(LPCOLESTR) { return S_OK; }

HRESULT PropertyPageBase::TranslateAccelerator(ui::MSG* msg) {
  if (!msg || !dialog_) return S_FALSE;
  return dialog_->isDialogMessage(*msg) ? S_OK : S_FALSE;
}

void PropertyPageBase::onCommand(int id, uint16_t code) {
  if (!filling_ && marksDirty(id, code)) setDirty();
}

// The site hears only the change from clean to dirty; later edits stay silent until Apply clears
// the flag.
void PropertyPageBase::setDirty() {
  if (dirty_) return;
  dirty_ = true;
  if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
}

namespace page {

std::string formatFloat(double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// The 64-bit accumulator stops at magnitudes past 2^31, which still admits 2147483648, so
// "-2147483648" gives INT32_MIN while the positive form fails the INT32_MAX check. " 42" gives 42;
// "42 " and "-" give 0.
int32_t readInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size()) return 0;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
    if (v > int64_t{1} << 31) return 0;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

double readFloat(std::string_view text) {
  // Made once, so the decimal point is '.' whatever the process locale. No end pointer is asked
  // for, so trailing text is ignored: "1.5abc" gives 1.5.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string cut(text.substr(0, kNumberBuffer - 1));
  return strtod_l(cut.c_str(), nullptr, c);
}

int32_t readComponent(std::string_view text) {
  const int32_t v = readInt(text);
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

namespace {

// False for a null object, a failed get by name, or a value that will not change to vt; the
// getters turn that into nullopt.
bool getAs(IDispatch* object, std::string_view name, VARTYPE vt, com::Variant& v) {
  return object && SUCCEEDED(com::dispatchGet(object, name, v.get())) && SUCCEEDED(v.changeType(vt));
}

}  // namespace

std::optional<int32_t> getInt(IDispatch* object, std::string_view name) {
  com::Variant v;
  if (!getAs(object, name, VT_I4, v)) return std::nullopt;
  return v->lVal;
}

std::optional<double> getFloat(IDispatch* object, std::string_view name) {
  com::Variant v;
  if (!getAs(object, name, VT_R8, v)) return std::nullopt;
  return v->dblVal;
}

std::optional<std::u16string> getString(IDispatch* object, std::string_view name) {
  com::Variant v;
  if (!getAs(object, name, VT_BSTR, v)) return std::nullopt;
  return std::u16string(com::bstrView(v->bstrVal));
}

HRESULT putInt(IDispatch* object, std::string_view name, int32_t value) {
  return com::dispatchPut(object, name, *com::Variant::i4(value));
}

// The value goes as a double; the object's own conversion refuses one
// outside its type's range rather than storing an infinity.
HRESULT putFloat(IDispatch* object, std::string_view name, double value) {
  return com::dispatchPut(object, name, *com::Variant::r8(value));
}

HRESULT putString(IDispatch* object, std::string_view name, std::u16string_view value) {
  return com::dispatchPut(object, name, *com::Variant::str(value));
}

std::string toEdit(std::u16string_view text) {
  if (auto s = com::toNarrow(text)) return *s;
  // Convert character by character, leaving out what does not convert.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A high surrogate is taken with the unit after it, so a pair is kept or dropped whole; i += n
    // - 1 plus the loop's own step passes both units.
    const size_t n = (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size()) ? 2 : 1;
    if (auto s = com::toNarrow(text.substr(i, n))) out += *s;
    i += n - 1;
  }
  return out;
}

std::u16string fromEdit(std::string_view text) {
  if (auto s = com::toWide(text)) return *s;
  // Drop the bytes that start no valid character (at most four at a time).
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    bool done = false;
    // The shortest run that converts wins; when no run of one to four bytes converts, the first
    // byte is dropped.
    for (size_t n = 1; n <= 4 && i + n <= text.size(); ++n) {
      if (auto s = com::toWide(text.substr(i, n))) {
        out += *s;
        i += n;
        done = true;
        break;
      }
    }
    if (!done) ++i;
  }
  return out;
}

void fillAlignment(ui::Dialog& d, int firstId, std::optional<int32_t> value) {
  if (value && *value >= 0 && *value <= 2) d.checkRadio(firstId + *value);
}

void fillScroll(ui::Dialog& d, int firstId, std::optional<int32_t> value) {
  // Values -1, 0 and 1 check firstId + 2, firstId + 1 and firstId; other values, or none, leave
  // the buttons alone.
  if (value && *value >= -1 && *value <= 1) d.checkRadio(firstId + 1 - *value);
}

std::optional<int32_t> checkedAlignment(const ui::Dialog& d, int firstId) {
  for (int i = 0; i < 3; ++i)
    if (d.checked(firstId + i)) return i;
  return std::nullopt;
}

std::optional<int32_t> checkedScroll(const ui::Dialog& d, int firstId) {
  if (d.checked(firstId + 2)) return -1;
  if (d.checked(firstId + 1)) return 0;
  if (d.checked(firstId)) return 1;
  return std::nullopt;
}

// The top byte is ignored: 0x00FF8000 puts "255", "128" and "0" into redId, redId + 1 and redId +
// 2.
void fillColour(ui::Dialog& d, int redId, std::optional<int32_t> colour) {
  if (!colour) return;
  const uint32_t c = static_cast<uint32_t>(*colour);
  d.setText(redId, std::to_string((c >> 16) & 0xFF));
  d.setText(redId + 1, std::to_string((c >> 8) & 0xFF));
  d.setText(redId + 2, std::to_string(c & 0xFF));
}

// "255", "128" and "0" give 0xFF8000; clamping keeps the result within 0xFFFFFF.
int32_t readColour(const ui::Dialog& d, int redId) {
  return readComponent(d.text(redId)) * 65536 + readComponent(d.text(redId + 1)) * 256 +
         readComponent(d.text(redId + 2));
}

void fillInt(ui::Dialog& d, int id, std::optional<int32_t> value) {
  if (value) d.setText(id, std::to_string(*value));
}

void fillFloat(ui::Dialog& d, int id, std::optional<double> value) {
  if (value) d.setText(id, formatFloat(*value));
}

}  // namespace page

}  // namespace vorna::effects
