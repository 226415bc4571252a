/*
 * Implements IDispatch for objects described by a static DispatchInterface table, and adds
 * host-side helpers that get and put properties on any IDispatch. tableGetIDsOfNames maps a name
 * to a row's dispid with a case-insensitive scan. tableInvoke finds the row by dispid and calls
 * that row's get or put function on the object. tableTypeInfo wraps a copy of the table in a
 * TableTypeInfo, whose describe turns rows into MEMBERDESC records. The host helpers look a name
 * up through the object's own GetIDsOfNames and then invoke it by id.
 */
#include "platform/com/Dispatch.h"

#include <new>

#include "platform/com/Utf.h"

namespace vorna::com {

namespace {

// Only 'A' to 'Z' are folded, so non-ASCII code units must match exactly.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Compares an ASCII row name with a UTF-16 name, ignoring ASCII case, and both must end together.
// "Count" matches u"count" but not u"Counts", because the loop stops at i = 5 while the name has 6
// units.
bool sameName(const char* ascii, std::u16string_view name) {
  size_t i = 0;
  for (; ascii[i]; ++i) {
    // The i >= name.size() test stops at a shorter name before anything past its end is read.
    if (i >= name.size() || lower(static_cast<unsigned char>(ascii[i])) != lower(name[i])) return false;
  }
  return i == name.size();
}

// Every text is copied into a fresh BSTR before desc is touched. On E_OUTOFMEMORY, desc is left
// unchanged and the partial copies are freed; on success the caller owns all four strings.
HRESULT describe(const DispatchMember& m, MEMBERDESC* desc) {
  if (!desc) return E_POINTER;
  // The optional texts: null stays null, a failed copy is out of memory.
  BSTR texts[4] = {bstrFromUtf8(m.name), nullptr, nullptr, nullptr};
  const char* given[4] = {m.name, m.help, m.bagName, m.accepts};
  bool failed = !texts[0];
  for (int i = 1; i < 4 && !failed; ++i) {
    if (given[i]) {
      texts[i] = bstrFromUtf8(given[i]);
      failed = !texts[i];
    }
  }
  if (failed) {
    // All four slots are freed, including those still holding nullptr because their text was
    // absent or never reached.
    for (BSTR t : texts) SysFreeString(t);
    return E_OUTOFMEMORY;
  }
  desc->dispid = m.dispid;
  desc->vt = m.type;
  // canGet and canPut only report whether the row has the function; they do not check the object.
  desc->canGet = m.get != nullptr;
  desc->canPut = m.put != nullptr;
  desc->name = texts[0];
  desc->help = texts[1];
  desc->bagName = texts[2];
  desc->accepts = texts[3];
  desc->hexadecimal = m.hexadecimal;
  return S_OK;
}

// Keeps its own copy of the DispatchInterface, but the span and the name strings still point into
// the table's storage. That storage must therefore outlive every type info handed out.
class TableTypeInfo final : public CUnknown, public ITypeInfo {
 public:
  TableTypeInfo(IUnknown* outer, const DispatchInterface& itf) : CUnknown(outer), itf_(itf) {}
  VORNA_DELEGATING_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // Adds ITypeInfo to what CUnknown answers; every other request falls through to the base
    // class.
    if (out && iid == ITypeInfo::iid) return getInterface(static_cast<ITypeInfo*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT GetInterface(IID* iid, BSTR* name) override {
    if (!iid) return E_POINTER;
    *iid = itf_.iid;
    if (name) {
      *name = bstrFromUtf8(itf_.name ? itf_.name : "");
      if (!*name) return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT GetMemberCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<UINT>(itf_.members.size());
    return S_OK;
  }
  HRESULT GetMember(UINT index, MEMBERDESC* desc) override {
    if (!desc) return E_POINTER;
    // Valid indexes run from 0 to size - 1, in table order, so hosts can enumerate members by
    // counting.
    if (index >= itf_.members.size()) return E_INVALIDARG;
    return describe(itf_.members[index], desc);
  }
  HRESULT GetMemberOfDispid(DISPID dispid, MEMBERDESC* desc) override {
    if (!desc) return E_POINTER;
    const DispatchMember* m = findMember(itf_, dispid);
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    return describe(*m, desc);
  }

 private:
  DispatchInterface itf_;
};

}  // namespace

// A linear scan that returns the first row carrying the dispid, or nullptr; a later row with a
// duplicate id is never found.
const DispatchMember* findMember(const DispatchInterface& itf, DISPID dispid) {
  for (const auto& m : itf.members) {
    if (m.dispid == dispid) return &m;
  }
  return nullptr;
}

const DispatchMember* findMember(const DispatchInterface& itf, std::u16string_view name) {
  for (const auto& m : itf.members) {
    if (sameName(m.name, name)) return &m;
  }
  return nullptr;
}

HRESULT tableGetIDsOfNames(const DispatchInterface& itf, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  HRESULT hr = S_OK;
  // A null first name is treated as unknown rather than as a pointer error.
  const DispatchMember* m = names[0] ? findMember(itf, std::u16string_view(names[0])) : nullptr;
  ids[0] = m ? m->dispid : DISPID_UNKNOWN;
  if (!m) hr = DISP_E_UNKNOWNNAME;
  // Each further name is a parameter name, which never resolves. For example, count 3 with a known
  // member gives ids {dispid, -1, -1} and DISP_E_UNKNOWNNAME.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;  // our members take no named parameters
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// Put flags are tested before get flags, so a call that carries both is treated as a put.
HRESULT tableInvoke(const DispatchInterface& itf, void* object, DISPID dispid, WORD flags, DISPPARAMS* params,
                    VARIANT* result, UINT* argErr) {
  const DispatchMember* m = findMember(itf, dispid);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  // A null params counts as zero arguments. The put branch then fails on args != 1 before it would
  // read params.
  const UINT args = params ? params->cArgs : 0;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (!m->put) return DISP_E_MEMBERNOTFOUND;
    if (args != 1 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
    VARIANT value;
    VariantInit(&value);
    // Converts into a separate VARIANT, so the caller's argument is left alone and put always
    // receives m->type. The converted copy is cleared after put returns.
    if (FAILED(VariantChangeType(&value, &params->rgvarg[0], 0, m->type))) {
      if (argErr) *argErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    const HRESULT hr = m->put(object, m->context, value);
    VariantClear(&value);
    return hr;
  }
  if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) {
    if (!m->get) return DISP_E_MEMBERNOTFOUND;
    if (args != 0) return DISP_E_BADPARAMCOUNT;
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = m->get(object, m->context, &value);
    if (FAILED(hr)) {
      VariantClear(&value);
      return hr;
    }
    // The value is handed over without a copy: result's old contents are cleared first, and value
    // is not cleared afterwards because result now owns it.
    if (result) {
      VariantClear(result);
      *result = value;
    } else {
      VariantClear(&value);
    }
    return hr;
  }
  return DISP_E_MEMBERNOTFOUND;
}

// Every call makes a new, non-aggregated type info over the table.
HRESULT tableTypeInfo(const DispatchInterface& itf, ITypeInfo** info) {
  if (!info) return E_POINTER;
  return createObject<TableTypeInfo>(nullptr, ITypeInfo::iid, reinterpret_cast<void**>(info), itf);
}

namespace {

// Converts the UTF-8 name to UTF-16 and asks the object itself. A name that cannot be converted is
// reported as an unknown name.
HRESULT idOfName(IDispatch* object, std::string_view name, DISPID* id) {
  auto wide = utf8ToUtf16(name);
  if (!wide) return DISP_E_UNKNOWNNAME;
  LPOLESTR names[1] = {wide->data()};
  return object->GetIDsOfNames(GUID_NULL, names, 1, 0, id);
}

}  // namespace

HRESULT dispatchGet(IDispatch* object, DISPID dispid, VARIANT* out) {
  if (!object || !out) return E_POINTER;
  // out is cleared first, so it must already hold an initialised VARIANT; its old value is
  // released before Invoke writes the new one.
  VariantClear(out);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return object->Invoke(dispid, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr);
}

HRESULT dispatchPut(IDispatch* object, DISPID dispid, const VARIANT& value) {
  if (!object) return E_POINTER;
  VARIANT arg = value;  // Invoke does not change its arguments
  // A property put passes its single argument as the named argument DISPID_PROPERTYPUT.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  return object->Invoke(dispid, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

HRESULT dispatchGet(IDispatch* object, std::string_view name, VARIANT* out) {
  if (!object || !out) return E_POINTER;
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = idOfName(object, name, &id);
  // A failed lookup is returned unchanged; only a resolved id goes on to Invoke.
  return FAILED(hr) ? hr : dispatchGet(object, id, out);
}

HRESULT dispatchPut(IDispatch* object, std::string_view name, const VARIANT& value) {
  if (!object) return E_POINTER;
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = idOfName(object, name, &id);
  return FAILED(hr) ? hr : dispatchPut(object, id, value);
}

}  // namespace vorna::com
