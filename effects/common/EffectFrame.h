// The COM object around every effect: one class, EffectObject, gives an
// effect core (a FrameEffect) its transform (TransformBase), its dual
// dispatch interface built from the effect's property table, property-bag
// loading along the effect's property map, storage persistence, its property
// page, object safety and the free-threaded marshaler.
//
// A module describes each effect once, as an EffectType, and hands its
// create function to the module's class table.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "effects/common/FrameEffect.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Persist.h"
#include "platform/com/PropertyBag.h"
#include "platform/dxt/Transform.h"

namespace vorna::effects {

// What a module says of one effect class.
struct EffectClass {
  CLSID clsid;
  IID iid;                    // the effect's own dual interface, derived from IDXEffect
  const char* interfaceName;  // "IDXTFlashEffect"
  CLSID pageClsid;            // its property page
  PropertyTable (*table)();
  std::unique_ptr<FrameEffect> (*create)();
  // Integer rows whose dispatch type is INT; the others are I4.
  std::span<const char* const> intTypedRows = {};
  // The property map ends with an entry for the page itself (loading skips it).
  bool pageEntryInMap = false;
};

// One entry of an effect's property map: the persisted name, the member it
// loads and the page that shows it. An entry with no name stands for the page
// alone.
struct EffectMapEntry {
  std::u16string bagName;  // empty: the page's own entry
  DISPID dispid;
  CLSID page;
};

// The tables built once per effect class from its property table: the
// dispatch interface (IDXEffect's four members, then one per row) and the
// property map (the persisted rows in table order).
class EffectType {
 public:
  explicit EffectType(const EffectClass& cls);
  EffectType(const EffectType&) = delete;
  EffectType& operator=(const EffectType&) = delete;

  const EffectClass& cls() const { return cls_; }
  const com::DispatchInterface& dispatch() const { return dispatch_; }
  std::span<const EffectMapEntry> propertyMap() const { return map_; }
  // The dispatch type of a row.
  VARTYPE typeOf(const PropertyRow& row) const;

 private:
  EffectClass cls_;
  std::vector<com::DispatchMember> members_;
  com::DispatchInterface dispatch_;
  std::vector<EffectMapEntry> map_;
};

// Makes an effect object of the type, aggregated by outer when given, and
// asks it for riid (the module's create function for the class).
HRESULT createEffectObject(const EffectType& type, IUnknown* outer, REFIID riid, void** out);

// PropValue <-> VARIANT of the given dispatch type (VT_I4, VT_INT, VT_R4, VT_BSTR).
HRESULT toVariant(const PropValue& value, VARTYPE vt, VARIANT* out);
HRESULT fromVariant(const VARIANT& value, PropType type, PropValue* out);

// The dual interface of every effect: IDXEffect's members; the effect's own
// properties are reached through IDispatch.
class EffectObject final : public dxt::TransformBase,
                           public IDXEffect,
                           public IPersistPropertyBag,
                           public IPersistStorage,
                           public ISpecifyPropertyPages,
                           public IObjectSafety {
 public:
  EffectObject(IUnknown* outer, const EffectType& type, std::unique_ptr<FrameEffect> core);
  ~EffectObject() override;
  VORNA_DELEGATING_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  VORNA_TABLE_DISPATCH(type_.dispatch(), this)

  // IDXEffect
  HRESULT get_Capabilities(int32_t* out) override { return capabilitiesMember(out); }
  HRESULT get_Progress(float* out) override { return progressMember(out); }
  HRESULT put_Progress(float value) override { return putProgressMember(value); }
  HRESULT get_StepResolution(float* out) override { return stepResolutionMember(out); }
  HRESULT get_Duration(float* out) override { return durationMember(out); }
  HRESULT put_Duration(float value) override { return putDurationMember(value); }

  // IPersist (both persistence interfaces)
  HRESULT GetClassID(CLSID* clsid) override;
  // IPersistPropertyBag
  HRESULT InitNew() override { return S_OK; }
  // Walks the property map (see the .cpp). When a put is refused and log is
  // given, the entry's name goes to log->AddError with the put's status.
  HRESULT Load(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT Save(IPropertyBag*, BOOL, BOOL) override { return E_FAIL; }
  // IPersistStorage: the effects have no stored form.
  HRESULT IsDirty() override { return E_FAIL; }
  HRESULT InitNew(IStorage*) override { return E_FAIL; }
  HRESULT Load(IStorage*) override { return E_FAIL; }
  HRESULT Save(IStorage*, BOOL) override { return E_FAIL; }
  HRESULT SaveCompleted(IStorage*) override { return S_OK; }
  HRESULT HandsOffStorage() override { return S_OK; }
  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;
  // IObjectSafety
  HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
  HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override;

  const EffectType& type() const { return type_; }
  FrameEffect& core() { return *core_; }
  IUnknown** marshalerSlot() { return &marshaler_; }

 protected:
  HRESULT work(float progress, const dxt::ConstSurface& input, const dxt::Surface& output, dxt::ContinueFlag& flag,
               std::string* reason) override;

 private:
  int safetyIndex(REFIID riid) const;

  const EffectType& type_;
  std::unique_ptr<FrameEffect> core_;
  IUnknown* marshaler_ = nullptr;
  std::atomic<DWORD> safety_[4] = {0, 0, 0, 0};
};

}  // namespace vorna::effects
