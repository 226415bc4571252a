#include "platform/com/Variant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"
#include "platform/com/Utf.h"

namespace {

// These are the types this code handles; convert, VariantClear and VariantCopy refuse every other
// tag before touching any payload.
bool knownType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_INT: return true;
    default: return false;
  }
}

// A number parsed from text: trimmed, decimal (with exponent) or 0x
// hexadecimal, the whole text consumed. Nothing for anything else.
std::optional<double> parseNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Empty or all-blank text is not a number, so converting an empty string to a number fails
  // rather than giving zero.
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::string_view body = text;
  if (body.front() == '-' || body.front() == '+') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // Hexadecimal needs at least one digit after 0x. A bare "0x" falls through to the decimal parse,
  // which stops after the 0 and fails. The sign is applied to the magnitude, so "-0x10" gives -16.
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(body.data() + 2, body.data() + body.size(), value, 16);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return negative ? -static_cast<double>(value) : static_cast<double>(value);
  }
  if (text.front() == '+') text.remove_prefix(1);  // from_chars takes no plus sign
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out of range with the whole text consumed means the value does not fit: "1e400" becomes
  // infinity, "-1e400" minus infinity and "1e-400" zero. The callers then decide what a non-finite
  // result means.
  if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
    // Too large, or too small: a negative exponent means the value underflows to zero.
    const size_t e = text.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    if (tiny) return text.front() == '-' ? -0.0 : 0.0;
    return text.front() == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // Rejects leftover characters, and also the inf and nan spellings that from_chars reads, so only
  // digits that overflow produce a non-finite result.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The source as a double, for the numeric targets.
HRESULT toDouble(const VARIANT& v, double* out) {
  switch (v.vt) {
    case VT_EMPTY: *out = 0; return S_OK;
    case VT_I4: *out = v.lVal; return S_OK;
    case VT_INT: *out = v.intVal; return S_OK;
    case VT_R4: *out = v.fltVal; return S_OK;
    case VT_R8: *out = v.dblVal; return S_OK;
    // True counts as -1, matching VARIANT_TRUE, so BOOL to I4 gives -1 and BOOL to R8 gives -1.0.
    case VT_BOOL: *out = v.boolVal ? -1.0 : 0.0; return S_OK;
    case VT_BSTR: {
      const auto text = vorna::com::bstrToUtf8(v.bstrVal);
      if (!text) return DISP_E_TYPEMISMATCH;
      const auto number = parseNumber(*text);
      if (!number) return DISP_E_TYPEMISMATCH;
      *out = *number;
      return S_OK;
    }
    // Known types with no numeric reading (NULL, ERROR, objects) give a mismatch; unknown tags
    // give a bad type.
    default: return knownType(v.vt) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
  }
}

// Round half to even, as integer conversions of the platform do.
HRESULT toInt32(const VARIANT& v, int32_t* out) {
  if (v.vt == VT_I4 || v.vt == VT_INT) {
    *out = v.lVal;
    return S_OK;
  }
  double d = 0;
  const HRESULT hr = toDouble(v, &d);
  if (FAILED(hr)) return hr;
  if (!std::isfinite(d)) return DISP_E_OVERFLOW;
  // nearbyint rounds in the current rounding mode, which is round-to-nearest-even by default: 2.5
  // gives 2, 3.5 gives 4 and -2.5 gives -2. The range check applies to the rounded value, so
  // 2147483647.4 fits while 2147483647.5 rounds to 2147483648 and overflows.
  const double r = std::nearbyint(d);
  if (r < -2147483648.0 || r > 2147483647.0) return DISP_E_OVERFLOW;
  *out = static_cast<int32_t>(r);
  return S_OK;
}

std::string numberText(double d) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  // to_chars with no format writes the shortest text that reads back as the same value, so 0.1 is
  // written as "0.1".
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string numberText(float f) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// Converts src into result (VariantInit'ed, owned by the caller on success).
HRESULT convert(const VARIANT& src, VARTYPE vt, VARIANT* result) {
  if (!knownType(src.vt) || !knownType(vt)) return DISP_E_BADVARTYPE;
  // When the types match, the value is plainly copied, so even VT_NULL or an object converts to
  // itself, with a new reference for an object.
  if (src.vt == vt) return VariantCopy(result, &src);
  // Any known source converts to EMPTY, leaving result empty without copying any string or
  // reference.
  if (vt == VT_EMPTY) return S_OK;
  // These sources have no value to convert. The targets NULL, ERROR, UNKNOWN and DISPATCH are
  // refused by the default case at the end.
  if (src.vt == VT_NULL || src.vt == VT_ERROR || src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) {
    return DISP_E_TYPEMISMATCH;
  }
  switch (vt) {
    case VT_I4:
    case VT_INT: {
      int32_t x = 0;
      const HRESULT hr = toInt32(src, &x);
      if (FAILED(hr)) return hr;
      result->vt = vt;
      result->lVal = x;
      return S_OK;
    }
    case VT_R4: {
      double d = 0;
      const HRESULT hr = toDouble(src, &d);
      if (FAILED(hr)) return hr;
      // A finite double beyond float's range overflows, as 1e39 does. An infinity from an R8
      // source passes through as a float infinity, while one parsed from text overflows.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      if (src.vt == VT_BSTR && !std::isfinite(d)) return DISP_E_OVERFLOW;
      result->vt = VT_R4;
      result->fltVal = static_cast<float>(d);
      return S_OK;
    }
    case VT_R8: {
      double d = 0;
      const HRESULT hr = toDouble(src, &d);
      if (FAILED(hr)) return hr;
      if (src.vt == VT_BSTR && !std::isfinite(d)) return DISP_E_OVERFLOW;
      result->vt = VT_R8;
      result->dblVal = d;
      return S_OK;
    }
    case VT_BOOL: {
      bool b = false;
      // Text is trimmed of spaces, matched against true or false in any ASCII case, and otherwise
      // read as a number. So " TRUE " is true, "0" false, "2.5" true, and "yes" is a mismatch.
      if (src.vt == VT_BSTR) {
        const auto text = vorna::com::bstrToUtf8(src.bstrVal);
        if (!text) return DISP_E_TYPEMISMATCH;
        std::string_view t = *text;
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        if (equalsNoCase(t, "true")) {
          b = true;
        } else if (equalsNoCase(t, "false")) {
          b = false;
        } else {
          const auto number = parseNumber(t);
          if (!number) return DISP_E_TYPEMISMATCH;
          b = *number != 0;
        }
      } else {
        double d = 0;
        const HRESULT hr = toDouble(src, &d);
        if (FAILED(hr)) return hr;
        b = d != 0;  // a NaN is true, as any non-zero value
      }
      result->vt = VT_BOOL;
      result->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    case VT_BSTR: {
      std::string text;
      switch (src.vt) {
        case VT_EMPTY: break;
        case VT_I4:
        case VT_INT: text = std::to_string(src.lVal); break;
        case VT_R4: text = numberText(src.fltVal); break;
        case VT_R8: text = numberText(src.dblVal); break;
        // Booleans become the same words that the BOOL branch reads back.
        case VT_BOOL: text = src.boolVal ? "True" : "False"; break;
        default: return DISP_E_TYPEMISMATCH;
      }
      BSTR s = vorna::com::bstrFromUtf8(text);
      if (!s) return E_OUTOFMEMORY;
      result->vt = VT_BSTR;
      result->bstrVal = s;
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_POINTER;
  // An unknown tag may hold anything, so the value is left alone rather than freed.
  if (!knownType(v->vt)) return DISP_E_BADVARTYPE;
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (v->pdispVal) v->pdispVal->Release();
      break;
    default: break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_POINTER;
  if (!knownType(src->vt)) return DISP_E_BADVARTYPE;
  if (dest == src) return S_OK;
  // The copy, with its own string or reference, is made before dest is cleared. If the string
  // allocation fails, dest stays unchanged. If dest already holds the same object, the added
  // reference keeps it alive through the clear.
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if (src->vt == VT_UNKNOWN && src->punkVal) {
    src->punkVal->AddRef();
  } else if (src->vt == VT_DISPATCH && src->pdispVal) {
    src->pdispVal->AddRef();
  }
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t, VARTYPE vt) {
  if (!dest || !src) return E_POINTER;
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = convert(*src, vt, &result);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // dest's type is checked only after the conversion, and its old value is cleared only once
  // everything has succeeded.
  if (!knownType(dest->vt)) {
    VariantClear(&result);
    return DISP_E_BADVARTYPE;
  }
  VariantClear(dest);  // after the conversion: dest may be src
  *dest = result;
  return S_OK;
}

namespace vorna::com {

Variant Variant::i4(int32_t x) {
  Variant v;
  v.v_.vt = VT_I4;
  v.v_.lVal = x;
  return v;
}

Variant Variant::integer(int32_t x) {
  Variant v;
  v.v_.vt = VT_INT;
  v.v_.intVal = x;
  return v;
}

Variant Variant::r4(float x) {
  Variant v;
  v.v_.vt = VT_R4;
  v.v_.fltVal = x;
  return v;
}

Variant Variant::r8(double x) {
  Variant v;
  v.v_.vt = VT_R8;
  v.v_.dblVal = x;
  return v;
}

Variant Variant::boolean(bool x) {
  Variant v;
  v.v_.vt = VT_BOOL;
  v.v_.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

Variant Variant::str(std::u16string_view text) {
  Variant v;
  // If the allocation fails, the Variant stays EMPTY rather than holding a null BSTR.
  BSTR s = bstrFrom(text);
  if (s) {
    v.v_.vt = VT_BSTR;
    v.v_.bstrVal = s;
  }
  return v;
}

Variant Variant::utf8(std::string_view text) {
  Variant v;
  // A null BSTR from bstrFromUtf8 leaves the Variant EMPTY.
  BSTR s = bstrFromUtf8(text);
  if (s) {
    v.v_.vt = VT_BSTR;
    v.v_.bstrVal = s;
  }
  return v;
}

std::string variantText(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "<empty>";
    case VT_NULL: return "<null>";
    case VT_I4:
    case VT_INT: return std::to_string(v.lVal);
    case VT_R4: return numberText(v.fltVal);
    case VT_R8: return numberText(v.dblVal);
    case VT_BOOL: return v.boolVal ? "True" : "False";
    // A string that is not valid UTF-16 is shown as a marker instead of causing a failure.
    case VT_BSTR: return bstrToUtf8(v.bstrVal).value_or("<invalid UTF-16>");
    case VT_ERROR: return hresultName(v.scode);
    case VT_UNKNOWN:
    case VT_DISPATCH: return "<object>";
    default: return "<type " + std::to_string(v.vt) + ">";
  }
}

std::string vartypeName(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I4: return "I4";
    case VT_R4: return "R4";
    case VT_R8: return "R8";
    case VT_BSTR: return "BSTR";
    case VT_DISPATCH: return "DISPATCH";
    case VT_ERROR: return "ERROR";
    case VT_BOOL: return "BOOL";
    case VT_UNKNOWN: return "UNKNOWN";
    case VT_INT: return "INT";
    default: return std::to_string(vt);
  }
}

}  // namespace vorna::com
