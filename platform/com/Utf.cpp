/*
 * Converts between UTF-16 and either UTF-8 or the locale's multibyte encoding. UTF-16 input is
 * first decoded into code points by decodeUtf16, and each point is then re-encoded. UTF-8 input is
 * decoded byte by byte with its own checks. On every call, toNarrow and toWide ask useUtf8 whether
 * to take the direct UTF-8 path; otherwise they go through wcrtomb or mbrtowc, with one conversion
 * state kept across the whole string. Each failure returns nothing and, when asked, one line of
 * error text.
 */
#include "platform/com/Utf.h"

#include <langinfo.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>

namespace vorna::com {

namespace {

// Returns false so a failing decoder can set the message and return in one statement. A null error
// pointer just skips the message.
bool setError(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Decodes UTF-16 into code points; false on an unpaired surrogate.
bool decodeUtf16(std::u16string_view wide, std::u32string& out, std::string* error) {
  out.clear();
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) {
        return setError(error, "invalid UTF-16: unpaired high surrogate at position " + std::to_string(i));
      }
      // A high and a low surrogate join into one code point: D83D DE00 gives 0x10000 + (0x3D <<
      // 10) + 0x200 = 0x1F600, and i then skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return setError(error, "invalid UTF-16: unpaired low surrogate at position " + std::to_string(i));
    }
    out.push_back(c);
  }
  return true;
}

// The inverse of the pairing in decodeUtf16: 0x1F600 minus 0x10000 is 0xF600, which splits into
// 0xD800 + 0x3D and 0xDC00 + 0x200.
void encodeUtf16(char32_t c, std::u16string& out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// Uses one to four bytes depending on range: U+00E9 is below 0x800 and becomes C3 A9.
void encodeUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// True when the current locale's encoding is plain ASCII or UTF-8, where the
// conversion is done as UTF-8 directly.
bool useUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  // When no codeset name is returned, the UTF-8 path is taken.
  if (!codeset) return true;
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
         std::strcmp(codeset, "ASCII") == 0 || std::strcmp(codeset, "US-ASCII") == 0;
}

}  // namespace

std::optional<std::string> utf16ToUtf8(std::u16string_view wide, std::string* error) {
  std::u32string points;
  if (!decodeUtf16(wide, points, error)) return std::nullopt;
  std::string out;
  out.reserve(wide.size());
  for (char32_t c : points) encodeUtf8(c, out);
  return out;
}

std::optional<std::u16string> utf8ToUtf16(std::string_view s, std::string* error) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int extra;
    char32_t c;
    // The lead byte gives the number of continuation bytes and its payload bits. A continuation
    // byte (80 to BF) used as a lead, or any byte from F8 up, is invalid.
    if (b < 0x80) {
      extra = 0;
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      c = b & 0x07;
    } else {
      setError(error, "invalid UTF-8 at byte " + std::to_string(i));
      return std::nullopt;
    }
    // Every extra byte must lie inside the text. A lone C3 at the end (i 0, extra 1, size 1) is
    // reported as truncated rather than read past the end.
    if (i + static_cast<size_t>(extra) >= s.size()) {
      setError(error, "truncated UTF-8 at byte " + std::to_string(i));
      return std::nullopt;
    }
    for (int k = 1; k <= extra; ++k) {
      unsigned char cb = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cb & 0xC0) != 0x80) {
        setError(error, "invalid UTF-8 at byte " + std::to_string(i));
        return std::nullopt;
      }
      c = (c << 6) | (cb & 0x3F);
    }
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // kMin rejects overlong forms: C0 80 decodes to 0, which is below 0x80 for two bytes. Values
    // above U+10FFFF and surrogate code points are refused too. Each error names the offset of the
    // lead byte.
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      setError(error, "invalid UTF-8 at byte " + std::to_string(i));
      return std::nullopt;
    }
    encodeUtf16(c, out);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::optional<std::string> toNarrow(std::u16string_view wide, std::string* error) {
  if (useUtf8()) return utf16ToUtf8(wide, error);
  std::u32string points;
  if (!decodeUtf16(wide, points, error)) return std::nullopt;
  std::string out;
  std::mbstate_t state{};
  char buf[MB_LEN_MAX];
  for (size_t i = 0; i < points.size(); ++i) {
    // Each code point goes to wcrtomb as one wchar_t, with the state carried from character to
    // character. A result of -1 means the locale cannot express that character.
    size_t n = std::wcrtomb(buf, static_cast<wchar_t>(points[i]), &state);
    if (n == static_cast<size_t>(-1)) {
      setError(error, "character U+" + std::to_string(static_cast<unsigned long>(points[i])) + " at position " +
                          std::to_string(i) + " has no form in the locale's encoding");
      return std::nullopt;
    }
    out.append(buf, n);
  }
  return out;
}

std::optional<std::u16string> toWide(std::string_view narrow, std::string* error) {
  if (useUtf8()) return utf8ToUtf16(narrow, error);
  std::u16string out;
  std::mbstate_t state{};
  size_t i = 0;
  while (i < narrow.size()) {
    wchar_t wc = 0;
    size_t n = std::mbrtowc(&wc, narrow.data() + i, narrow.size() - i, &state);
    // A result of -2 is an incomplete sequence at the end of the text; it is treated as invalid,
    // like -1.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      setError(error, "invalid multibyte sequence at byte " + std::to_string(i));
      return std::nullopt;
    }
    if (n == 0) n = 1;  // an embedded zero byte
    encodeUtf16(static_cast<char32_t>(wc), out);
    i += n;
  }
  return out;
}

}  // namespace vorna::com
