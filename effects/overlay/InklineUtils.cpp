/*
 * Converts between a font description and its comma-separated font-setting string, reads numbers
 * leniently, and derives the text an overlay draws. parseFontSetting splits the string with
 * splitFields and reads each position through field, so a short string repeats its last field. It
 * turns numbers into values with parseLong and cuts the face with faceFrom, while
 * formatFontSetting writes the same layout back. Render scale links the two directions: formatting
 * divides height and width by 3, and parsing multiplies them by 3 through times3. None of the
 * helpers keeps state.
 */
#include "effects/overlay/InklineUtils.h"

#include <algorithm>
#include <limits>

#include "platform/com/Utf.h"

namespace vorna::effects {

namespace {

// A string that cannot be converted gives an empty result instead of an error, so a bad face name
// cannot stop formatting.
std::u16string utf8To16(std::string_view s) { return vorna::com::utf8ToUtf16(s).value_or(std::u16string()); }

// The face as UTF-8, cut to at most kMaxFaceChars characters (an unpaired
// surrogate is dropped).
std::string faceFrom(std::u16string_view wide) {
  std::u16string cut;
  size_t chars = 0;
  // The count stops at kMaxFaceChars kept characters, and a surrogate pair is taken whole, so a
  // pair is never split at the cut.
  for (size_t i = 0; i < wide.size() && chars < InklineUtils::kMaxFaceChars; ++i) {
    const char16_t c = wide[i];
    // A high surrogate is kept, and counts as one character, only when a low surrogate follows it.
    // A lone half of either kind is skipped and not counted, so "a", 0xD800, "b" becomes "ab" (2
    // characters).
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
        cut.push_back(c);
        cut.push_back(wide[++i]);
        ++chars;
      }
    } else if (c < 0xDC00 || c >= 0xE000) {
      cut.push_back(c);
      ++chars;
    }
  }
  return vorna::com::utf16ToUtf8(cut).value_or(std::string());
}

}  // namespace

// Every comma ends a field and the text after the last comma is one more field, so n commas give
// n+1 fields. The result is never empty, which field relies on.
std::vector<std::u16string> InklineUtils::splitFields(std::u16string_view text) {
  std::vector<std::u16string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(u',', start);
    if (comma == std::u16string_view::npos) {
      fields.emplace_back(text.substr(start));
      break;
    }
    fields.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return fields;
}

const std::u16string& InklineUtils::field(const std::vector<std::u16string>& fields, size_t k) {
  // An index past the end picks the last element. For example, with fields {"12","0"} and k = 5
  // the result is "0". Because splitFields never returns an empty vector, size() - 1 does not
  // wrap.
  return fields[std::min(k, fields.size() - 1)];
}

int32_t InklineUtils::parseLong(std::u16string_view text) {
  // The cut happens before white space is skipped, so leading spaces use up part of the 19
  // characters.
  text = text.substr(0, std::min<size_t>(text.size(), 19));
  size_t i = 0;
  auto isSpace = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;  // 19 characters hold at most 19 digits: below 10^19, clamped as it grows
  // Once value reaches 2^40 it stays there. This keeps value * 10 within int64 and is still far
  // outside the 32-bit range: "99999999999" reads 2147483647 and "-99999999999" reads -2147483648.
  constexpr int64_t kLimit = int64_t{1} << 40;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = std::min(value * 10 + (text[i] - u'0'), kLimit);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t InklineUtils::times3(int32_t v) {
  // The product is taken in 64 bits before clamping, so 1000000000 gives 2147483647 instead of
  // wrapping.
  return static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{v} * 3, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::u16string InklineUtils::formatFontSetting(const gdi::LogFont& f, bool renderScale) {
  // Integer division truncates toward zero, so a stored height of -25 is reported as -8.
  const int32_t height = renderScale ? f.height / 3 : f.height;
  const int32_t width = renderScale ? f.width / 3 : f.width;
  const int64_t numbers[13] = {height,          width,       f.escapement,    f.orientation, f.weight,
                               f.italic,        f.underline, f.strikeOut,     f.charSet,     f.outPrecision,
                               f.clipPrecision, f.quality,   f.pitchAndFamily};
  std::string text;
  // Every number, including the thirteenth, is followed by a comma, so the face is always field
  // 13.
  for (int64_t n : numbers) text += std::to_string(n) + ",";
  return utf8To16(text) + utf8To16(f.faceName);
}

gdi::LogFont InklineUtils::parseFontSetting(std::u16string_view text, bool renderScale) {
  const std::vector<std::u16string> fields = splitFields(text);
  auto number = [&](size_t k) { return parseLong(field(fields, k)); };
  // Only the low 8 bits are kept: "257" reads 1 and "-1" reads 255.
  auto byte = [&](size_t k) { return static_cast<uint8_t>(static_cast<uint32_t>(number(k)) & 0xFF); };
  gdi::LogFont f;
  f.height = number(0);
  f.width = number(1);
  f.escapement = number(2);
  f.orientation = number(3);
  f.weight = number(4);
  f.italic = byte(5);
  f.underline = byte(6);
  f.strikeOut = byte(7);
  f.charSet = byte(8);
  f.outPrecision = byte(9);
  f.clipPrecision = byte(10);
  f.quality = gdi::kAntialiasedQuality;
  f.pitchAndFamily = byte(12);
  f.faceName = faceFrom(field(fields, 13));
  // Scaling comes after parsing, so a value already clamped by parseLong is tripled and then
  // clamped again by times3.
  if (renderScale) {
    f.height = times3(f.height);
    f.width = times3(f.width);
  }
  return f;
}

std::u16string InklineUtils::drawnText(std::u16string_view textString) {
  // Without a NUL, find returns npos, and the min keeps the whole view.
  std::u16string t(textString.substr(0, std::min(textString.find(u'\0'), textString.size())));
  // The braces are removed before the escapes are replaced, so only a literal first "{" and last
  // "}" are affected.
  if (!t.empty() && t.front() == u'{') t.erase(0, 1);
  if (!t.empty() && t.back() == u'}') t.pop_back();
  // A replacement leaves a control character, never a new backslash pair, so
  // one pass from the start finds every pair.
  auto replace = [&t](char16_t letter, char16_t with) {
    std::u16string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == u'\\' && i + 1 < t.size() && t[i + 1] == letter) {
        out.push_back(with);
        ++i;
      } else {
        out.push_back(t[i]);
      }
    }
    t = std::move(out);
  };
  // The line-feed pass runs first. For example, backslash-r backslash-n becomes backslash-r then
  // LF, and the second pass turns that into CR LF.
  replace(u'n', u'\n');
  replace(u'r', u'\r');
  return u"\r\n" + t + u"\r\n ";
}

}  // namespace vorna::effects
