/*
 * Allocates BSTRs as a 32-bit byte count, the characters, then a zero character, and returns a
 * pointer past the count. Freeing and measuring step back over that prefix. The namespace
 * functions convert between UTF-8, UTF-16 views and BSTRs.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/Utf.h"

// Layout: a 32-bit byte count, the characters, a terminating zero. Plain
// malloc, so that a module and its host, each with its own copy of this code,
// free each other's strings.

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  // The limit keeps the header plus the characters within a 32-bit size, so lengths above about
  // 2^31 − 4 characters return null.
  if (length > (std::numeric_limits<uint32_t>::max() - 8) / sizeof(OLECHAR)) return nullptr;
  const size_t bytes = size_t{length} * sizeof(OLECHAR);
  auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const auto byteCount = static_cast<uint32_t>(bytes);
  std::memcpy(block, &byteCount, sizeof byteCount);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  if (text) {
    std::memcpy(chars, text, bytes);
  } else {
    std::memset(chars, 0, bytes);
  }
  // The terminator is written even when the text holds zeros inside.
  chars[length] = 0;
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR s) {
  if (s) std::free(reinterpret_cast<char*>(s) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR s) {
  if (!s) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(s) - sizeof(uint32_t), sizeof bytes);
  // The stored count is in bytes: 10 bytes give 5 characters.
  return bytes / sizeof(OLECHAR);
}

namespace vorna::com {

BSTR bstrFrom(std::u16string_view text) {
  // A quarter of the 32-bit range stays well under the byte limit SysAllocStringLen enforces.
  if (text.size() > std::numeric_limits<uint32_t>::max() / 4) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

BSTR bstrFromUtf8(std::string_view text) {
  const auto wide = utf8ToUtf16(text);
  return wide ? bstrFrom(*wide) : nullptr;
}

std::optional<std::string> bstrToUtf8(BSTR s) { return utf16ToUtf8(bstrView(s)); }

}  // namespace vorna::com
