// Shaping (HarfBuzz), the bidirectional algorithm (FriBiDi), per-run font
// fallback and the Unicode line-breaking rules (libunibreak) for text beyond
// the simple scripts.
#include <fribidi.h>
#include <hb.h>
#include <linebreak.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/gdi/Font.h"
#include "platform/gdi/Layout.h"

namespace gdi {

namespace {

bool isBreak(char32_t c) { return c == U'\r' || c == U'\n'; }

// Scripts whose text is one glyph per code point, drawn left to right, and
// the common symbols beside them. Combining marks are left out: they need
// the shaper to sit on their base.
bool isSimple(char32_t c) {
  if (c < 0x20) return true;  // controls draw as the face draws them
  if (c < 0x7F) return true;
  if (c < 0xA0) return false;
  if (c < 0x300) return true;   // Latin-1, Latin Extended-A and -B, IPA, spacing modifiers
  if (c < 0x370) return false;  // combining diacritical marks
  if (c < 0x483) return true;   // Greek, Cyrillic
  if (c < 0x48A) return false;  // Cyrillic combining marks
  if (c < 0x530) return true;
  if (c >= 0x1E00 && c < 0x2000) return true;  // Latin Extended Additional, Greek Extended
  if (c >= 0x2000 && c < 0x200B) return true;  // spaces
  if (c >= 0x2010 && c < 0x2028) return true;  // dashes, quotes, bullets
  if (c >= 0x2030 && c < 0x205F) return true;
  if (c >= 0x20A0 && c < 0x20C0) return true;  // currency
  if (c >= 0x2100 && c < 0x2400) return true;  // letterlike, number forms, arrows, mathematics, technical
  if (c >= 0x2500 && c < 0x2600) return true;  // box drawing, blocks, geometric shapes
  return false;
}

// Wide East Asian characters (ideographs, kana, hangul, fullwidth forms, the
// wide symbols): a line may break between them even without spaces.
bool isWide(char32_t c) {
  return (c >= 0x1100 && c < 0x1160) || (c >= 0x2E80 && c < 0x303F) || (c >= 0x3041 && c < 0x3400) ||
         (c >= 0x3400 && c < 0x4DC0) || (c >= 0x4E00 && c < 0xA4D0) || (c >= 0xAC00 && c < 0xD7A4) ||
         (c >= 0xF900 && c < 0xFB00) || (c >= 0xFE30 && c < 0xFE50) || (c >= 0xFF00 && c < 0xFF61) ||
         (c >= 0xFFE0 && c < 0xFFE7) || (c >= 0x1F300 && c < 0x1F650) || (c >= 0x1F900 && c < 0x1FA00) ||
         (c >= 0x20000 && c < 0x3FFFE);
}

// Code points that belong to the cluster of the character before them:
// combining marks, joiners, variation selectors, emoji modifiers and tags.
bool joinsPrevious(hb_unicode_funcs_t* uf, char32_t c) {
  if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c < 0xFE10) || (c >= 0xE0100 && c < 0xE01F0) ||
      (c >= 0x1F3FB && c < 0x1F400) || (c >= 0xE0020 && c < 0xE0080) || c == 0x20E3) {
    return true;
  }
  const hb_unicode_general_category_t gc = hb_unicode_general_category(uf, c);
  return gc == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || gc == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
         gc == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

bool isRealScript(hb_script_t s) {
  return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN && s != HB_SCRIPT_INVALID;
}

int toPixels(hb_position_t v26_6) { return static_cast<int>(std::lround(v26_6 / 64.0)); }

void initLineBreaking() {
  static std::once_flag once;
  std::call_once(once, init_linebreak);
}

}  // namespace

bool needsShaping(Font& font, std::u32string_view chars) {
  for (char32_t c : chars) {
    if (!isSimple(c)) return true;
    if (c >= 0x20 && !font.hasGlyph(c)) return true;
  }
  return false;
}

void shapeText(Font& font, PreparedText& p) {
  const std::u32string& text = p.chars;
  const size_t n = text.size();
  p.shaped = true;
  p.advance.assign(n, 0);
  p.breakBefore.assign(n, 0);
  p.runs.clear();
  if (n == 0) return;
  hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();

  // The face of every code point: a character joining the one before stays
  // in its face when that face has it (or it draws nothing of its own).
  std::vector<int> face(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const char32_t c = text[i];
    if (isBreak(c)) continue;
    if (i > 0 && !isBreak(text[i - 1]) && joinsPrevious(uf, c) &&
        (font.faceHasGlyph(face[i - 1], c) || c == 0x200C || c == 0x200D || (c >= 0xFE00 && c < 0xFE10))) {
      face[i] = face[i - 1];
    } else {
      face[i] = font.faceFor(c);
    }
  }

  std::vector<uint8_t> clusterStart(n, 0);
  std::vector<FriBidiCharType> types;
  std::vector<FriBidiBracketType> brackets;
  std::vector<FriBidiLevel> levels;
  std::vector<hb_script_t> scripts;
  std::vector<char> breaks;
  std::vector<utf32_t> breakText;
  hb_buffer_t* buffer = hb_buffer_create();
  initLineBreaking();

  size_t pos = 0;
  while (pos < n) {
    if (isBreak(text[pos])) {
      ++pos;
      continue;
    }
    // One paragraph [pos, end): the text between hard line breaks.
    size_t end = pos;
    while (end < n && !isBreak(text[end])) ++end;
    const size_t len = end - pos;
    const FriBidiChar* chars = reinterpret_cast<const FriBidiChar*>(text.data() + pos);
    types.resize(len);
    brackets.resize(len);
    levels.assign(len, 0);
    fribidi_get_bidi_types(chars, static_cast<FriBidiStrIndex>(len), types.data());
    fribidi_get_bracket_types(chars, static_cast<FriBidiStrIndex>(len), types.data(), brackets.data());
    // Direction from the first strong character; left to right when there is none.
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(len), &base,
                                             levels.data())) {
      std::fill(levels.begin(), levels.end(), 0);
    }

    // Scripts: common and inherited characters take the script around them.
    scripts.resize(len);
    hb_script_t last = HB_SCRIPT_INVALID;
    for (size_t i = 0; i < len; ++i) {
      const hb_script_t s = hb_unicode_script(uf, text[pos + i]);
      if (isRealScript(s)) last = s;
      scripts[i] = isRealScript(s) ? s : last;
    }
    hb_script_t first = HB_SCRIPT_INVALID;
    for (size_t i = len; i-- > 0;) {
      if (scripts[i] != HB_SCRIPT_INVALID) {
        first = scripts[i];
      } else {
        scripts[i] = first;
      }
    }

    // Break opportunities inside words of wide scripts.
    // The breaking library takes U+FFFF as the end of its input and asserts
    // on one inside it, so that character (and any value past Unicode) goes
    // in as U+FFFD, which breaks the same way.
    breaks.assign(len, LINEBREAK_NOBREAK);
    breakText.resize(len);
    for (size_t i = 0; i < len; ++i) {
      const char32_t c = text[pos + i];
      breakText[i] = c == 0xFFFF || c > 0x10FFFF ? 0xFFFD : static_cast<utf32_t>(c);
    }
    set_linebreaks_utf32(breakText.data(), len, "", breaks.data());
    for (size_t i = 0; i + 1 < len; ++i) {
      const char32_t a = text[pos + i], b = text[pos + i + 1];
      if (breaks[i] == LINEBREAK_ALLOWBREAK && a != U' ' && b != U' ' && (isWide(a) || isWide(b))) {
        p.breakBefore[pos + i + 1] = 1;
      }
    }

    // Runs of one face, script and level, each shaped with the whole
    // paragraph as context (so that joining reaches across run edges).
    size_t runBegin = pos;
    for (size_t i = pos + 1; i <= end; ++i) {
      if (i < end && face[i] == face[runBegin] && levels[i - pos] == levels[runBegin - pos] &&
          scripts[i - pos] == scripts[runBegin - pos]) {
        continue;
      }
      ShapedRun run;
      run.begin = runBegin;
      run.end = i;
      run.face = face[runBegin];
      run.level = static_cast<uint8_t>(levels[runBegin - pos]);
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data() + pos), static_cast<int>(len),
                          static_cast<unsigned>(runBegin - pos), static_cast<int>(i - runBegin));
      hb_buffer_set_direction(buffer, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      const hb_script_t script = scripts[runBegin - pos];
      if (script != HB_SCRIPT_INVALID) hb_buffer_set_script(buffer, script);
      hb_buffer_guess_segment_properties(buffer);
      // Latin, Greek and Cyrillic keep the one-glyph-per-character spacing
      // of plain captions: no kerning, no optional ligatures.
      static const hb_feature_t kPlain[] = {
          {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
          {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
          {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      };
      const bool plain = script == HB_SCRIPT_LATIN || script == HB_SCRIPT_GREEK || script == HB_SCRIPT_CYRILLIC ||
                         script == HB_SCRIPT_INVALID;
      hb_font_t* hbFont = font.shaper(run.face);
      if (hbFont) hb_shape(hbFont, buffer, plain ? kPlain : nullptr, plain ? 3 : 0);
      unsigned count = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
      const long embolden = font.emboldenAdvance(run.face);
      run.glyphs.reserve(count);
      for (unsigned g = 0; g < count; ++g) {
        ShapedGlyph sg;
        sg.id = info[g].codepoint;
        sg.cluster = static_cast<uint32_t>(pos + info[g].cluster);
        const hb_position_t adv = position[g].x_advance;
        sg.advance = toPixels(adv != 0 ? adv + static_cast<hb_position_t>(embolden) : 0);
        sg.xOffset = toPixels(position[g].x_offset);
        sg.yOffset = toPixels(position[g].y_offset);
        if (sg.cluster >= run.begin && sg.cluster < run.end) {
          p.advance[sg.cluster] += sg.advance;
          clusterStart[sg.cluster] = 1;
        } else {
          sg.cluster = static_cast<uint32_t>(run.begin);
        }
        run.glyphs.push_back(sg);
      }
      p.runs.push_back(std::move(run));
      runBegin = i;
    }
    pos = end;
  }
  hb_buffer_destroy(buffer);
  // Lines never break inside a cluster.
  for (size_t i = 0; i < n; ++i) {
    if (!clusterStart[i]) p.breakBefore[i] = 0;
  }
}

std::vector<LinePiece> visualPieces(const PreparedText& p, size_t begin, size_t end) {
  std::vector<LinePiece> pieces;
  uint8_t maxLevel = 0, minOdd = 255;
  for (const ShapedRun& r : p.runs) {
    if (r.end <= begin || r.begin >= end) continue;
    LinePiece piece;
    piece.run = &r;
    // Glyph clusters rise through a left-to-right run and fall through a
    // right-to-left one, so the line's glyphs are one span of the run.
    const auto& gl = r.glyphs;
    size_t g0 = 0, g1 = 0;
    if (r.level & 1) {
      g0 = static_cast<size_t>(
          std::partition_point(gl.begin(), gl.end(), [&](const ShapedGlyph& g) { return g.cluster >= end; }) -
          gl.begin());
      g1 = static_cast<size_t>(
          std::partition_point(gl.begin(), gl.end(), [&](const ShapedGlyph& g) { return g.cluster >= begin; }) -
          gl.begin());
    } else {
      g0 = static_cast<size_t>(
          std::partition_point(gl.begin(), gl.end(), [&](const ShapedGlyph& g) { return g.cluster < begin; }) -
          gl.begin());
      g1 = static_cast<size_t>(
          std::partition_point(gl.begin(), gl.end(), [&](const ShapedGlyph& g) { return g.cluster < end; }) -
          gl.begin());
    }
    if (g0 >= g1) continue;
    piece.firstGlyph = g0;
    piece.lastGlyph = g1;
    pieces.push_back(piece);
    maxLevel = std::max(maxLevel, r.level);
    if (r.level & 1) minOdd = std::min(minOdd, r.level);
  }
  // Rule L2: from the highest level down to the lowest odd one, reverse every
  // sequence of pieces at that level or above.
  for (int level = maxLevel; level >= minOdd && level > 0; --level) {
    for (size_t i = 0; i < pieces.size();) {
      if (pieces[i].run->level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < pieces.size() && pieces[j].run->level >= level) ++j;
      std::reverse(pieces.begin() + static_cast<ptrdiff_t>(i), pieces.begin() + static_cast<ptrdiff_t>(j));
      i = j;
    }
  }
  return pieces;
}

}  // namespace gdi
