/*
 * Keeps a memory bag of Variant copies keyed by exact name, and loads any dispatch object from any
 * bag by walking its property map. Reads either copy the stored value or convert it to the type
 * the caller preset.
 */
#include "platform/com/PropertyBag.h"

#include <new>

namespace vorna::com {

HRESULT MemoryPropertyBag::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out && iid == IPropertyBag::iid) return getInterface(static_cast<IPropertyBag*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT MemoryPropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (!name || !value) return E_POINTER;
  const auto it = values_.find(std::u16string(name));
  if (it == values_.end()) return E_INVALIDARG;
  // VT_EMPTY asks for the value as stored. Any other preset type is converted, and a failed
  // conversion's HRESULT is returned unchanged, which loadPropertyMap treats as a skip.
  if (value->vt == VT_EMPTY) return VariantCopy(value, it->second.get());
  return VariantChangeType(value, it->second.get(), 0, value->vt);
}

HRESULT MemoryPropertyBag::Write(LPCOLESTR name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  // Copying first means a failing VariantCopy leaves any value already stored under the name
  // untouched.
  Variant copy;
  const HRESULT hr = VariantCopy(copy.get(), value);
  if (FAILED(hr)) return hr;
  values_[std::u16string(name)] = copy;
  return S_OK;
}

MemoryPropertyBag* createMemoryBag() {
  void* out = nullptr;
  if (FAILED(createObject<MemoryPropertyBag>(nullptr, IPropertyBag::iid, &out))) return nullptr;
  // out holds the IPropertyBag subobject, which does not share the object's address under multiple
  // inheritance. The cast back through IPropertyBag* adjusts to the full MemoryPropertyBag.
  return static_cast<MemoryPropertyBag*>(static_cast<IPropertyBag*>(out));
}

HRESULT loadPropertyMap(IDispatch* object, std::span<const PropertyMapEntry> map, IPropertyBag* bag, IErrorLog* log) {
  if (!object || !bag) return E_POINTER;
  for (const auto& entry : map) {
    Variant current;
    // The current value sets the type the bag must convert to, so it is read before each entry.
    if (FAILED(dispatchGet(object, entry.dispid, current.get()))) return E_FAIL;
    // The bag converts to the type of the value it is given.
    Variant fromBag = current;
    if (FAILED(bag->Read(entry.bagName, fromBag.get(), log))) continue;
    if (FAILED(dispatchPut(object, entry.dispid, *fromBag))) return E_FAIL;
  }
  return S_OK;
}

}  // namespace vorna::com
