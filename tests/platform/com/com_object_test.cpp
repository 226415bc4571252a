// Objects in-process: aggregation, the free-threaded marshaler, IDispatch
// from a table, property-bag loading over a property map.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Marshal.h"
#include "platform/com/ModuleLock.h"
#include "platform/com/PropertyBag.h"

namespace {

using namespace vorna::com;

// An IDispatch with its own interface id. It adds no methods, so the Knob's table alone defines
// its members.
struct IKnob : IDispatch {
  static constexpr IID iid = guid("{0B1C2D3E-0000-4000-8000-000000000001}");
};

// An object with a dispatch table: Level (I4, 0..10), Gain (R4, > 0), Name
// (BSTR), Ready (BOOL, get only). It aggregates the free-threaded marshaler.
class Knob final : public CUnknown, public IKnob {
 public:
  // The free-threaded marshaler is aggregated with owner() as its controlling unknown. Its
  // interfaces therefore report the Knob's identity, or the outer's identity when the Knob is
  // itself aggregated.
  explicit Knob(IUnknown* outer) : CUnknown(outer) { CoCreateFreeThreadedMarshaler(owner(), &marshaler_); }
  // Releases the marshaler reference taken in the constructor.
  ~Knob() override { marshaler_->Release(); }
  VORNA_DELEGATING_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // A null out pointer is refused before any interface is matched.
    if (!out) return E_POINTER;
    if (iid == IKnob::iid || iid == IDispatch::iid) return getInterface(static_cast<IKnob*>(this), out);
    // IMarshal is answered by the aggregated marshaler's own inner IUnknown.
    if (iid == IMarshal::iid) return marshaler_->QueryInterface(iid, out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // IDispatch calls are answered from kInterface; each accessor receives this as its void* and
  // casts it back through self.
  VORNA_TABLE_DISPATCH(kInterface, this)

  int32_t level = 3;
  float gain = 1.0f;
  std::u16string name = u"knob";

 private:
  // Every accessor's void* is the Knob passed to the dispatch table.
  static Knob* self(void* o) { return static_cast<Knob*>(o); }
  static HRESULT getLevel(void* o, const void*, VARIANT* v) {
    v->vt = VT_I4;
    v->lVal = self(o)->level;
    return S_OK;
  }
  // Reads lVal directly because the argument already holds a VT_I4 value, converted before the put
  // is called, so the text "7" arrives as 7. Values outside 0..10 inclusive are refused and leave
  // level unchanged.
  static HRESULT putLevel(void* o, const void*, const VARIANT& v) {
    if (v.lVal < 0 || v.lVal > 10) return E_INVALIDARG;
    self(o)->level = v.lVal;
    return S_OK;
  }
  static HRESULT getGain(void* o, const void*, VARIANT* v) {
    v->vt = VT_R4;
    v->fltVal = self(o)->gain;
    return S_OK;
  }
  static HRESULT putGain(void* o, const void*, const VARIANT& v) {
    // Written as !(v > 0) so that NaN, for which every comparison is false, is refused along with
    // zero and negative values.
    if (!(v.fltVal > 0)) return E_INVALIDARG;
    self(o)->gain = v.fltVal;
    return S_OK;
  }
  static HRESULT getName(void* o, const void*, VARIANT* v) {
    v->vt = VT_BSTR;
    // The name is copied into a new BSTR for the caller's VARIANT.
    v->bstrVal = bstrFrom(self(o)->name);
    return S_OK;
  }
  static HRESULT putName(void* o, const void*, const VARIANT& v) {
    self(o)->name = bstrView(v.bstrVal);
    return S_OK;
  }
  // Ready has no putter, so puts to it are refused as member not found.
  static HRESULT getReady(void*, const void*, VARIANT* v) {
    v->vt = VT_BOOL;
    v->boolVal = VARIANT_TRUE;
    return S_OK;
  }
  // Row order is the member index order used by type info, so Ready is member 3 of 4. The ids are
  // what GetIDsOfNames returns and what property maps name.
  static constexpr DispatchMember kMembers[] = {
      {"Level", 0x2714, VT_I4, getLevel, putLevel, nullptr, "0 to 10"},
      {"Gain", 0x2715, VT_R4, getGain, putGain, nullptr, nullptr},
      {"Name", 0x2716, VT_BSTR, getName, putName, nullptr, nullptr},
      {"Ready", 0x2717, VT_BOOL, getReady, nullptr, nullptr, nullptr},
  };
  // Ties the interface id and name reported by the type info to the member rows.
  static constexpr DispatchInterface kInterface{IKnob::iid, "IKnob", kMembers};

  // The marshaler's inner IUnknown, created in the constructor.
  IUnknown* marshaler_ = nullptr;
};

// An outer object that aggregates a Knob and hands out its IKnob.
class Outer final : public CUnknown {
 public:
  // Outer is its own controlling unknown, and init must run before any query is forwarded to
  // inner_.
  Outer() : CUnknown(nullptr) {}
  ~Outer() override {
    if (inner_) inner_->Release();
  }
  // Creates the Knob aggregated under this object, asking for IUnknown as aggregation requires.
  HRESULT init() { return createObject<Knob>(owner(), IUnknown::iid, reinterpret_cast<void**>(&inner_)); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // Only these three interfaces are forwarded to the inner Knob; everything else, IUnknown
    // included, is answered by the Outer.
    if (out && (iid == IKnob::iid || iid == IDispatch::iid || iid == IMarshal::iid)) {
      return inner_->QueryInterface(iid, out);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  IUnknown* inner_ = nullptr;
};

// A standalone Knob with no outer, held through IDispatch.
ComPtr<IDispatch> newKnob() {
  ComPtr<IDispatch> knob;
  EXPECT_EQ(createObject<Knob>(nullptr, IDispatch::iid, knob.outVoid()), S_OK);
  return knob;
}

// Returns the object's identity, the IUnknown whose pointer equality the tests compare.
ComPtr<IUnknown> identity(IUnknown* p) {
  ComPtr<IUnknown> id;
  EXPECT_EQ(p->QueryInterface(IUnknown::iid, id.outVoid()), S_OK);
  return id;
}

TEST(ComObjects, AggregatedObjectAnswersThroughTheControllingUnknown) {
  // Objects hold module locks while alive, so an unchanged count after the block shows that every
  // object made here was destroyed.
  const long locks = moduleLockCount();
  {
    auto* outer = new Outer;
    outer->NonDelegatingAddRef();
    ASSERT_EQ(outer->init(), S_OK);
    ComPtr<IUnknown> outerId(outer->nonDelegating());  // takes the reference made above

    // The inner's interfaces come out through the outer, and every one of
    // them leads back to the outer's identity.
    ComPtr<IKnob> knob;
    ASSERT_EQ(outerId->QueryInterface(IKnob::iid, knob.outVoid()), S_OK);
    // The IKnob pointer comes from the inner object, but its IUnknown is the outer's.
    EXPECT_EQ(identity(knob.get()).get(), outerId.get());
    ComPtr<IMarshal> marshal;
    ASSERT_EQ(knob->QueryInterface(IMarshal::iid, marshal.outVoid()), S_OK);
    // Even the marshaler, two aggregation levels down, reports the outer as its identity.
    EXPECT_EQ(identity(marshal.get()).get(), outerId.get());
    CLSID unmarshal{};
    EXPECT_EQ(marshal->GetUnmarshalClass(IKnob::iid, knob.get(), 0, nullptr, 0, &unmarshal), S_OK);
    // The marshaler is the in-process free-threaded one.
    EXPECT_EQ(unmarshal, CLSID_InProcFreeMarshaler);
    // What the outer does not hand out is not reachable through the inner either.
    void* p = reinterpret_cast<void*>(1);
    // The inner Knob delegates to the outer, which does not forward IPropertyBag, and the sentinel
    // is cleared.
    EXPECT_EQ(knob->QueryInterface(IPropertyBag::iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // A null out pointer is checked on its own and gives E_POINTER.
    EXPECT_EQ(knob->QueryInterface(IPropertyBag::iid, nullptr), E_POINTER);
  }
  EXPECT_EQ(moduleLockCount(), locks);  // every object is gone
}

TEST(ComObjects, AggregationAsksForIUnknownOnly) {
  auto* outer = new Outer;
  outer->NonDelegatingAddRef();
  void* p = reinterpret_cast<void*>(1);
  // Asking for IDispatch while aggregating is refused, and the sentinel is cleared.
  EXPECT_EQ(createObject<Knob>(outer->owner(), IDispatch::iid, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  // init never ran, so inner_ is null and this release destroys only the Outer.
  outer->NonDelegatingRelease();
}

TEST(ComObjects, DispatchByNameAndById) {
  auto knob = newKnob();
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"gAIN")};
  DISPID id = 0;
  // Name lookup ignores case: gAIN finds Gain's id.
  ASSERT_EQ(knob->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 0x2715);
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Volume")};
  EXPECT_EQ(knob->GetIDsOfNames(GUID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // An unknown name sets the id to DISPID_UNKNOWN.
  EXPECT_EQ(id, DISPID_UNKNOWN);

  Variant v;
  ASSERT_EQ(dispatchGet(knob.get(), "Level", v.get()), S_OK);
  EXPECT_EQ(v.type(), VT_I4);
  EXPECT_EQ(v->lVal, 3);
  // Puts convert their argument to the member's type first.
  EXPECT_EQ(dispatchPut(knob.get(), "Level", *Variant::utf8("7")), S_OK);
  EXPECT_EQ(dispatchPut(knob.get(), 0x2715, *Variant::r8(2.5)), S_OK);
  // An integer put to the BSTR member is converted to text and read back below as 12.
  EXPECT_EQ(dispatchPut(knob.get(), "Name", *Variant::i4(12)), S_OK);
  ASSERT_EQ(dispatchGet(knob.get(), 0x2714, v.get()), S_OK);
  EXPECT_EQ(v->lVal, 7);
  ASSERT_EQ(dispatchGet(knob.get(), "gain", v.get()), S_OK);
  EXPECT_EQ(v->fltVal, 2.5f);
  ASSERT_EQ(dispatchGet(knob.get(), "Name", v.get()), S_OK);
  EXPECT_EQ(variantText(*v), "12");

  ComPtr<ITypeInfo> info;
  // Type info exists only at index 0; index 1 is refused further down.
  ASSERT_EQ(knob->GetTypeInfo(0, 0, info.out()), S_OK);
  IID iid{};
  Bstr itfName;
  ASSERT_EQ(info->GetInterface(&iid, itfName.out()), S_OK);
  EXPECT_EQ(iid, IKnob::iid);
  EXPECT_EQ(itfName.view(), u"IKnob");
  UINT count = 0;
  ASSERT_EQ(info->GetMemberCount(&count), S_OK);
  EXPECT_EQ(count, 4u);
  MEMBERDESC desc{};
  ASSERT_EQ(info->GetMember(3, &desc), S_OK);
  EXPECT_EQ(bstrView(desc.name), u"Ready");
  EXPECT_EQ(desc.vt, VT_BOOL);
  EXPECT_TRUE(desc.canGet);
  EXPECT_FALSE(desc.canPut);
  EXPECT_EQ(desc.bagName, nullptr);  // a row that names none
  EXPECT_EQ(desc.accepts, nullptr);
  // GetMember hands back BSTRs for the name and help, and the caller frees them.
  SysFreeString(desc.name);
  SysFreeString(desc.help);
  // Index 4 is past the four members.
  EXPECT_EQ(info->GetMember(4, &desc), E_INVALIDARG);
  EXPECT_EQ(knob->GetTypeInfo(1, 0, info.out()), DISP_E_BADINDEX);
}

TEST(ComObjects, RefusedDispatchCallsLeaveTheState) {
  auto knob = newKnob();
  struct Case {
    const char* name;
    Variant value;
    HRESULT expected;
  } cases[] = {
      {"Level", Variant::i4(11), E_INVALIDARG},
      {"Level", Variant::i4(-1), E_INVALIDARG},
      {"Level", Variant::utf8("seven"), DISP_E_TYPEMISMATCH},
      {"Level", Variant::r8(1e10), DISP_E_TYPEMISMATCH},
      {"Gain", Variant::r4(0.0f), E_INVALIDARG},
      {"Gain", Variant::r4(std::nanf("")), E_INVALIDARG},
      {"Ready", Variant::boolean(false), DISP_E_MEMBERNOTFOUND},
      {"Volume", Variant::i4(1), DISP_E_UNKNOWNNAME},
  };
  // Every put here must fail: a value out of range, text that is not a number, a double too large
  // for an I4, a zero or NaN gain, a put to a get-only member, or an unknown name.
  for (const auto& c : cases) EXPECT_EQ(dispatchPut(knob.get(), c.name, *c.value), c.expected) << c.name;
  Variant v;
  ASSERT_EQ(dispatchGet(knob.get(), "Level", v.get()), S_OK);
  // After all the refusals, Level and Gain still hold their starting values, so no failed put
  // changed state.
  EXPECT_EQ(v->lVal, 3);
  ASSERT_EQ(dispatchGet(knob.get(), "Gain", v.get()), S_OK);
  EXPECT_EQ(v->fltVal, 1.0f);

  // Wrong argument counts and unknown ids.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A property put with no argument is refused.
  EXPECT_EQ(knob->Invoke(0x2714, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &none, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  VARIANT arg = *Variant::i4(1);
  DISPPARAMS one{&arg, nullptr, 1, 0};
  // A property get given an argument is refused.
  EXPECT_EQ(knob->Invoke(0x2714, GUID_NULL, 0, DISPATCH_PROPERTYGET, &one, v.get(), nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  // An id not in the table is reported as member not found.
  EXPECT_EQ(knob->Invoke(0x9999, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, v.get(), nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

TEST(ComObjects, PropertyBagLoadsInMapOrderAndStopsAtARefusedValue) {
  // loadPropertyMap applies entries in the map's order (Name, Level, then Gain), whatever order
  // the bag was filled in.
  const PropertyMapEntry map[] = {{u"Knob Name", 0x2716}, {u"Knob Level", 0x2714}, {u"Knob Gain", 0x2715}};
  struct Case {
    std::vector<std::pair<std::u16string, Variant>> bag;
    HRESULT expected;
    int32_t level;
    float gain;
    std::u16string name;
  } cases[] = {
      {{}, S_OK, 3, 1.0f, u"knob"},
      {{{u"Knob Level", Variant::utf8("9")}, {u"Knob Gain", Variant::r8(0.5)}}, S_OK, 9, 0.5f, u"knob"},
      // A value that does not convert is skipped.
      {{{u"Knob Level", Variant::utf8("high")}, {u"Knob Gain", Variant::utf8("2")}}, S_OK, 3, 2.0f, u"knob"},
      // A refused value stops the walk: earlier entries stay, later ones are not applied.
      {{{u"Knob Name", Variant::utf8("x")}, {u"Knob Level", Variant::i4(12)}, {u"Knob Gain", Variant::r4(4.0f)}},
       E_FAIL,
       3,
       1.0f,
       u"x"},
  };
  // Each case starts from a fresh Knob with level 3, gain 1.0 and name knob.
  for (const auto& c : cases) {
    ComPtr<IDispatch> knob = newKnob();
    ComPtr<IPropertyBag> bag(createMemoryBag());
    // createMemoryBag returns a MemoryPropertyBag, so this cast reaches its set method.
    for (const auto& [name, value] : c.bag) static_cast<MemoryPropertyBag*>(bag.get())->set(name, value);
    // Names missing from the bag are skipped, so the empty bag loads with S_OK and keeps every
    // default. In the last case Name is applied, Level 12 is refused with E_FAIL, and Gain 4 is
    // not applied.
    EXPECT_EQ(loadPropertyMap(knob.get(), map, bag.get(), nullptr), c.expected);
    Variant v;
    // The get results are not checked here; the expected values alone show what was applied.
    dispatchGet(knob.get(), "Level", v.get());
    EXPECT_EQ(v->lVal, c.level);
    dispatchGet(knob.get(), "Gain", v.get());
    EXPECT_EQ(v->fltVal, c.gain);
    dispatchGet(knob.get(), "Name", v.get());
    EXPECT_EQ(bstrView(v->bstrVal), c.name);
  }
}

}  // namespace
