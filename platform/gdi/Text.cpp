#include "platform/gdi/Text.h"

#include <algorithm>

#include "platform/gdi/Layout.h"

namespace gdi {

namespace {

bool isBreak(char32_t c) { return c == U'\r' || c == U'\n'; }

// Blends colour (alpha 255) into dst with coverage c, two channels at a time;
// equals mul255(colour, c) + mul255(dst, 255 - c) per channel.
inline uint32_t blendCoverage(uint32_t dst, uint32_t colourArgb, uint32_t c) {
  const uint32_t ic = 255 - c;
  auto lanes = [](uint32_t x, uint32_t w) {
    uint32_t t = x * w + 0x00800080u;
    return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  };
  const uint32_t rb = lanes(colourArgb & 0x00FF00FFu, c) + lanes(dst & 0x00FF00FFu, ic);
  const uint32_t ag = lanes((colourArgb >> 8) & 0x00FF00FFu, c) + lanes((dst >> 8) & 0x00FF00FFu, ic);
  return rb | (ag << 8);
}

}  // namespace

std::u32string decodeUtf16(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      out.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      out.push_back(0xFFFD);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// Splits text at its breaks and wraps each line at wrapWidth. advance[i] is
// the width of code point i; breakBefore (when given) marks where a line may
// also break inside a word.
std::vector<TextLine> wrapLines(std::u32string_view text, const int* advance, const uint8_t* breakBefore,
                                int wrapWidth) {
  std::vector<TextLine> lines;
  size_t pos = 0;
  const size_t n = text.size();
  while (true) {
    // One hard line [pos, hardEnd).
    size_t hardEnd = pos;
    while (hardEnd < n && !isBreak(text[hardEnd])) ++hardEnd;
    if (hardEnd == pos) {
      lines.push_back({pos, pos, 0});
    } else {
      size_t start = pos;
      while (start < hardEnd) {
        size_t lineEnd = start;  // end of the last word taken
        int lineWidth = 0;       // width of [start, lineEnd)
        int width = 0;           // width up to i, spaces included
        size_t i = start;
        while (i < hardEnd) {
          size_t j = i;
          int w = width;
          while (j < hardEnd && text[j] == U' ') w += advance[j++];
          while (j < hardEnd && text[j] != U' ') {
            w += advance[j++];
            if (breakBefore && j < hardEnd && breakBefore[j]) break;
          }
          if (w > wrapWidth && lineEnd > start) break;
          lineEnd = j;
          lineWidth = w;
          width = w;
          i = j;
        }
        // Trailing spaces of the line do not count.
        size_t visibleEnd = lineEnd;
        while (visibleEnd > start && text[visibleEnd - 1] == U' ') lineWidth -= advance[--visibleEnd];
        lines.push_back({start, lineEnd, lineWidth});
        start = lineEnd;
        while (start < hardEnd && text[start] == U' ') ++start;
      }
    }
    if (hardEnd >= n) break;
    // CR LF and LF CR are one break each.
    size_t next = hardEnd + 1;
    if (next < n && isBreak(text[next]) && text[next] != text[hardEnd]) ++next;
    pos = next;
    if (pos >= n) break;  // a break at the very end opens no further line
  }
  return lines;
}

void prepare(Font& font, PreparedText& p) {
  p.runs.clear();
  p.breakBefore.clear();
  if (needsShaping(font, p.chars)) {
    shapeText(font, p);
    return;
  }
  p.shaped = false;
  p.advance.resize(p.chars.size());
  for (size_t i = 0; i < p.chars.size(); ++i) p.advance[i] = isBreak(p.chars[i]) ? 0 : font.advance(p.chars[i]);
}

// The font's prepared text for text, and its lines at wrapWidth, from the
// cache when the font laid out the same text before.
struct Laid {
  const PreparedText& prepared;
  const std::vector<TextLine>& lines;
};

Laid laidOut(Font& font, std::u16string_view text, int wrapWidth) {
  LayoutCache& cache = font.layoutCache();
  if (!cache.valid || cache.text != text) {
    cache.valid = false;
    cache.text.assign(text);
    cache.prepared.chars = decodeUtf16(text);
    prepare(font, cache.prepared);
    cache.wrapped.clear();
    cache.valid = true;
  }
  for (const LayoutCache::Wrapped& w : cache.wrapped) {
    if (w.wrapWidth == wrapWidth) return {cache.prepared, w.lines};
  }
  constexpr size_t kWidthsKept = 4;
  if (cache.wrapped.size() >= kWidthsKept) cache.wrapped.erase(cache.wrapped.begin());
  const PreparedText& p = cache.prepared;
  cache.wrapped.push_back({wrapWidth, wrapLines(p.chars, p.advance.data(),
                                                p.breakBefore.empty() ? nullptr : p.breakBefore.data(), wrapWidth)});
  return {cache.prepared, cache.wrapped.back().lines};
}

// Blends a glyph with its pen at (penX, baseline), clipped to [cx0, cx1) x [cy0, cy1).
void blitGlyph(const Glyph& g, int penX, int baseline, const dxt::Surface& target, int cx0, int cy0, int cx1, int cy1,
               uint32_t argb) {
  const int gx0 = penX + g.left, gy0 = baseline - g.top;
  const int x0 = std::max(gx0, cx0), x1 = std::min(gx0 + g.width, cx1);
  const int y0 = std::max(gy0, cy0), y1 = std::min(gy0 + g.height, cy1);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* cov = g.coverage.data() + static_cast<size_t>(y - gy0) * static_cast<size_t>(g.width);
    uint32_t* row = target.row(y);
    for (int px = x0; px < x1; ++px) {
      const uint32_t c = cov[px - gx0];
      if (c == 0) continue;
      row[px] = c == 255 ? argb : blendCoverage(row[px], argb, c);
    }
  }
}

}  // namespace

std::vector<TextLine> layoutLines(Font& font, std::u32string_view text, int wrapWidth) {
  PreparedText p;
  p.chars.assign(text);
  prepare(font, p);
  return wrapLines(p.chars, p.advance.data(), p.breakBefore.empty() ? nullptr : p.breakBefore.data(), wrapWidth);
}

TextExtent measureText(Font& font, std::u16string_view text, int wrapWidth, Align /*align*/) {
  const Laid laid = laidOut(font, text, wrapWidth);
  TextExtent e;
  for (const TextLine& l : laid.lines) e.width = std::max(e.width, l.width);
  e.height = static_cast<int>(laid.lines.size()) * font.height();
  return e;
}

void drawText(Font& font, std::u16string_view text, const dxt::Surface& target, const Rect& rect, Align align,
              uint32_t colour) {
  if (target.empty()) return;
  // Clip box: rect within the target.
  const int cx0 = std::max(rect.left, 0), cy0 = std::max(rect.top, 0);
  const int cx1 = std::min(rect.right, target.width), cy1 = std::min(rect.bottom, target.height);
  if (cx0 >= cx1 || cy0 >= cy1) return;
  const uint32_t argb = 0xFF000000u | (colour & 0xFFFFFFu);

  const Laid laid = laidOut(font, text, rect.width());
  const PreparedText& p = laid.prepared;
  const std::vector<TextLine>& lines = laid.lines;
  const int lineHeight = font.height();
  const LogFont& d = font.description();

  auto fillBar = [&](int x0, int x1, int y0, int y1) {
    x0 = std::max(x0, cx0), x1 = std::min(x1, cx1), y0 = std::max(y0, cy0), y1 = std::min(y1, cy1);
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = target.row(y);
      for (int x = x0; x < x1; ++x) row[x] = argb;
    }
  };

  for (size_t li = 0; li < lines.size(); ++li) {
    const TextLine& line = lines[li];
    const int top = rect.top + static_cast<int>(li) * lineHeight;
    if (top >= cy1) break;
    if (top + lineHeight <= cy0) continue;
    int x = rect.left;
    if (align == Align::Center) {
      x = rect.left + (rect.width() - line.width) / 2;
    } else if (align == Align::Right) {
      x = rect.right - line.width;
    }
    const int baseline = top + font.ascent();
    const int lineStart = x;
    if (!p.shaped) {
      for (size_t i = line.begin; i < line.end; ++i) {
        const Glyph& g = font.glyph(p.chars[i]);
        blitGlyph(g, x, baseline, target, cx0, cy0, cx1, cy1, argb);
        x += g.advance;
      }
    } else {
      // Trailing spaces are left out so that they do not move a right-to-left
      // line; the line's width never counted them.
      size_t visibleEnd = line.end;
      while (visibleEnd > line.begin && p.chars[visibleEnd - 1] == U' ') --visibleEnd;
      for (const LinePiece& piece : visualPieces(p, line.begin, visibleEnd)) {
        for (size_t gi = piece.firstGlyph; gi < piece.lastGlyph; ++gi) {
          const ShapedGlyph& sg = piece.run->glyphs[gi];
          const Glyph& g = font.glyphById(piece.run->face, sg.id);
          blitGlyph(g, x + sg.xOffset, baseline - sg.yOffset, target, cx0, cy0, cx1, cy1, argb);
          x += sg.advance;
        }
      }
    }
    if (d.underline) {
      const int y0 = baseline + font.underlineOffset();
      fillBar(lineStart, lineStart + line.width, y0, y0 + font.underlineThickness());
    }
    if (d.strikeOut) {
      const int y0 = baseline + font.strikeOutOffset();
      fillBar(lineStart, lineStart + line.width, y0, y0 + font.strikeOutThickness());
    }
  }
}

}  // namespace gdi
