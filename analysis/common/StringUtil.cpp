/*
 * Each conversion passes its arguments unchanged to the COM layer's function of the same name, so
 * the locale handling and the error texts are those of platform/com/Utf.h.
 */
#include "analysis/common/StringUtil.h"

#include "platform/com/Utf.h"

namespace StringUtil {

std::optional<std::string> toNarrow(std::u16string_view wide, std::string* error) {
  return vorna::com::toNarrow(wide, error);
}

std::optional<std::u16string> toWide(std::string_view narrow, std::string* error) {
  return vorna::com::toWide(narrow, error);
}

std::optional<std::string> utf16ToUtf8(std::u16string_view wide, std::string* error) {
  return vorna::com::utf16ToUtf8(wide, error);
}

std::optional<std::u16string> utf8ToUtf16(std::string_view narrow, std::string* error) {
  return vorna::com::utf8ToUtf16(narrow, error);
}

}  // namespace StringUtil
