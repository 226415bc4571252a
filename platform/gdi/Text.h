// DrawText-style measuring and drawing of word-wrapped text into ARGB32
// buffers.
//
// Lines break at carriage return, line feed, and at the pairs CR LF and LF CR
// (each pair is one break), and are wrapped at spaces so that each fits the
// wrap width; a single word wider than the width is not broken and makes its
// line wider, except that words of wide East Asian characters (Chinese,
// Japanese, Korean) break between characters where the Unicode line-breaking
// rules allow. Spaces at a wrap point are dropped; trailing spaces do not
// count towards a line's width. Every line, empty or not, is font.height()
// pixels high; a break at the very end of the text opens no further line.
//
// Text in the simple scripts (Latin, Greek, Cyrillic and common symbols, all
// in the chosen face) is drawn one glyph per character. Other text is shaped
// with HarfBuzz in runs of one face, script and direction; characters the
// chosen face lacks come from fallback faces (Font::faceFor); each line is
// ordered by the Unicode bidirectional algorithm, the paragraph direction
// taken from the first strong character of each paragraph (hard line).
// Alignment stays physical: left is left for right-to-left lines too.
//
// The last text a font laid out is kept with the font, so drawing the text
// that was just measured does not lay it out again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dxt/Surface.h"
#include "platform/gdi/Font.h"

namespace gdi {

enum class Align { Left = 0, Center = 1, Right = 2 };

// Edges in pixels; right and bottom are exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct TextExtent {
  int width = 0;   // widest line, pixels
  int height = 0;  // all lines, pixels
};

// One laid-out line: code points [begin, end) of the decoded text and its width.
struct TextLine {
  size_t begin = 0;
  size_t end = 0;
  int width = 0;
};

// UTF-16 to code points; an unpaired surrogate becomes U+FFFD.
std::u32string decodeUtf16(std::u16string_view text);

// Splits and wraps text at wrapWidth (pixels).
std::vector<TextLine> layoutLines(Font& font, std::u32string_view text, int wrapWidth);

// The extent of the text wrapped at wrapWidth. The alignment does not change
// the extent; it is taken for symmetry with drawText.
TextExtent measureText(Font& font, std::u16string_view text, int wrapWidth, Align align);

// Draws the text wrapped at rect's width, each line aligned within rect,
// clipped to rect and to the target, in colour 0xRRGGBB. Only pixels that
// glyphs (and underline or strike-out bars) cover change: each is blended
// with the colour by its coverage, alpha included, so fully covered pixels
// become opaque. rect may lie partly or wholly outside the target.
void drawText(Font& font, std::u16string_view text, const dxt::Surface& target, const Rect& rect, Align align,
              uint32_t colour);

}  // namespace gdi
