#include "platform/gdi/Font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace gdi {

struct Font::FreeType {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FreeType() {
    if (face) FT_Done_Face(face);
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
  const std::string face = lower(f.faceName);
  for (const auto& k : kKnown) {
    if (face == k.face) return k.generic;
  }
  if ((f.pitchAndFamily & 3) == kFixedPitch) return "monospace";
  switch (f.pitchAndFamily & 0xF0) {
    case kFamilyRoman: return "serif";
    case kFamilySwiss: return "sans-serif";
    case kFamilyModern: return "monospace";
    case kFamilyScript: return "cursive";
    case kFamilyDecorative: return "fantasy";
    default: return nullptr;
  }
}

struct Match {
  std::string file;
  int index = 0;
  std::string family;
  bool embolden = false;
  bool hasMatrix = false;
  FcMatrix matrix{};
};

bool matchFont(const LogFont& f, Match* out, std::string* error) {
  std::lock_guard<std::mutex> lock(fontconfigMutex());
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
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) {
    if (error) *error = "out of memory";
    return false;
  }
  if (!f.faceName.empty()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(f.faceName.c_str()));
  }
  if (const char* generic = genericFamily(f)) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
  }
  const int weight = f.weight <= 0 ? 400 : std::min(f.weight, 1000);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, f.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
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
  if (out->file.empty()) {
    if (error) *error = "no font file matches \"" + f.faceName + "\"";
    return false;
  }
  return true;
}

int roundPixels(FT_Pos v26_6) { return static_cast<int>((v26_6 + 32) >> 6); }

}  // namespace

Font::~Font() = default;

std::unique_ptr<Font> Font::create(const LogFont& description, std::string* error) {
  Match m;
  if (!matchFont(description, &m, error)) return nullptr;

  std::unique_ptr<Font> font(new Font());
  font->description_ = description;
  font->file_ = m.file;
  font->family_ = m.family;
  font->embolden_ = m.embolden;
  font->ft_ = std::make_unique<FreeType>();
  FreeType& ft = *font->ft_;
  if (FT_Init_FreeType(&ft.library) != 0) {
    if (error) *error = "FreeType could not be initialised";
    return nullptr;
  }
  if (FT_New_Face(ft.library, m.file.c_str(), m.index, &ft.face) != 0) {
    if (error) *error = "FreeType cannot open " + m.file;
    return nullptr;
  }
  FT_Face face = ft.face;
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    if (error) *error = m.file + " is not a scalable font";
    return nullptr;
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);

  // Em size from the height: negative is the character height (the em),
  // positive the cell height, which the face's ascent + descent fill.
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double cellUnits = 0;
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    cellUnits = os2->usWinAscent + os2->usWinDescent;
  } else {
    cellUnits = face->ascender - face->descender;
  }
  if (cellUnits <= 0) cellUnits = face->units_per_EM;
  double emPixels = 16;
  const int64_t h = description.height;
  if (h < 0) {
    emPixels = static_cast<double>(-h);
  } else if (h > 0) {
    emPixels = static_cast<double>(h) * face->units_per_EM / cellUnits;
  }
  // Beyond this a glyph bitmap would not fit any frame; FreeType limits sizes too.
  emPixels = std::clamp(emPixels, 1.0, 4096.0);
  double emPixelsX = emPixels;
  if (description.width != 0) {
    const double avgUnits = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->units_per_EM / 2.0;
    const double naturalAvg = avgUnits * emPixels / face->units_per_EM;
    emPixelsX = std::clamp(std::abs(static_cast<double>(description.width)) * emPixels / naturalAvg, 1.0, 4096.0);
  }
  if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(emPixelsX * 64)),
                       static_cast<FT_F26Dot6>(std::lround(emPixels * 64)), 72, 72) != 0) {
    if (error) *error = "FreeType cannot size " + m.file;
    return nullptr;
  }
  if (m.hasMatrix) {
    FT_Matrix matrix;
    matrix.xx = static_cast<FT_Fixed>(m.matrix.xx * 0x10000);
    matrix.xy = static_cast<FT_Fixed>(m.matrix.xy * 0x10000);
    matrix.yx = static_cast<FT_Fixed>(m.matrix.yx * 0x10000);
    matrix.yy = static_cast<FT_Fixed>(m.matrix.yy * 0x10000);
    FT_Set_Transform(face, &matrix, nullptr);
  }

  const FT_Size_Metrics& sm = face->size->metrics;
  font->ascent_ = std::max(1, roundPixels(sm.ascender));
  font->descent_ = std::max(0, roundPixels(-sm.descender));
  const double xScale = static_cast<double>(sm.x_scale) / 65536.0 / 64.0;  // pixels per font unit
  const double yScale = static_cast<double>(sm.y_scale) / 65536.0 / 64.0;
  if (os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0) {
    font->averageCharWidth_ = std::max(1, static_cast<int>(std::lround(os2->xAvgCharWidth * xScale)));
  } else {
    font->averageCharWidth_ = std::max(1, font->glyph(U'x').advance);
  }
  font->underlineThickness_ = std::max(1, static_cast<int>(std::lround(face->underline_thickness * yScale)));
  font->underlineOffset_ = static_cast<int>(std::lround(-face->underline_position * yScale));
  if (font->underlineOffset_ < 1) font->underlineOffset_ = 1;
  if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    font->strikeOutThickness_ = std::max(1, static_cast<int>(std::lround(os2->yStrikeoutSize * yScale)));
    font->strikeOutOffset_ = -static_cast<int>(std::lround(os2->yStrikeoutPosition * yScale));
  } else {
    font->strikeOutThickness_ = font->underlineThickness_;
    font->strikeOutOffset_ = -font->ascent_ / 3;
  }
  return font;
}

const Glyph& Font::glyph(char32_t codePoint) {
  auto found = glyphs_.find(codePoint);
  if (found != glyphs_.end()) {
    const Glyph& g = found->second;
    if (g.coverage.size() == static_cast<size_t>(g.width) * static_cast<size_t>(g.height)) return g;
    render(codePoint, &scratch_);
    return scratch_;
  }
  Glyph g;
  render(codePoint, &g);
  if (g.coverage.size() <= kMaxCachedGlyphBytes) return glyphs_.emplace(codePoint, std::move(g)).first->second;
  scratch_ = std::move(g);
  Glyph metricsOnly = scratch_;
  metricsOnly.coverage.clear();
  glyphs_.emplace(codePoint, std::move(metricsOnly));
  return scratch_;
}

int Font::advance(char32_t codePoint) {
  auto found = glyphs_.find(codePoint);
  return found != glyphs_.end() ? found->second.advance : glyph(codePoint).advance;
}

bool Font::render(char32_t codePoint, Glyph* out) {
  Glyph& g = *out;
  g = Glyph{};
  FT_Face face = ft_->face;
  const FT_UInt index = FT_Get_Char_Index(face, codePoint);
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (embolden_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    const FT_Pos strength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
    FT_Outline_Embolden(&slot->outline, strength);
    slot->advance.x += strength;
  }
  g.advance = roundPixels(slot->advance.x);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return true;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int>(bm.width);
  g.height = static_cast<int>(bm.rows);
  g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
  for (int y = 0; y < g.height; ++y) {
    const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    std::memcpy(g.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(g.width), src,
                static_cast<size_t>(g.width));
  }
  return true;
}

}  // namespace gdi
