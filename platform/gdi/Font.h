// Fonts made from the 14-field font description of the effects' property
// interface, resolved through fontconfig and rasterised with FreeType.
//
// A font is a chain of faces: face 0 is the face the description resolves to;
// a character it lacks is drawn from the best installed face that has it
// (fontconfig's choice for the same family, weight and slant), at the same
// size. Fallback faces join the chain the first time text needs them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct hb_font_t;

namespace gdi {

struct LayoutCache;

// Pitch and family byte: low two bits the pitch, high four bits the family.
constexpr uint8_t kFixedPitch = 1;
constexpr uint8_t kVariablePitch = 2;
constexpr uint8_t kFamilyRoman = 0x10;       // serif
constexpr uint8_t kFamilySwiss = 0x20;       // sans-serif
constexpr uint8_t kFamilyModern = 0x30;      // monospace
constexpr uint8_t kFamilyScript = 0x40;      // cursive
constexpr uint8_t kFamilyDecorative = 0x50;  // fantasy
constexpr uint8_t kAntialiasedQuality = 4;

// The font description. Sizes are in pixels.
struct LogFont {
  int32_t height = 0;       // < 0: character (em) height; > 0: cell height (ascent + descent); 0: 16 px em
  int32_t width = 0;        // average character width; 0 keeps the face's own proportions
  int32_t escapement = 0;   // tenths of a degree; not supported (text stays horizontal)
  int32_t orientation = 0;  // tenths of a degree; not supported
  int32_t weight = 0;       // 0 = normal, 100..900 (400 normal, 700 bold)
  uint8_t italic = 0;       // non-zero: italic or oblique
  uint8_t underline = 0;    // non-zero: underlined lines
  uint8_t strikeOut = 0;    // non-zero: struck-out lines
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  std::string faceName;  // UTF-8, at most 31 characters; empty = fontconfig's default

  bool operator==(const LogFont&) const = default;
};

// One rendered glyph: an 8-bit coverage bitmap placed relative to the pen.
struct Glyph {
  int left = 0;  // bitmap's left edge relative to the pen position, pixels
  int top = 0;   // bitmap's top edge above the baseline, pixels
  int width = 0;
  int height = 0;
  int advance = 0;                // pen advance, whole pixels
  std::vector<uint8_t> coverage;  // width x height, row by row
};

// A realised font. Not thread-safe: one thread uses a font at a time (the
// effects render one frame at a time per object).
class Font {
 public:
  // Nothing, with *error set when given, when no font file matches or
  // FreeType cannot open it.
  static std::unique_ptr<Font> create(const LogFont& description, std::string* error = nullptr);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const LogFont& description() const { return description_; }
  const std::string& family() const { return family_; }  // resolved family name
  const std::string& file() const { return file_; }      // resolved font file

  // Metrics in pixels. height() is the cell height (ascent + descent), the
  // distance between the tops of two lines.
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }
  int height() const { return ascent_ + descent_; }
  int averageCharWidth() const { return averageCharWidth_; }

  // The glyph of a Unicode code point (the face's missing-glyph box when it
  // lacks it). Glyphs are cached; the reference stays valid until the next
  // call of glyph() (glyphs too large to cache are rendered anew each time).
  const Glyph& glyph(char32_t codePoint);
  // The pen advance of a code point, pixels (from the cache when it can).
  int advance(char32_t codePoint);

  // The face of the chain that draws a code point: 0 when the chosen face has
  // it, else a fallback face that has it, else 0 (its missing-glyph box).
  int faceFor(char32_t codePoint);
  // Whether face 0 has a glyph of its own for the code point.
  bool hasGlyph(char32_t codePoint) const;
  // Whether a face's glyph covers the code point.
  bool faceHasGlyph(int face, char32_t codePoint) const;
  int faceCount() const;
  const std::string& faceFile(int face) const;
  // The HarfBuzz font of a face, in 26.6 pixels; null for a face index out of range.
  hb_font_t* shaper(int face);
  // Pixels a synthetic emboldening adds to every advance of a face (26.6).
  long emboldenAdvance(int face) const;
  // The glyph of a face by glyph index (as the shaper gives them). Cached like
  // glyph(); the reference stays valid until the next glyph() or glyphById().
  const Glyph& glyphById(int face, uint32_t glyphIndex);

  // Measured and shaped text of the last strings this font laid out; owned by
  // the text layout (Text.cpp).
  LayoutCache& layoutCache();

  // Glyph bitmaps larger than this are not kept.
  static constexpr size_t kMaxCachedGlyphBytes = 256 * 1024;

  // Underline and strike-out bars: top edge relative to the baseline (positive
  // downward) and thickness, pixels.
  int underlineOffset() const { return underlineOffset_; }
  int underlineThickness() const { return underlineThickness_; }
  int strikeOutOffset() const { return strikeOutOffset_; }
  int strikeOutThickness() const { return strikeOutThickness_; }

 private:
  Font();
  struct FreeType;
  struct Face;

  LogFont description_;
  std::string family_;
  std::string file_;
  std::unique_ptr<FreeType> ft_;
  int ascent_ = 0;
  int descent_ = 0;
  int averageCharWidth_ = 0;
  int underlineOffset_ = 0;
  int underlineThickness_ = 1;
  int strikeOutOffset_ = 0;
  int strikeOutThickness_ = 1;
  double emPixels_ = 16;   // em size, pixels
  double emPixelsX_ = 16;  // horizontal em size, pixels
  bool render(int face, uint32_t glyphIndex, Glyph* out);
  const Glyph& cached(std::unordered_map<uint64_t, Glyph>& cache, uint64_t key, int face, uint32_t glyphIndex);
  int addFallbackFace(char32_t codePoint);

  std::unordered_map<uint64_t, Glyph> glyphs_;    // by code point; a large glyph is kept without its bitmap
  std::unordered_map<uint64_t, Glyph> idGlyphs_;  // by face and glyph index
  Glyph scratch_;                                 // the last large glyph rendered
  std::unordered_map<char32_t, int> fallback_;    // code point -> face, for code points face 0 lacks
  std::unique_ptr<LayoutCache> layoutCache_;
};

}  // namespace gdi
