// File names arrive from the host as UTF-16 and are used in the process's
// multibyte encoding (the current locale's; UTF-8 under a UTF-8 locale). Where
// the locale's encoding is plain ASCII (the C locale) names are converted as
// UTF-8, so that a valid name never fails to convert. The conversions are the
// COM layer's (platform/com/Utf.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace StringUtil {

// UTF-16 to the multibyte encoding. Nothing, with *error set when given, for
// invalid UTF-16 (an unpaired surrogate) or a character the encoding lacks.
std::optional<std::string> toNarrow(std::u16string_view wide, std::string* error = nullptr);

// The multibyte encoding to UTF-16. Nothing, with *error set when given, for a
// byte sequence that is not valid in the encoding.
std::optional<std::u16string> toWide(std::string_view narrow, std::string* error = nullptr);

// UTF-8 <-> UTF-16 regardless of the locale (for text that is UTF-8 by
// definition, such as command-line values and JSON).
std::optional<std::string> utf16ToUtf8(std::u16string_view wide, std::string* error = nullptr);
std::optional<std::u16string> utf8ToUtf16(std::string_view narrow, std::string* error = nullptr);

}  // namespace StringUtil
