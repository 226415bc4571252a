// Property bags: named values a host hands an object to load from
// (IPersistPropertyBag), a bag kept in memory, and the loading walk over an
// object's property map.
#pragma once

#include <map>
#include <span>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

using BOOL = int32_t;

struct IErrorLog : IUnknown {
  static constexpr IID iid = vorna::com::guid("{3127CA40-446E-11CE-8135-00AA004BB851}");
  virtual HRESULT AddError(LPCOLESTR propertyName, EXCEPINFO* excep) = 0;
};

struct IPropertyBag : IUnknown {
  static constexpr IID iid = vorna::com::guid("{55272A00-42CB-11CE-8135-00AA004BB851}");
  // Reads the named value into *value. When value->vt is not VT_EMPTY on entry
  // the bag converts to that type. E_INVALIDARG when the bag has no such value.
  virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) = 0;
  virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;
};

struct IPersist : IUnknown {
  static constexpr IID iid = vorna::com::guid("{0000010C-0000-0000-C000-000000000046}");
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IPersistPropertyBag : IPersist {
  static constexpr IID iid = vorna::com::guid("{37D84F60-42CB-11CE-8135-00AA004BB851}");
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag, IErrorLog* log) = 0;
  virtual HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAllProperties) = 0;
};

namespace vorna::com {

// A bag in memory; names are matched exactly. Make one with createMemoryBag.
class MemoryPropertyBag final : public CUnknown, public IPropertyBag {
 public:
  explicit MemoryPropertyBag(IUnknown* outer) : CUnknown(outer) {}
  VORNA_DELEGATING_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  HRESULT Write(LPCOLESTR name, VARIANT* value) override;

  // Convenience for hosts and tests (the value is copied).
  void set(std::u16string_view name, const Variant& value) { values_[std::u16string(name)] = value; }

 private:
  std::map<std::u16string, Variant> values_;
};

// A new, empty memory bag with one reference (nullptr when memory runs out).
MemoryPropertyBag* createMemoryBag();

// One entry of an object's property map: the persisted name and the member
// of the object's dispatch interface it loads.
struct PropertyMapEntry {
  const char16_t* bagName;  // u"Effect Type"
  DISPID dispid;
};

// Loads an object from a bag by walking its property map in order: read the
// current value through IDispatch (a failure stops with E_FAIL); ask the bag
// for the entry's name converted to the current value's type (no value, or
// none that converts: the entry is skipped); put the value through IDispatch
// (a failure stops with E_FAIL, entries already applied keep their values).
// S_OK after the last entry.
HRESULT loadPropertyMap(IDispatch* object, std::span<const PropertyMapEntry> map, IPropertyBag* bag, IErrorLog* log);

}  // namespace vorna::com
