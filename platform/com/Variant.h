// VARIANT: a tagged value as property bags and IDispatch pass them, with the
// conversions between the types our interfaces use (EMPTY, I4, INT, R4, R8,
// BSTR, BOOL). A conversion that cannot be made returns a status and leaves
// its destination as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/hresult.h"

struct IUnknown;
struct IDispatch;

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_INT = 22,
};

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1, wReserved2, wReserved3;
  union {
    int32_t lVal;    // VT_I4
    int32_t intVal;  // VT_INT
    float fltVal;    // VT_R4
    double dblVal;   // VT_R8
    BSTR bstrVal;    // VT_BSTR, owned
    VARIANT_BOOL boolVal;
    HRESULT scode;        // VT_ERROR
    IUnknown* punkVal;    // VT_UNKNOWN, one reference owned
    IDispatch* pdispVal;  // VT_DISPATCH, one reference owned
  };
};

// Sets v to VT_EMPTY without looking at what it held.
void VariantInit(VARIANT* v);
// Frees what v holds (string, reference) and sets it to VT_EMPTY.
// E_POINTER for null; DISP_E_BADVARTYPE, leaving v alone, for a type we do not know.
HRESULT VariantClear(VARIANT* v);
// dest becomes a copy of src (a new string, an added reference); dest's old
// value is cleared first.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// dest becomes src converted to type vt (dest may be src). Failures:
// DISP_E_TYPEMISMATCH (text that is not a number, an object, VT_NULL),
// DISP_E_OVERFLOW (a value outside the target's range, a non-finite number
// to an integer), DISP_E_BADVARTYPE (a type we do not convert),
// E_OUTOFMEMORY; dest is then unchanged. flags is accepted and ignored.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);

namespace vorna::com {

// Owns one VARIANT.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant& o) : Variant() { VariantCopy(&v_, &o.v_); }
  Variant& operator=(const Variant& o) {
    if (this != &o) VariantCopy(&v_, &o.v_);
    return *this;
  }

  static Variant i4(int32_t x);
  static Variant integer(int32_t x);  // VT_INT
  static Variant r4(float x);
  static Variant r8(double x);
  static Variant boolean(bool x);
  static Variant str(std::u16string_view text);
  static Variant utf8(std::string_view text);  // VT_BSTR; VT_EMPTY for invalid UTF-8

  VARIANT* get() { return &v_; }
  const VARIANT* get() const { return &v_; }
  VARTYPE type() const { return v_.vt; }
  const VARIANT& operator*() const { return v_; }
  const VARIANT* operator->() const { return &v_; }

  // Converts in place.
  HRESULT changeType(VARTYPE vt) { return VariantChangeType(&v_, &v_, 0, vt); }

 private:
  VARIANT v_;
};

// The value as text, for messages and listings: numbers in decimal
// (floats in their shortest exact form), strings as UTF-8, booleans "True"
// or "False", "<empty>" and "<object>".
std::string variantText(const VARIANT& v);

// Name of a type ("I4", "R4", "BSTR", ...), or its number.
std::string vartypeName(VARTYPE vt);

}  // namespace vorna::com
