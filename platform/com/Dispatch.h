// IDispatch driven by a static table per interface (our type library): each
// row names a member, its dispatch id, its type and the get and put functions
// that reach the object. GetIDsOfNames and Invoke answer from the table;
// GetTypeInfo hands out the table's description.
//
// An object implements IDispatch by placing VORNA_TABLE_DISPATCH(table, object)
// in its class body (see the test module for an example).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

using DISPID = int32_t;
using LCID = uint32_t;
using UINT = uint32_t;
using WORD = uint16_t;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;

constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr WORD DISPATCH_PROPERTYPUT = 4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 8;

struct DISPPARAMS {
  VARIANT* rgvarg;            // arguments, last first
  DISPID* rgdispidNamedArgs;  // ids of the named arguments
  UINT cArgs;
  UINT cNamedArgs;
};

// Error details of a failed Invoke; our Invoke fills none of them.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  uint32_t dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  HRESULT scode;
};

// One member of an interface as its type information describes it.
struct MEMBERDESC {
  DISPID dispid;
  VARTYPE vt;  // type of the property's value
  bool canGet;
  bool canPut;
  BSTR name;         // caller frees
  BSTR help;         // caller frees; null when the row has none
  BSTR bagName;      // the persisted (property-bag) name; caller frees; null when not persisted
  BSTR accepts;      // the accepted values in words ("0 to 255"); caller frees; null when not said
  bool hexadecimal;  // integer values are written in hexadecimal (colours, 0xRRGGBB)
};

// Type information of one dispatch interface. A reduced form: a host lists
// an interface's members through it (by index), which is all our hosts need.
struct ITypeInfo : IUnknown {
  static constexpr IID iid = vorna::com::guid("{00020401-0000-0000-C000-000000000046}");
  // The interface's identifier and its name (caller frees the name; name may be null).
  virtual HRESULT GetInterface(IID* iid, BSTR* name) = 0;
  virtual HRESULT GetMemberCount(UINT* count) = 0;
  // E_INVALIDARG for an index past the last member.
  virtual HRESULT GetMember(UINT index, MEMBERDESC* desc) = 0;
  // TYPE_E_ELEMENTNOTFOUND for an unknown id.
  virtual HRESULT GetMemberOfDispid(DISPID dispid, MEMBERDESC* desc) = 0;
};

struct IDispatch : IUnknown {
  static constexpr IID iid = vorna::com::guid("{00020400-0000-0000-C000-000000000046}");
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, UINT* argErr) = 0;
};

namespace vorna::com {

// One row of an interface table. get receives a VariantInit'ed VARIANT to
// fill with a value of `type`; put receives a value already converted to
// `type` and returns E_INVALIDARG, changing nothing, for a value it refuses.
// context is handed to both (a row of a richer table, for example).
struct DispatchMember {
  const char* name;  // "Count"; matched without regard to case
  DISPID dispid;
  VARTYPE type;                                                     // VT_I4, VT_INT, VT_R4, VT_R8, VT_BSTR or VT_BOOL
  HRESULT (*get)(void* object, const void* context, VARIANT* out);  // nullptr: write-only
  HRESULT (*put)(void* object, const void* context, const VARIANT& value);  // nullptr: read-only
  const void* context = nullptr;
  const char* help = nullptr;
  const char* bagName = nullptr;  // persisted name, when the member is loaded from property bags
  const char* accepts = nullptr;  // the accepted values in words, for hosts' messages and help
  bool hexadecimal = false;       // integer values are written in hexadecimal
};

struct DispatchInterface {
  IID iid;
  const char* name;  // "IDXTFlashEffect"
  std::span<const DispatchMember> members;
};

const DispatchMember* findMember(const DispatchInterface& itf, DISPID dispid);
const DispatchMember* findMember(const DispatchInterface& itf, std::u16string_view name);

// IDispatch::GetIDsOfNames over a table: names[0] is the member; further
// names (parameter names) get DISPID_UNKNOWN. DISP_E_UNKNOWNNAME when any is
// unknown.
HRESULT tableGetIDsOfNames(const DispatchInterface& itf, LPOLESTR* names, UINT count, DISPID* ids);

// IDispatch::Invoke over a table, for property get (with no argument) and
// put (one argument, converted to the member's type). DISP_E_MEMBERNOTFOUND
// for an unknown id or a missing get or put, DISP_E_BADPARAMCOUNT for a wrong
// argument count, DISP_E_TYPEMISMATCH when the argument does not convert
// (*argErr = 0), else the get's or put's own status.
HRESULT tableInvoke(const DispatchInterface& itf, void* object, DISPID dispid, WORD flags, DISPPARAMS* params,
                    VARIANT* result, UINT* argErr);

// A new ITypeInfo describing the table (E_POINTER for null).
HRESULT tableTypeInfo(const DispatchInterface& itf, ITypeInfo** info);

// Host side: a property of any IDispatch by name. Get fills *out (cleared first).
HRESULT dispatchGet(IDispatch* object, std::string_view name, VARIANT* out);
HRESULT dispatchPut(IDispatch* object, std::string_view name, const VARIANT& value);
HRESULT dispatchGet(IDispatch* object, DISPID dispid, VARIANT* out);
HRESULT dispatchPut(IDispatch* object, DISPID dispid, const VARIANT& value);

}  // namespace vorna::com

// Inside a class that derives from IDispatch (or a dual interface): the four
// IDispatch methods, answered from the DispatchInterface `table` for the
// object `object` (usually `this`).
#define VORNA_TABLE_DISPATCH(table, object)                                                                    \
  HRESULT GetTypeInfoCount(UINT* count_) override {                                                            \
    if (!count_) return E_POINTER;                                                                             \
    *count_ = 1;                                                                                               \
    return S_OK;                                                                                               \
  }                                                                                                            \
  HRESULT GetTypeInfo(UINT index_, LCID, ITypeInfo** info_) override {                                         \
    if (!info_) return E_POINTER;                                                                              \
    *info_ = nullptr;                                                                                          \
    if (index_ != 0) return DISP_E_BADINDEX;                                                                   \
    return ::vorna::com::tableTypeInfo(table, info_);                                                          \
  }                                                                                                            \
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names_, UINT count_, LCID, DISPID* ids_) override {                  \
    return ::vorna::com::tableGetIDsOfNames(table, names_, count_, ids_);                                      \
  }                                                                                                            \
  HRESULT Invoke(DISPID dispid_, REFIID, LCID, WORD flags_, DISPPARAMS* params_, VARIANT* result_, EXCEPINFO*, \
                 UINT* argErr_) override {                                                                     \
    return ::vorna::com::tableInvoke(table, object, dispid_, flags_, params_, result_, argErr_);               \
  }
