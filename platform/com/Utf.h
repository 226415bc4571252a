// Text conversions at the COM boundary: strings cross it as UTF-16 (BSTR,
// OLE strings) and are used inside in UTF-8 or in the process's multibyte
// encoding (the current locale's; UTF-8 under a UTF-8 locale). Where the
// locale's encoding is plain ASCII (the C locale) text is converted as UTF-8,
// so that a valid name never fails to convert.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorna::com {

// UTF-8 <-> UTF-16 regardless of the locale. Nothing, with *error set when
// given, for invalid input (an unpaired surrogate; a malformed, overlong or
// truncated UTF-8 sequence).
std::optional<std::string> utf16ToUtf8(std::u16string_view wide, std::string* error = nullptr);
std::optional<std::u16string> utf8ToUtf16(std::string_view narrow, std::string* error = nullptr);

// UTF-16 to the multibyte encoding. Nothing, with *error set when given, for
// invalid UTF-16 or a character the encoding lacks.
std::optional<std::string> toNarrow(std::u16string_view wide, std::string* error = nullptr);

// The multibyte encoding to UTF-16. Nothing, with *error set when given, for a
// byte sequence that is not valid in the encoding.
std::optional<std::u16string> toWide(std::string_view narrow, std::string* error = nullptr);

}  // namespace vorna::com
