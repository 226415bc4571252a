/*
 * Resolves a LogFont to font files through fontconfig, opens and sizes them with FreeType, and
 * renders glyphs into 8-bit coverage bitmaps for the text code. create() matches and sizes face 0
 * and derives every pixel metric from it. Later, faceFor() and addFallbackFace() append fallback
 * faces to ft_->faces for code points face 0 lacks, at the same em size. shaper(), glyphById() and
 * render() all index that shared faces vector. Rendered glyphs live in glyphs_ and idGlyphs_, and
 * the one glyph too large to keep lives in scratch_.
 */
#include "platform/gdi/Font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <hb-ft.h>
#include <hb.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/gdi/Layout.h"

namespace gdi {

// One face of the chain. Its HarfBuzz font is made when the face joins as a fallback, or on the
// first shaper() call for face 0. FreeType's destructor releases both.
struct Font::Face {
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
  std::string file;
  int index = 0;
  bool embolden = false;
  FT_Pos emboldenStrength = 0;  // 26.6 pixels added to outlines and advances
  bool bitmap = false;          // fixed-size colour bitmaps (emoji), scaled to the em
  double bitmapScale = 1;       // em pixels per strike pixel
};

struct Font::FreeType {
  FT_Library library = nullptr;
  FT_Face face = nullptr;  // faces[0].face
  std::vector<Face> faces;
  // Each HarfBuzz font is destroyed before the FT_Face it references, and the library goes last
  // because every face belongs to it.
  ~FreeType() {
    for (Face& f : faces) {
      if (f.hb) hb_font_destroy(f.hb);
      if (f.face) FT_Done_Face(f.face);
    }
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

// Matching goes through fontconfig's current configuration, which is built
// on first use; one match at a time keeps that first build single-threaded.
std::mutex& fontconfigMutex() {
  static std::mutex m;
  return m;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps bytes of UTF-8 names at or above 0x80 out of std::tolower's
  // undefined negative range.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The generic family that stands in for a face this machine may not have:
// well-known Windows faces by name, otherwise the pitch and family byte.
const char* genericFamily(const LogFont& f) {
  static const struct {
    const char* face;
    const char* generic;
  } kKnown[] = {
      {"lucida console", "monospace"},
      {"courier new", "monospace"},
      {"courier", "monospace"},
      {"consolas", "monospace"},
      {"fixedsys", "monospace"},
      {"terminal", "monospace"},
      {"arial", "sans-serif"},
      {"tahoma", "sans-serif"},
      {"verdana", "sans-serif"},
      {"ms sans serif", "sans-serif"},
      {"microsoft sans serif", "sans-serif"},
      {"segoe ui", "sans-serif"},
      {"times new roman", "serif"},
      {"times", "serif"},
      {"georgia", "serif"},
      {"comic sans ms", "cursive"},
  };
  // Known names are compared in lower case, so "Courier New" and "COURIER NEW" both give
  // monospace.
  const std::string face = lower(f.faceName);
  for (const auto& k : kKnown) {
    if (face == k.face) return k.generic;
  }
  // Pitch wins over family: pitchAndFamily 0x21 (swiss family, fixed pitch) gives monospace, not
  // sans-serif.
  if ((f.pitchAndFamily & 3) == kFixedPitch) return "monospace";
  switch (f.pitchAndFamily & 0xF0) {
    case kFamilyRoman: return "serif";
    case kFamilySwiss: return "sans-serif";
    case kFamilyModern: return "monospace";
    case kFamilyScript: return "cursive";
    case kFamilyDecorative: return "fantasy";
    // With no generic family, the pattern carries only the face name, or nothing when that name is
    // empty too.
    default: return nullptr;
  }
}

// Values copied out of fontconfig's match pattern, so nothing refers into it after it is
// destroyed.
struct Match {
  std::string file;
  int index = 0;
  std::string family;
  bool embolden = false;
  bool hasMatrix = false;
  FcMatrix matrix{};
};

// Called only from matchFont() under the mutex, so the unguarded static flag is set by one thread
// at a time and FcFini is registered once.
bool initFontconfig(std::string* error) {
  static bool initialised = false;
  if (!initialised) {
    if (!FcInit()) {
      if (error) *error = "fontconfig could not be initialised";
      return false;
    }
    // fontconfig's library state is released at exit (no pattern outlives a
    // match, so nothing refers to it then).
    std::atexit(FcFini);
    initialised = true;
  }
  return true;
}

// The best face for the description; with a code point, the best face that
// has it (fontconfig ranks coverage above the family). Holds the mutex.
bool matchFont(const LogFont& f, Match* out, std::string* error, char32_t codePoint = 0) {
  std::lock_guard<std::mutex> lock(fontconfigMutex());
  if (!initFontconfig(error)) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) {
    if (error) *error = "out of memory";
    return false;
  }
  // The named face goes first and the generic family second, so fontconfig prefers the named face
  // and falls back to the generic one.
  if (!f.faceName.empty()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(f.faceName.c_str()));
  }
  if (const char* generic = genericFamily(f)) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
  }
  // Zero or negative weight means normal (400), and values above 1000 are capped before conversion
  // from the OpenType scale, where 700 is bold.
  const int weight = f.weight <= 0 ? 400 : std::min(f.weight, 1000);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, f.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // With a code point, the pattern also asks for a charset holding it, which makes coverage part
  // of the ranking.
  if (codePoint != 0) {
    FcCharSet* wanted = FcCharSetCreate();
    if (wanted) {
      FcCharSetAddChar(wanted, codePoint);
      FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
      FcCharSetDestroy(wanted);
    }
  }
  // Substitution must run before FcFontMatch: configuration rules first, then defaults for
  // anything still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) {
    if (error) *error = "no font matches \"" + f.faceName + "\"";
    return false;
  }
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  FcBool embolden = FcFalse;
  FcMatrix* matrix = nullptr;
  FcCharSet* charset = nullptr;
  // Without a code point, coverage is not checked. With one, the best match may still lack it, so
  // its charset is tested.
  bool covers = true;
  if (codePoint != 0) {
    covers = FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch && charset &&
             FcCharSetHasChar(charset, codePoint);
  }
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    out->file = reinterpret_cast<const char*>(file);
  }
  FcPatternGetInteger(match, FC_INDEX, 0, &out->index);
  if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family) {
    out->family = reinterpret_cast<const char*>(family);
  }
  if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) out->embolden = embolden == FcTrue;
  if (FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix) {
    out->hasMatrix = true;
    out->matrix = *matrix;
  }
  FcPatternDestroy(match);
  // Failures are reported only after the match pattern is freed. Every value needed was already
  // copied into *out.
  if (!covers) {
    if (error) *error = "no installed font has the character";
    return false;
  }
  if (out->file.empty()) {
    if (error) *error = "no font file matches \"" + f.faceName + "\"";
    return false;
  }
  return true;
}

// Rounds 26.6 fixed point to whole pixels: 800 (12.5 px) gives (832 >> 6) = 13, and -800 gives
// -12.
int roundPixels(FT_Pos v26_6) { return static_cast<int>((v26_6 + 32) >> 6); }

// The fontconfig matrix in doubles becomes FreeType 16.16 fixed point (0.2 becomes 13107). It then
// applies to every later glyph load of the face.
void applyMatrix(FT_Face face, const Match& m) {
  if (!m.hasMatrix) return;
  FT_Matrix matrix;
  matrix.xx = static_cast<FT_Fixed>(m.matrix.xx * 0x10000);
  matrix.xy = static_cast<FT_Fixed>(m.matrix.xy * 0x10000);
  matrix.yx = static_cast<FT_Fixed>(m.matrix.yx * 0x10000);
  matrix.yy = static_cast<FT_Fixed>(m.matrix.yy * 0x10000);
  FT_Set_Transform(face, &matrix, nullptr);
}

}  // namespace

Font::Font() = default;
Font::~Font() = default;

LayoutCache& Font::layoutCache() {
  // Created on first use, so fonts that never lay out text carry no cache.
  if (!layoutCache_) layoutCache_ = std::make_unique<LayoutCache>();
  return *layoutCache_;
}

std::unique_ptr<Font> Font::create(const LogFont& description, std::string* error) {
  Match m;
  if (!matchFont(description, &m, error)) return nullptr;

  std::unique_ptr<Font> font(new Font());
  font->description_ = description;
  font->file_ = m.file;
  font->family_ = m.family;
  font->ft_ = std::make_unique<FreeType>();
  FreeType& ft = *font->ft_;
  // Each early return drops the new Font, and the FreeType destructor releases whatever was
  // already opened.
  if (FT_Init_FreeType(&ft.library) != 0) {
    if (error) *error = "FreeType could not be initialised";
    return nullptr;
  }
  ft.faces.emplace_back();
  if (FT_New_Face(ft.library, m.file.c_str(), m.index, &ft.faces[0].face) != 0) {
    if (error) *error = "FreeType cannot open " + m.file;
    return nullptr;
  }
  FT_Face face = ft.face = ft.faces[0].face;
  // Face 0 must be scalable. Only fallback faces may be fixed-size bitmap strikes.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    if (error) *error = m.file + " is not a scalable font";
    return nullptr;
  }
  // Unicode charmap, so that FT_Get_Char_Index takes code points throughout this file.
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);

  // Em size from the height: negative is the character height (the em),
  // positive the cell height, which the face's ascent + descent fill.
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double cellUnits = 0;
  // An OS/2 version of 0xFFFF is treated as no usable OS/2 data, and the hhea-based ascender and
  // descender are used instead.
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    cellUnits = os2->usWinAscent + os2->usWinDescent;
  } else {
    cellUnits = face->ascender - face->descender;
  }
  if (cellUnits <= 0) cellUnits = face->units_per_EM;
  double emPixels = 16;
  const int64_t h = description.height;
  // height -16 gives a 16 px em. height 20 with 2048 units per em and a cell of 2400 units gives
  // 20 * 2048 / 2400 = 17.07 px.
  if (h < 0) {
    emPixels = static_cast<double>(-h);
  } else if (h > 0) {
    emPixels = static_cast<double>(h) * face->units_per_EM / cellUnits;
  }
  // Beyond this a glyph bitmap would not fit any frame; FreeType limits sizes too.
  emPixels = std::clamp(emPixels, 1.0, 4096.0);
  double emPixelsX = emPixels;
  // Horizontal em scaled so the average width matches: width 8, xAvgCharWidth 1000, 2048 units and
  // a 16 px em give a natural 7.81 px, so emPixelsX becomes 16.38. A negative width acts like its
  // absolute value.
  if (description.width != 0) {
    const double avgUnits = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->units_per_EM / 2.0;
    const double naturalAvg = avgUnits * emPixels / face->units_per_EM;
    emPixelsX = std::clamp(std::abs(static_cast<double>(description.width)) * emPixels / naturalAvg, 1.0, 4096.0);
  }
  // At 72 dpi a point equals a pixel, so these 26.6 values are pixel sizes.
  if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(emPixelsX * 64)),
                       static_cast<FT_F26Dot6>(std::lround(emPixels * 64)), 72, 72) != 0) {
    if (error) *error = "FreeType cannot size " + m.file;
    return nullptr;
  }
  applyMatrix(face, m);
  font->emPixels_ = emPixels;
  font->emPixelsX_ = emPixelsX;
  Face& f0 = ft.faces[0];
  f0.file = m.file;
  f0.index = m.index;
  f0.embolden = m.embolden;
  // Emboldening strength is the em in 26.6 pixels divided by 24: a 16 px em is 1024, giving 42
  // (about 0.66 px).
  if (m.embolden) f0.emboldenStrength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;

  const FT_Size_Metrics& sm = face->size->metrics;
  // Ascent is at least 1 px and descent at least 0, so height() is never below 1.
  font->ascent_ = std::max(1, roundPixels(sm.ascender));
  font->descent_ = std::max(0, roundPixels(-sm.descender));
  // x_scale is 16.16 fixed point from font units to 26.6 pixels, so dividing by 65536 and by 64
  // gives pixels per unit.
  const double xScale = static_cast<double>(sm.x_scale) / 65536.0 / 64.0;  // pixels per font unit
  const double yScale = static_cast<double>(sm.y_scale) / 65536.0 / 64.0;
  if (os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0) {
    font->averageCharWidth_ = std::max(1, static_cast<int>(std::lround(os2->xAvgCharWidth * xScale)));
  } else {
    // This calls glyph() during create(), which needs face 0 already sized. It also leaves 'x' in
    // the glyph cache.
    font->averageCharWidth_ = std::max(1, font->glyph(U'x').advance);
  }
  font->underlineThickness_ = std::max(1, static_cast<int>(std::lround(face->underline_thickness * yScale)));
  // underline_position is negative below the baseline, so negating it gives the positive-downward
  // offset. It is kept at 1 px or more.
  font->underlineOffset_ = static_cast<int>(std::lround(-face->underline_position * yScale));
  if (font->underlineOffset_ < 1) font->underlineOffset_ = 1;
  if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    font->strikeOutThickness_ = std::max(1, static_cast<int>(std::lround(os2->yStrikeoutSize * yScale)));
    // Strike-out position is measured upward, so the offset is negative. Without OS/2 data the bar
    // sits a third of the ascent above the baseline.
    font->strikeOutOffset_ = -static_cast<int>(std::lround(os2->yStrikeoutPosition * yScale));
  } else {
    font->strikeOutThickness_ = font->underlineThickness_;
    font->strikeOutOffset_ = -font->ascent_ / 3;
  }
  return font;
}

// Glyph index 0 is the missing glyph.
bool Font::hasGlyph(char32_t codePoint) const { return FT_Get_Char_Index(ft_->face, codePoint) != 0; }

bool Font::faceHasGlyph(int face, char32_t codePoint) const {
  if (face < 0 || face >= faceCount()) return false;
  return FT_Get_Char_Index(ft_->faces[static_cast<size_t>(face)].face, codePoint) != 0;
}

int Font::faceCount() const { return static_cast<int>(ft_->faces.size()); }

// Unlike the other face accessors, an out-of-range index here throws from at() instead of
// returning a default.
const std::string& Font::faceFile(int face) const { return ft_->faces.at(static_cast<size_t>(face)).file; }

// Results are remembered, including 0 for a failed search, so fontconfig is queried at most once
// per code point.
int Font::faceFor(char32_t codePoint) {
  if (hasGlyph(codePoint)) return 0;
  auto found = fallback_.find(codePoint);
  if (found != fallback_.end()) return found->second;
  const int face = addFallbackFace(codePoint);
  fallback_.emplace(codePoint, face);
  return face;
}

int Font::addFallbackFace(char32_t codePoint) {
  // Controls, unassigned and private-use code points have no fallback worth a search.
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0) || codePoint > 0x10FFFF ||
      (codePoint >= 0xE000 && codePoint < 0xF900) || codePoint >= 0xF0000) {
    // C0 and C1 controls, values beyond U+10FFFF, and the BMP and plane 15/16 private-use ranges
    // are never searched.
    return 0;
  }
  Match m;
  if (!matchFont(description_, &m, nullptr, codePoint)) return 0;
  FreeType& ft = *ft_;
  // A match that resolves to a face already in the chain (same file and index) is reused rather
  // than opened twice. If that face lacks the glyph, the answer is 0.
  for (size_t i = 0; i < ft.faces.size(); ++i) {
    if (ft.faces[i].file == m.file && ft.faces[i].index == m.index) {
      return FT_Get_Char_Index(ft.faces[i].face, codePoint) != 0 ? static_cast<int>(i) : 0;
    }
  }
  Face nf;
  nf.file = m.file;
  nf.index = m.index;
  if (FT_New_Face(ft.library, m.file.c_str(), m.index, &nf.face) != 0) return 0;
  FT_Face face = nf.face;
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  bool sized = false;
  // Outline faces take face 0's exact em sizes, so fallback text lines up with it.
  if (FT_IS_SCALABLE(face) && face->units_per_EM != 0) {
    sized = FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(emPixelsX_ * 64)),
                             static_cast<FT_F26Dot6>(std::lround(emPixels_ * 64)), 72, 72) == 0;
    if (sized) {
      applyMatrix(face, m);
      nf.embolden = m.embolden;
      if (m.embolden) nf.emboldenStrength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
      nf.hb = hb_ft_font_create_referenced(face);
      // Bitmaps are excluded, matching the outline-only loads in render().
      hb_ft_font_set_load_flags(nf.hb, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
    }
  } else if (face->num_fixed_sizes > 0 && face->available_sizes) {
    // Colour bitmap faces come in fixed strikes: take the smallest one at
    // least as large as the em (else the largest) and scale its bitmaps.
    int best = 0;
    // Strike choice, in 26.6 pixels: with strikes of 32 and 64 px, a 40 px em picks 64 (the
    // smallest at least as large), while an 80 px em also picks 64 (none is large enough, so the
    // largest wins).
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
      const FT_Pos ppem = face->available_sizes[i].y_ppem;
      const FT_Pos bestPpem = face->available_sizes[best].y_ppem;
      const FT_Pos want = static_cast<FT_Pos>(emPixels_ * 64);
      if ((ppem >= want && (bestPpem < want || ppem < bestPpem)) || (bestPpem < want && ppem > bestPpem)) best = i;
    }
    sized = FT_Select_Size(face, best) == 0 && face->size->metrics.y_ppem > 0;
    if (sized) {
      nf.bitmap = true;
      // A 40 px em drawn from a 64 px strike gives a scale of 0.625, applied to advances and
      // bitmaps.
      nf.bitmapScale = emPixels_ / face->size->metrics.y_ppem;
      // The HarfBuzz font is scaled to the same 26.6 em as the outline faces, so shaped positions
      // share their units.
      hb_face_t* hbFace = hb_ft_face_create_referenced(face);
      nf.hb = hb_font_create(hbFace);
      hb_face_destroy(hbFace);
      hb_font_set_scale(nf.hb, static_cast<int>(std::lround(emPixelsX_ * 64)),
                        static_cast<int>(std::lround(emPixels_ * 64)));
    }
  }
  // A face that cannot be sized, has no shaper or lacks the glyph is closed and not added. Only
  // useful faces enter the chain.
  if (!sized || !nf.hb || FT_Get_Char_Index(face, codePoint) == 0) {
    if (nf.hb) hb_font_destroy(nf.hb);
    FT_Done_Face(face);
    return 0;
  }
  // Faces are only appended, so indexes already handed out stay valid.
  ft.faces.push_back(std::move(nf));
  return static_cast<int>(ft.faces.size() - 1);
}

hb_font_t* Font::shaper(int face) {
  if (face < 0 || face >= faceCount()) return nullptr;
  Face& f = ft_->faces[static_cast<size_t>(face)];
  // Face 0 gets its HarfBuzz font here on first use; fallback faces already have one.
  if (!f.hb) {
    f.hb = hb_ft_font_create_referenced(f.face);
    hb_ft_font_set_load_flags(f.hb, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
  }
  return f.hb;
}

long Font::emboldenAdvance(int face) const {
  if (face < 0 || face >= faceCount()) return 0;
  return ft_->faces[static_cast<size_t>(face)].emboldenStrength;
}

// A hit with a full bitmap is returned as it is. A metrics-only hit is re-rendered into scratch_.
// On a miss, a glyph of at most kMaxCachedGlyphBytes is stored; a larger one (600x600 = 360000
// bytes) goes to scratch_ and leaves a bitmap-less copy in the map for advance(). Map elements
// keep their address when the map grows, so returned references survive later inserts.
const Glyph& Font::cached(std::unordered_map<uint64_t, Glyph>& cache, uint64_t key, int face, uint32_t glyphIndex) {
  auto found = cache.find(key);
  if (found != cache.end()) {
    const Glyph& g = found->second;
    if (g.coverage.size() == static_cast<size_t>(g.width) * static_cast<size_t>(g.height)) return g;
    render(face, glyphIndex, &scratch_);
    return scratch_;
  }
  Glyph g;
  render(face, glyphIndex, &g);
  if (g.coverage.size() <= kMaxCachedGlyphBytes) return cache.emplace(key, std::move(g)).first->second;
  scratch_ = std::move(g);
  Glyph metricsOnly = scratch_;
  metricsOnly.coverage.clear();
  cache.emplace(key, std::move(metricsOnly));
  return scratch_;
}

const Glyph& Font::glyph(char32_t codePoint) {
  auto found = glyphs_.find(codePoint);
  // A glyph is served directly only when its bitmap is complete. Zero-sized glyphs such as a space
  // always pass.
  if (found != glyphs_.end() &&
      found->second.coverage.size() == static_cast<size_t>(found->second.width) * found->second.height) {
    return found->second;
  }
  return cached(glyphs_, codePoint, 0, FT_Get_Char_Index(ft_->face, codePoint));
}

const Glyph& Font::glyphById(int face, uint32_t glyphIndex) {
  // An out-of-range face falls back to face 0's missing glyph. The key holds the face in the high
  // 32 bits and the glyph index in the low 32.
  if (face < 0 || face >= faceCount()) face = 0, glyphIndex = 0;
  return cached(idGlyphs_, static_cast<uint64_t>(face) << 32 | glyphIndex, face, glyphIndex);
}

int Font::advance(char32_t codePoint) {
  auto found = glyphs_.find(codePoint);
  // Any cached entry, even a metrics-only one, gives the advance without rendering again.
  return found != glyphs_.end() ? found->second.advance : glyph(codePoint).advance;
}

namespace {

// A colour bitmap (BGRA) or grey bitmap scaled by s into 8-bit coverage. The
// text is one colour, so a colour glyph lends only its shape: its alpha,
// lowered where the glyph is dark.
void scaleBitmapCoverage(const FT_Bitmap& bm, double s, Glyph* g, int left, int top) {
  const int sw = static_cast<int>(bm.width), sh = static_cast<int>(bm.rows);
  const int w = std::max(1, static_cast<int>(std::lround(sw * s)));
  const int h = std::max(1, static_cast<int>(std::lround(sh * s)));
  // Bearings are scaled by the same factor as the bitmap.
  g->left = static_cast<int>(std::lround(left * s));
  g->top = static_cast<int>(std::lround(top * s));
  g->width = w;
  g->height = h;
  g->coverage.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  auto sample = [&](int x, int y) -> uint32_t {
    const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA) return row[x];
    // Premultiplied samples: dark details (eyes, outlines) keep less
    // coverage than light areas, so that they show through the one colour.
    const uint32_t b = row[4 * x], gr = row[4 * x + 1], r = row[4 * x + 2], a = row[4 * x + 3];
    // The weights add up to 256. Because the samples are premultiplied, luma never exceeds alpha,
    // so an opaque black pixel gives (77 * 255) >> 8 = 76 and an opaque white one gives 255.
    const uint32_t luma = (77 * r + 150 * gr + 29 * b) >> 8;  // <= a
    return (77 * a + 179 * luma) >> 8;
  };
  // Box filter: every target pixel averages the source pixels it covers.
  for (int y = 0; y < h; ++y) {
    // Each target pixel covers at least one source pixel: at s = 0.625, target row 1 spans source
    // rows 1 and 2 (1.6 to 3.2). When enlarging, the clamp keeps y1 above y0.
    const int y0 = std::min(sh - 1, static_cast<int>(y / s)),
              y1 = std::clamp(static_cast<int>((y + 1) / s), y0 + 1, sh);
    for (int x = 0; x < w; ++x) {
      const int x0 = std::min(sw - 1, static_cast<int>(x / s));
      const int x1 = std::clamp(static_cast<int>((x + 1) / s), x0 + 1, sw);
      uint32_t sum = 0;
      for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) sum += sample(xx, yy);
      const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      g->coverage[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          static_cast<uint8_t>((sum + n / 2) / n);
    }
  }
}

}  // namespace

bool Font::render(int faceIndex, uint32_t glyphIndex, Glyph* out) {
  Glyph& g = *out;
  // The glyph is reset first, so a failed load leaves an empty glyph with a zero advance.
  g = Glyph{};
  const Face& f = ft_->faces[static_cast<size_t>(faceIndex)];
  FT_Face face = f.face;
  if (f.bitmap) {
    // Colour strikes are loaded with FT_LOAD_COLOR. Their advance is scaled from the strike to the
    // em.
    if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_COLOR) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    g.advance = static_cast<int>(std::lround(slot->advance.x / 64.0 * f.bitmapScale));
    const FT_Bitmap& bm = slot->bitmap;
    if ((bm.pixel_mode != FT_PIXEL_MODE_BGRA && bm.pixel_mode != FT_PIXEL_MODE_GRAY) || bm.width == 0 || bm.rows == 0) {
      return true;
    }
    scaleBitmapCoverage(bm, f.bitmapScale, &g, slot->bitmap_left, slot->bitmap_top);
    return true;
  }
  if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  // The outline and the advance are thickened by the same strength that emboldenAdvance() reports
  // to the shaper.
  if (f.embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Embolden(&slot->outline, f.emboldenStrength);
    slot->advance.x += f.emboldenStrength;
  }
  g.advance = roundPixels(slot->advance.x);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bm = slot->bitmap;
  // A non-grey or empty bitmap, such as a space, keeps only its advance and a zero size.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return true;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int>(bm.width);
  g.height = static_cast<int>(bm.rows);
  g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
  // Rows are copied one at a time because the pitch may differ from the width.
  for (int y = 0; y < g.height; ++y) {
    const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    std::memcpy(g.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(g.width), src,
                static_cast<size_t>(g.width));
  }
  return true;
}

}  // namespace gdi
