/*
 * Formats, parses and orders GUIDs; runtime parsing reuses the same constexpr parser that backs
 * compile-time guid().
 */
#include "platform/com/Guid.h"

#include <cstdio>
#include <cstring>

namespace vorna::com {

std::optional<GUID> parseGuid(std::string_view text) { return detail::parse(text); }

std::string formatGuid(const GUID& g) {
  // 38 characters (braces, 32 hex digits and four hyphens) plus the terminator.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Compares the fields in order, then Data4 bytewise, which gives a strict ordering fit for map
// keys.
bool GuidLess::operator()(const GUID& a, const GUID& b) const {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  return std::memcmp(a.Data4, b.Data4, 8) < 0;
}

}  // namespace vorna::com
