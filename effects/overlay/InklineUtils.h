// Text helpers of the text overlay: the font-setting string, the derivation of
// the drawn text from the text property, and the colour encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/Font.h"

namespace vorna::effects {

class InklineUtils {
 public:
  // The comma-separated fields of text, in order (no field is dropped, so
  // "a,,b" has three and "" one).
  static std::vector<std::u16string> splitFields(std::u16string_view text);
  // Field k of split fields; the last field stands in for fields beyond it.
  static const std::u16string& field(const std::vector<std::u16string>& fields, size_t k);
  // Reads a number the way the C function atol does (leading white space, an
  // optional sign, decimal digits up to the first other character; no digits
  // gives 0), looking at the first 19 characters only. Values beyond the
  // 32-bit range are clamped to it.
  static int32_t parseLong(std::u16string_view text);

  // Faces are cut to this many characters.
  static constexpr size_t kMaxFaceChars = 31;

  // "height,width,escapement,orientation,weight,italic,underline,strikeout,
  // charset,outprecision,clipprecision,quality,pitchandfamily,face": thirteen
  // "%i," numbers and the face. In render scale the stored height and width
  // are three times the reported ones and are divided by 3 (toward zero).
  static std::u16string formatFontSetting(const gdi::LogFont& font, bool renderScale);
  // Builds a font description from such a string. Never fails: missing fields
  // repeat the last one, numbers that are not numbers read as 0, the quality
  // is always 4 (anti-aliased), the face is cut to 31 characters. In render
  // scale height and width are multiplied by 3 (clamped to 32 bits).
  static gdi::LogFont parseFontSetting(std::u16string_view text, bool renderScale);

  // The text the overlay draws for a text property value: the value up to its
  // first NUL, without one leading "{" and one trailing "}", with backslash-n
  // made a line feed and then backslash-r a carriage return, framed as
  // "\r\n" + text + "\r\n " (an empty first line and a last line of one space).
  static std::u16string drawnText(std::u16string_view textString);

  // 0xRRGGBB <-> the stored form with red in bits 0-7 and blue in 16-23.
  static constexpr int32_t swapRedBlue(int32_t c) { return (c & 0x00FF00) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF); }
  // Multiplies by 3 for render scale, clamped to the 32-bit range.
  static int32_t times3(int32_t v);
};

}  // namespace vorna::effects
