// libvornatestcom: a small module with two classes that exercises the COM
// layer end to end (exports, factories, aggregation, table-driven IDispatch,
// the free-threaded marshaler, registration).
#include <cmath>
#include <string>

#include "platform/com/Marshal.h"
#include "platform/com/Module.h"
#include "test_module/TestModuleIds.h"

namespace {

using namespace vorna::com;
using namespace vorna::testmodule;

// An aggregatable counter whose properties are served by table-driven IDispatch and which also
// aggregates the free-threaded marshaler.
class CTestCounter final : public CUnknown, public ITestCounter {
 public:
  explicit CTestCounter(IUnknown* outer) : CUnknown(outer) {}
  ~CTestCounter() override {
    // The object owns the marshaler's inner unknown and releases it when destroyed.
    if (marshaler_) marshaler_->Release();
  }
  VORNA_DELEGATING_IUNKNOWN

  static HRESULT create(IUnknown* outer, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // With nothrow new, a failed allocation becomes E_OUTOFMEMORY instead of an exception.
    auto* obj = new (std::nothrow) CTestCounter(outer);
    if (!obj) return E_OUTOFMEMORY;
    // This temporary reference keeps the object alive while the marshaler is created and queried;
    // the release at the end drops it, leaving the reference handed out by the query, if any.
    obj->NonDelegatingAddRef();
    // The marshaler is aggregated by this object's controlling unknown.
    HRESULT hr = CoCreateFreeThreadedMarshaler(obj->owner(), &obj->marshaler_);
    // The query runs only after the marshaler exists, so a request for IMarshal can be answered.
    if (SUCCEEDED(hr)) hr = obj->NonDelegatingQueryInterface(riid, out);
    obj->NonDelegatingRelease();
    return hr;
  }

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // Both the custom interface and IDispatch resolve to the ITestCounter base, so both requests
    // return the same pointer.
    if (riid == ITestCounter::iid || riid == IDispatch::iid) return getInterface(static_cast<ITestCounter*>(this), out);
    // IMarshal is forwarded to the aggregated marshaler; any other request falls back to CUnknown.
    if (riid == IMarshal::iid && marshaler_) return marshaler_->QueryInterface(riid, out);
    return CUnknown::NonDelegatingQueryInterface(riid, out);
  }

  VORNA_TABLE_DISPATCH(kInterface, this)

 private:
  // The table's getters and setters take the object as void*, and self casts it back.
  static CTestCounter* self(void* o) { return static_cast<CTestCounter*>(o); }
  static HRESULT getCount(void* o, const void*, VARIANT* v) {
    v->vt = VT_I4;
    v->lVal = self(o)->count_;
    return S_OK;
  }
  static HRESULT putCount(void* o, const void*, const VARIANT& v) {
    // Negative counts are refused with E_INVALIDARG, so count_ stays 0 or more.
    if (v.lVal < 0) return E_INVALIDARG;
    self(o)->count_ = v.lVal;
    return S_OK;
  }
  static HRESULT getScale(void* o, const void*, VARIANT* v) {
    v->vt = VT_R4;
    v->fltVal = self(o)->scale_;
    return S_OK;
  }
  static HRESULT putScale(void* o, const void*, const VARIANT& v) {
    // The range check is negated as a whole so that NaN, which fails every comparison, is refused
    // too.
    if (!(v.fltVal >= 0.0f && v.fltVal <= 100.0f)) return E_INVALIDARG;
    self(o)->scale_ = v.fltVal;
    return S_OK;
  }
  static HRESULT getLabel(void* o, const void*, VARIANT* v) {
    // bstrFrom returns null on failure, which is reported as E_OUTOFMEMORY before the variant is
    // touched.
    BSTR s = bstrFrom(self(o)->label_);
    if (!s) return E_OUTOFMEMORY;
    v->vt = VT_BSTR;
    v->bstrVal = s;
    return S_OK;
  }
  static HRESULT putLabel(void* o, const void*, const VARIANT& v) {
    // SysStringLen treats null as length 0, so a null BSTR is refused along with an empty one.
    if (SysStringLen(v.bstrVal) == 0) return E_INVALIDARG;
    self(o)->label_ = bstrView(v.bstrVal);
    return S_OK;
  }
  static HRESULT getEnabled(void* o, const void*, VARIANT* v) {
    v->vt = VT_BOOL;
    v->boolVal = self(o)->enabled_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  static HRESULT putEnabled(void* o, const void*, const VARIANT& v) {
    // Any value other than VARIANT_FALSE counts as enabled.
    self(o)->enabled_ = v.boolVal != VARIANT_FALSE;
    return S_OK;
  }
  static HRESULT getTotal(void* o, const void*, VARIANT* v) {
    v->vt = VT_R8;
    // The product is computed in double; for example, Count 3 and Scale 2.5 give 7.5. Total has no
    // setter, so it is read-only.
    v->dblVal = self(o)->count_ * static_cast<double>(self(o)->scale_);
    return S_OK;
  }

  // Each row gives the name, dispatch id, type, getter and setter (null makes the property
  // read-only), and ends with a note on the accepted values.
  static constexpr DispatchMember kMembers[] = {
      {"Count", 1, VT_I4, getCount, putCount, nullptr, "a whole number, 0 or more"},
      {"Scale", 2, VT_R4, getScale, putScale, nullptr, "0 to 100"},
      {"Label", 3, VT_BSTR, getLabel, putLabel, nullptr, "any text but the empty one"},
      {"Enabled", 4, VT_BOOL, getEnabled, putEnabled, nullptr, nullptr},
      {"Total", 5, VT_R8, getTotal, nullptr, nullptr, "Count times Scale"},
  };
  static constexpr DispatchInterface kInterface{ITestCounter::iid, "ITestCounter", kMembers};

  IUnknown* marshaler_ = nullptr;
  int32_t count_ = 0;
  float scale_ = 1.0f;
  std::u16string label_ = u"counter";
  bool enabled_ = false;
};

class CTestGreeter final : public CUnknown, public ITestGreeter {
 public:
  explicit CTestGreeter(IUnknown* outer) : CUnknown(outer) {}
  VORNA_DELEGATING_IUNKNOWN

  static HRESULT create(IUnknown* outer, REFIID riid, void** out) {
    // The greeter uses the generic createObject helper and has no marshaler.
    return createObject<CTestGreeter>(outer, riid, out);
  }

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == ITestGreeter::iid || riid == IDispatch::iid) return getInterface(static_cast<ITestGreeter*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(riid, out);
  }

  VORNA_TABLE_DISPATCH(kInterface, this)

 private:
  static CTestGreeter* self(void* o) { return static_cast<CTestGreeter*>(o); }
  static HRESULT getName(void* o, const void*, VARIANT* v) {
    v->vt = VT_BSTR;
    v->bstrVal = bstrFrom(self(o)->name_);
    // When bstrFrom gives null, the result is E_OUTOFMEMORY.
    return v->bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT putName(void* o, const void*, const VARIANT& v) {
    self(o)->name_ = bstrView(v.bstrVal);
    return S_OK;
  }
  static HRESULT getGreeting(void* o, const void*, VARIANT* v) {
    std::u16string text;
    // The greeting is repeated times_ times, separated by spaces; for example, 2 and "world" give
    // "Hello, world Hello, world".
    for (int i = 0; i < self(o)->times_; ++i) text += (i ? u" Hello, " : u"Hello, ") + self(o)->name_;
    v->vt = VT_BSTR;
    v->bstrVal = bstrFrom(text);
    return v->bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT getTimes(void* o, const void*, VARIANT* v) {
    v->vt = VT_INT;
    v->intVal = self(o)->times_;
    return S_OK;
  }
  static HRESULT putTimes(void* o, const void*, const VARIANT& v) {
    // Times stays between 1 and 10, so the greeting is never repeated more than ten times.
    if (v.intVal < 1 || v.intVal > 10) return E_INVALIDARG;
    self(o)->times_ = v.intVal;
    return S_OK;
  }

  static constexpr DispatchMember kMembers[] = {
      {"Name", 1, VT_BSTR, getName, putName, nullptr, nullptr},
      {"Greeting", 2, VT_BSTR, getGreeting, nullptr, nullptr, nullptr},
      {"Times", 3, VT_INT, getTimes, putTimes, nullptr, "1 to 10"},
  };
  static constexpr DispatchInterface kInterface{ITestGreeter::iid, "ITestGreeter", kMembers};

  std::u16string name_ = u"world";
  int32_t times_ = 1;
};

constexpr CATID kCategories[] = {kTestCategory};

// The counter uses the "Both" threading model and lists the test category, while the greeter uses
// "Apartment" and lists no category.
const ModuleClass kClasses[] = {
    {kCounterClsid, "TestCounter", kCounterProgId, kCounterViProgId, "Both", CTestCounter::create, true, kCategories,
     nullptr},
    {kGreeterClsid,
     "TestGreeter",
     kGreeterProgId,
     kGreeterViProgId,
     "Apartment",
     CTestGreeter::create,
     false,
     {},
     nullptr},
};

constexpr TypeLibInterface kInterfaces[] = {{ITestCounter::iid, "ITestCounter"}, {ITestGreeter::iid, "ITestGreeter"}};
// Version 1, 0 and locale 0x409 become the version and locale key names when registration writes
// the type library.
const TypeLibInfo kTypeLib{kTestLibid, 1, 0, 0x409, "VORNATESTLib", "Vorna Test 1.0 Type Library", kInterfaces};
const ModuleInfo kModule{kClasses, &kTypeLib, true};

}  // namespace

// Ties kModule, with its classes and type library, to the library's exported entry points.
VORNA_COM_MODULE(kModule)
