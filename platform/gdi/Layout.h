// Text prepared for measuring and drawing: decoded, and for text beyond the
// simple scripts shaped, split into bidirectional runs and given its break
// opportunities. Internal to platform/gdi.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/Text.h"

namespace gdi {

class Font;

// One shaped glyph, in whole pixels.
struct ShapedGlyph {
  uint32_t id = 0;       // glyph index in its face
  uint32_t cluster = 0;  // index of the first code point of its cluster
  int advance = 0;
  int xOffset = 0;
  int yOffset = 0;  // upward
};

// A run of code points [begin, end) of one face, script and embedding level,
// its glyphs in visual order (left to right).
struct ShapedRun {
  size_t begin = 0;
  size_t end = 0;
  int face = 0;
  uint8_t level = 0;  // odd: right to left
  std::vector<ShapedGlyph> glyphs;
};

struct PreparedText {
  std::u32string chars;
  // Per code point: the width of the cluster it starts, 0 inside a cluster
  // and for line breaks.
  std::vector<int> advance;
  bool shaped = false;  // false: one glyph per code point from face 0, in logical order
  // With shaped text: 1 where a line may break inside a word (between two
  // characters of wide East Asian scripts, by the Unicode line-breaking rules).
  std::vector<uint8_t> breakBefore;
  std::vector<ShapedRun> runs;
};

// The last text a font laid out and its lines at the widths asked for.
struct LayoutCache {
  bool valid = false;
  std::u16string text;
  PreparedText prepared;
  struct Wrapped {
    int wrapWidth = 0;
    std::vector<TextLine> lines;
  };
  std::vector<Wrapped> wrapped;  // the last few widths
};

// Whether the text needs the shaper: a code point outside the scripts that
// draw one glyph per character (Latin, Greek, Cyrillic and common symbols,
// without combining marks), or one the chosen face lacks.
bool needsShaping(Font& font, std::u32string_view chars);

// Fills prepared.advance, breakBefore and runs for prepared.chars.
void shapeText(Font& font, PreparedText& prepared);

// The pieces of a laid-out line [begin, end) in visual order: the part of
// each run inside the line, reordered by the bidirectional algorithm.
struct LinePiece {
  const ShapedRun* run = nullptr;
  size_t firstGlyph = 0;  // glyphs of run->glyphs in [firstGlyph, lastGlyph) belong to the line
  size_t lastGlyph = 0;
};
std::vector<LinePiece> visualPieces(const PreparedText& prepared, size_t begin, size_t end);

}  // namespace gdi
