/*
 * Bridges a FrameEffect core to the dispatch-based effect interface. EffectType builds, once per
 * effect class, the member list the dispatch layer uses: the four IDXEffect members first, then
 * each property row sorted by dispatch id. Each member is served by a free function that takes the
 * object as void* and the row as context. EffectType also builds the property map that bag loading
 * and property pages read. EffectObject answers interface queries, loads from a bag through its
 * own dispatch get and put, keeps per-interface safety flags and forwards rendering to the core,
 * while toVariant and fromVariant convert values and check their declared types.
 */
#include "effects/common/EffectFrame.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/Bstr.h"
#include "platform/com/Marshal.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Utf.h"

namespace vorna::effects {

namespace {

// Every member function below receives the EffectObject as void* and casts it back here.
EffectObject* self(void* object) { return static_cast<EffectObject*>(object); }

// The four IDXEffect members.
HRESULT getCapabilities(void* o, const void*, VARIANT* v) {
  // vt is set before the getter runs, so the VARIANT carries its type even when the getter fails.
  v->vt = VT_I4;
  return self(o)->get_Capabilities(&v->lVal);
}
HRESULT getProgress(void* o, const void*, VARIANT* v) {
  v->vt = VT_R4;
  return self(o)->get_Progress(&v->fltVal);
}
HRESULT putProgress(void* o, const void*, const VARIANT& v) { return self(o)->put_Progress(v.fltVal); }
HRESULT getStepResolution(void* o, const void*, VARIANT* v) {
  v->vt = VT_R4;
  return self(o)->get_StepResolution(&v->fltVal);
}
HRESULT getDuration(void* o, const void*, VARIANT* v) {
  v->vt = VT_R4;
  return self(o)->get_Duration(&v->fltVal);
}
HRESULT putDuration(void* o, const void*, const VARIANT& v) { return self(o)->put_Duration(v.fltVal); }

// One effect property: the row is the member's context.
HRESULT getRow(void* o, const void* context, VARIANT* v) {
  // The context is the PropertyRow pointer that the EffectType constructor stored in the member
  // entry.
  const auto* row = static_cast<const PropertyRow*>(context);
  EffectObject* obj = self(o);
  PropValue value;
  const HRESULT hr = obj->core().getProperty(*row, &value);
  if (FAILED(hr)) return hr;
  // The VARIANT type comes from typeOf, so an Int row named in intTypedRows comes back as VT_INT
  // and any other Int row as VT_I4.
  return toVariant(value, obj->type().typeOf(*row), v);
}
HRESULT putRow(void* o, const void* context, const VARIANT& v) {
  const auto* row = static_cast<const PropertyRow*>(context);
  PropValue value;
  // The VARIANT is checked against the row's type before the core sees anything; a mismatch
  // returns without a put.
  const HRESULT hr = fromVariant(v, row->type, &value);
  if (FAILED(hr)) return hr;
  return self(o)->core().putProperty(*row, value);
}

}  // namespace

// VariantInit runs first, so out is empty on every mismatch return. The held alternative picks the
// branch: int32 accepts VT_I4 or VT_INT, float accepts only VT_R4, and a string accepts only
// VT_BSTR; for example, a float asked for as VT_I4 gives DISP_E_TYPEMISMATCH.
HRESULT toVariant(const PropValue& value, VARTYPE vt, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  if (const auto* i = std::get_if<int32_t>(&value)) {
    if (vt != VT_I4 && vt != VT_INT) return DISP_E_TYPEMISMATCH;
    out->vt = vt;
    out->lVal = *i;
  } else if (const auto* f = std::get_if<float>(&value)) {
    if (vt != VT_R4) return DISP_E_TYPEMISMATCH;
    out->vt = VT_R4;
    out->fltVal = *f;
  } else {
    if (vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    // The BSTR is newly allocated and owned by out; null means the allocation failed.
    BSTR s = com::bstrFrom(std::get<std::u16string>(value));
    if (!s) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = s;
  }
  return S_OK;
}

// The declared type decides, not the VARIANT: a VT_R4 value for an Int row is refused rather than
// converted.
HRESULT fromVariant(const VARIANT& value, PropType type, PropValue* out) {
  if (!out) return E_POINTER;
  switch (type) {
    case PropType::Int:
      if (value.vt != VT_I4 && value.vt != VT_INT) return DISP_E_TYPEMISMATCH;
      *out = value.lVal;
      return S_OK;
    case PropType::Float:
      if (value.vt != VT_R4) return DISP_E_TYPEMISMATCH;
      *out = value.fltVal;
      return S_OK;
    case PropType::String:
      if (value.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
      *out = std::u16string(com::bstrView(value.bstrVal));
      return S_OK;
  }
  // Reached only for a PropType value outside the three cases.
  return DISP_E_TYPEMISMATCH;
}

EffectType::EffectType(const EffectClass& cls) : cls_(cls) {
  // The IDXEffect members come first with fixed dispatch ids; their getters and setters are the
  // functions above and take no context.
  members_ = {
      {"Capabilities", DISPID_DXE_CAPABILITIES, VT_I4, getCapabilities, nullptr, nullptr,
       "always 0: neither periodic nor morphing"},
      {"Progress", DISPID_DXE_PROGRESS, VT_R4, getProgress, putProgress, nullptr, "0.0 to 1.0"},
      {"StepResolution", DISPID_DXE_STEPRESOLUTION, VT_R4, getStepResolution, nullptr, nullptr, "always 0.0"},
      {"Duration", DISPID_DXE_DURATION, VT_R4, getDuration, putDuration, nullptr, "more than 0.0"},
  };
  const PropertyTable table = cls.table();
  // The rows in dispatch-id order; the table itself is in property-map order.
  std::vector<const PropertyRow*> rows;
  for (const auto& row : table) rows.push_back(&row);
  // stable_sort keeps property-map order among rows that share a dispatch id.
  std::stable_sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->dispid < b->dispid; });
  for (const PropertyRow* row : rows) {
    // A row that is not readable gets a null getter, and a row that is not writable gets a null
    // setter, so that direction is absent from the interface.
    members_.push_back({row->name, row->dispid, typeOf(*row), row->readable ? getRow : nullptr,
                        row->writable ? putRow : nullptr, row, row->help.c_str(), row->bagName,
                        row->accepts.empty() ? nullptr : row->accepts.c_str(), row->accepted.hex()});
  }
  dispatch_ = com::DispatchInterface{cls.iid, cls.interfaceName, members_};
  // The map keeps table order and holds only rows with a bag name; each entry points at the
  // class's property page.
  for (const auto& row : table) {
    if (!row.bagName) continue;
    auto name = com::utf8ToUtf16(row.bagName);
    // A bag name that fails UTF-8 conversion is kept with an empty name, which Load then skips.
    map_.push_back({name ? *name : std::u16string(), row.dispid, cls.pageClsid});
  }
  // The page's own entry has an empty name and DISPID_UNKNOWN, so Load passes over it while
  // GetPages still sees the page.
  if (cls.pageEntryInMap) map_.push_back({std::u16string(), DISPID_UNKNOWN, cls.pageClsid});
}

// An Int row becomes VT_INT only when its name, compared with strcmp, appears in the class's
// intTypedRows; otherwise it is VT_I4.
VARTYPE EffectType::typeOf(const PropertyRow& row) const {
  switch (row.type) {
    case PropType::Int:
      for (const char* name : cls_.intTypedRows) {
        if (std::strcmp(name, row.name) == 0) return VT_INT;
      }
      return VT_I4;
    case PropType::Float: return VT_R4;
    case PropType::String: return VT_BSTR;
  }
  // Reached only for a row type outside the three cases.
  return VT_EMPTY;
}

EffectObject::EffectObject(IUnknown* outer, const EffectType& type, std::unique_ptr<FrameEffect> core)
    : TransformBase(outer, type.cls().clsid), type_(type), core_(std::move(core)) {}

// The free-threaded marshaler made in createEffectObject is held by one reference, which is
// dropped here.
EffectObject::~EffectObject() {
  if (marshaler_) marshaler_->Release();
}

HRESULT EffectObject::NonDelegatingQueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  using com::getInterface;
  // The class's own interface, IDXEffect and IDispatch all return the same IDXEffect pointer.
  if (riid == type_.cls().iid || riid == IDXEffect::iid || riid == IDispatch::iid) {
    return getInterface(static_cast<IDXEffect*>(this), out);
  }
  if (riid == IPersistPropertyBag::iid) return getInterface(static_cast<IPersistPropertyBag*>(this), out);
  if (riid == IPersistStorage::iid) return getInterface(static_cast<IPersistStorage*>(this), out);
  // Both persistence interfaces derive from IPersist, so one base must be picked to give an
  // unambiguous pointer.
  if (riid == IPersist::iid) return getInterface(static_cast<IPersistPropertyBag*>(this), out);
  if (riid == ISpecifyPropertyPages::iid) return getInterface(static_cast<ISpecifyPropertyPages*>(this), out);
  if (riid == IObjectSafety::iid) return getInterface(static_cast<IObjectSafety*>(this), out);
  // IMarshal goes to the free-threaded marshaler once it exists; until createEffectObject sets it,
  // the query falls through to the base class.
  if (riid == IMarshal::iid && marshaler_) return marshaler_->QueryInterface(riid, out);
  return TransformBase::NonDelegatingQueryInterface(riid, out);
}

HRESULT EffectObject::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = type_.cls().clsid;
  return S_OK;
}

// For each entry of the map in its order: read the current value (a failing
// get stops with E_FAIL); ask the bag for the entry converted to the current
// value's type (no value, or none that converts: skipped); put it (a refused
// put stops with E_FAIL, earlier entries keep their values). The page's own
// entry has no value and is passed over.
HRESULT EffectObject::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  // Going through the object's own IDispatch gives bag values the same VARIANT checks that other
  // dispatch callers get.
  IDispatch* dispatch = static_cast<IDXEffect*>(this);
  for (const EffectMapEntry& entry : type_.propertyMap()) {
    if (entry.bagName.empty()) continue;
    com::Variant current;
    if (FAILED(com::dispatchGet(dispatch, entry.dispid, current.get()))) return E_FAIL;
    com::Variant fromBag = current;
    if (FAILED(bag->Read(entry.bagName.c_str(), fromBag.get(), log))) continue;
    const HRESULT hr = com::dispatchPut(dispatch, entry.dispid, *fromBag);
    if (FAILED(hr)) {
      if (log) {
        EXCEPINFO info{};
        info.scode = hr;
        log->AddError(entry.bagName.c_str(), &info);
      }
      return E_FAIL;
    }
  }
  return S_OK;
}

HRESULT EffectObject::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  // The output is cleared first, so callers see an empty list on every early return.
  pages->cElems = 0;
  pages->pElems = nullptr;
  std::vector<CLSID> found;
  // Pages are collected in first-seen order without duplicates; for example, several rows on one
  // page plus the page's own entry give one CLSID.
  for (const auto& entry : type_.propertyMap()) {
    if (std::find(found.begin(), found.end(), entry.page) == found.end()) found.push_back(entry.page);
  }
  if (found.empty()) return S_OK;
  // The array comes from CoTaskMemAlloc because the caller frees it with CoTaskMemFree.
  auto* block = static_cast<GUID*>(CoTaskMemAlloc(found.size() * sizeof(GUID)));
  if (!block) return E_OUTOFMEMORY;
  std::copy(found.begin(), found.end(), block);
  pages->cElems = static_cast<ULONG>(found.size());
  pages->pElems = block;
  return S_OK;
}

// Maps the four interfaces that carry safety settings to slots 0 to 3 of safety_; any other
// interface gives -1.
int EffectObject::safetyIndex(REFIID riid) const {
  if (riid == IDispatch::iid) return 0;
  if (riid == IPersistPropertyBag::iid) return 1;
  if (riid == IPersistStorage::iid) return 2;
  if (riid == IID_IPersistStream) return 3;
  return -1;
}

HRESULT EffectObject::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  const int i = safetyIndex(riid);
  if (i < 0) return E_NOINTERFACE;
  *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  *enabled = safety_[i].load();
  return S_OK;
}

HRESULT EffectObject::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
  const int i = safetyIndex(riid);
  if (i < 0) return E_NOINTERFACE;
  // Only the untrusted-caller bit survives, and only when it is set in both mask and enabled. The
  // store overwrites the slot, so bits outside mask are cleared as well; a request for other bits
  // still returns S_OK.
  safety_[i].store(mask & enabled & INTERFACESAFE_FOR_UNTRUSTED_CALLER);
  return S_OK;
}

HRESULT EffectObject::work(float progress, const dxt::ConstSurface& input, const dxt::Surface& output,
                           dxt::ContinueFlag& flag, std::string* reason) {
  // Progress is set before rendering, so the frame uses this call's value; a failed set skips the
  // render. On failure the core's last error text is copied into reason, which must not be null.
  HRESULT hr = core_->setProgress(progress);
  if (SUCCEEDED(hr)) hr = core_->render(input, output, flag);
  if (FAILED(hr)) *reason = core_->lastError();
  return hr;
}

HRESULT createEffectObject(const EffectType& type, IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Aggregation is allowed only when IUnknown is requested.
  if (outer && !(riid == IUnknown::iid)) return CLASS_E_NOAGGREGATION;
  std::unique_ptr<FrameEffect> core;
  // Only bad_alloc is turned into E_OUTOFMEMORY; any other exception leaves the function.
  try {
    core = type.cls().create();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!core) return E_OUTOFMEMORY;
  auto* obj = new (std::nothrow) EffectObject(outer, type, std::move(core));
  if (!obj) return E_OUTOFMEMORY;
  // A temporary reference keeps the object alive through marshaler creation and the query; the
  // release below frees the object if the query added no reference.
  obj->NonDelegatingAddRef();
  // If this fails, the query is skipped and the release below destroys the object.
  HRESULT hr = CoCreateFreeThreadedMarshaler(obj->owner(), obj->marshalerSlot());
  if (SUCCEEDED(hr)) hr = obj->NonDelegatingQueryInterface(riid, out);
  obj->NonDelegatingRelease();
  return hr;
}

}  // namespace vorna::effects
