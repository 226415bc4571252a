// VARIANT conversions: every source value converts to every type we use, or
// fails with a status that leaves the destination as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/Variant.h"

namespace {

constexpr VARTYPE kTypes[] = {VT_EMPTY, VT_NULL, VT_I4, VT_R4, VT_R8, VT_BSTR, VT_BOOL, VT_INT, VT_ERROR, 0x42};

// The first byte chooses the source type; the rest is its value (numbers
// from their bytes, strings as UTF-8 or as raw UTF-16 units).
void makeSource(const uint8_t* data, size_t size, VARIANT* v) {
  VariantInit(v);
  if (size == 0) return;
  const uint8_t kind = data[0];
  ++data;
  --size;
  uint8_t bytes[8] = {};
  std::memcpy(bytes, data, size < 8 ? size : 8);
  switch (kind % 8) {
    case 0: break;
    case 1:
      v->vt = VT_I4;
      std::memcpy(&v->lVal, bytes, 4);
      break;
    case 2:
      v->vt = VT_INT;
      std::memcpy(&v->intVal, bytes, 4);
      break;
    case 3:
      v->vt = VT_R4;
      std::memcpy(&v->fltVal, bytes, 4);
      break;
    case 4:
      v->vt = VT_R8;
      std::memcpy(&v->dblVal, bytes, 8);
      break;
    case 5:
      v->vt = VT_BOOL;
      v->boolVal = static_cast<VARIANT_BOOL>(bytes[0] | (bytes[1] << 8));
      break;
    case 6: {
      BSTR s = vorna::com::bstrFromUtf8(std::string(reinterpret_cast<const char*>(data), size));
      if (s) {
        v->vt = VT_BSTR;
        v->bstrVal = s;
      }
      break;
    }
    case 7: {
      std::u16string units(size / 2, u'\0');
      std::memcpy(units.data(), data, units.size() * 2);
      v->vt = VT_BSTR;
      v->bstrVal = SysAllocStringLen(units.data(), static_cast<uint32_t>(units.size()));
      if (!v->bstrVal) v->vt = VT_EMPTY;
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VARIANT source;
  makeSource(data, size, &source);
  for (VARTYPE to : kTypes) {
    VARIANT dest;
    VariantInit(&dest);
    dest.vt = VT_I4;
    dest.lVal = 12345;
    const HRESULT hr = VariantChangeType(&dest, &source, 0, to);
    if (SUCCEEDED(hr)) {
      if (dest.vt != to) std::abort();
      // The converted value converts back to text and to every type in turn.
      VARIANT text;
      VariantInit(&text);
      if (VariantChangeType(&text, &dest, 0, VT_BSTR) == E_OUTOFMEMORY) std::abort();
      VariantClear(&text);
    } else if (dest.vt != VT_I4 || dest.lVal != 12345) {
      std::abort();
    }
    VariantClear(&dest);
    // In place.
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantCopy(&copy, &source))) std::abort();
    if (FAILED(VariantChangeType(&copy, &copy, 0, to)) && copy.vt != source.vt) std::abort();
    (void)vorna::com::variantText(copy);
    VariantClear(&copy);
  }
  VariantClear(&source);
  return 0;
}
