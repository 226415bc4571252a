#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/Font.h"
#include "platform/gdi/Text.h"

namespace {

using gdi::Align;
using gdi::Font;
using gdi::LogFont;
using gdi::Rect;

LogFont lucida(int height = -20) {
  LogFont f;
  f.height = height;
  f.weight = 400;
  f.pitchAndFamily = 49;
  f.faceName = "Lucida Console";
  return f;
}

std::unique_ptr<Font> makeFont(const LogFont& f) {
  std::string error;
  auto font = Font::create(f, &error);
  EXPECT_TRUE(font) << error;
  return font;
}

// Bounding box of the pixels that differ from the background value.
Rect inkBounds(const dxt::Image& img, uint32_t background) {
  Rect r{img.width(), img.height(), 0, 0};
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.at(x, y) != background) {
        r.left = std::min(r.left, x), r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1), r.bottom = std::max(r.bottom, y + 1);
      }
  return r;
}

TEST(GdiFont, ResolvesFacesWeightsAndSlants) {
  struct Case {
    const char* face;
    uint8_t pitchAndFamily;
    int weight;
    uint8_t italic;
    const char* familyPart;  // expected in the resolved family
    const char* filePart;    // expected in the file name ("" = anything)
  } cases[] = {
      {"Lucida Console", 49, 400, 0, "Mono", ""},
      {"Lucida Console", 0, 700, 0, "Mono", "Bold"},  // known face, even without the pitch byte
      {"Lucida Console", 49, 400, 1, "Mono", "Oblique"},
      {"No Such Face", 0x31, 400, 0, "Mono", ""},  // fixed pitch, modern family
      {"DejaVu Serif", 0, 700, 0, "Serif", "Bold"},
  };
  for (const Case& c : cases) {
    LogFont f = lucida();
    f.faceName = c.face, f.pitchAndFamily = c.pitchAndFamily, f.weight = c.weight, f.italic = c.italic;
    auto font = makeFont(f);
    ASSERT_TRUE(font);
    EXPECT_NE(font->family().find(c.familyPart), std::string::npos) << c.face << " -> " << font->family();
    EXPECT_NE(font->file().find(c.filePart), std::string::npos) << c.face << " -> " << font->file();
  }
}

TEST(GdiFont, NegativeHeightIsTheCharacterHeightPositiveTheCell) {
  auto em = makeFont(lucida(-30));
  auto cell = makeFont(lucida(30));
  ASSERT_TRUE(em && cell);
  EXPECT_GT(em->height(), 30);  // the cell holds the em plus the face's leading
  EXPECT_NEAR(cell->height(), 30, 1);
  // A monospace face: every advance is the average width.
  EXPECT_EQ(em->glyph(U'i').advance, em->averageCharWidth());
  EXPECT_EQ(em->glyph(U'W').advance, em->averageCharWidth());
  EXPECT_NEAR(em->averageCharWidth(), 18, 1);  // 0.6 em
  LogFont wide = lucida(-30);
  wide.width = 36;
  auto stretched = makeFont(wide);
  ASSERT_TRUE(stretched);
  EXPECT_NEAR(stretched->averageCharWidth(), 36, 1);
}

TEST(GdiText, LineBreaksAndWrapping) {
  auto font = makeFont(lucida());
  ASSERT_TRUE(font);
  const int adv = font->averageCharWidth(), lh = font->height();
  struct Case {
    std::u16string text;
    int wrapChars;
    int lines;
    int widthChars;
  } cases[] = {
      {u"", 50, 1, 0},
      {u"abc", 50, 1, 3},
      {u"abc\r\nde", 50, 2, 3},
      {u"abc\n\rde", 50, 2, 3},  // LF CR is one break, like CR LF
      {u"abc\r\rde", 50, 3, 3},  // two CRs: an empty line between
      {u"abc\n\nde", 50, 3, 3},
      {u"abc\r\n", 50, 1, 3},      // a final break opens no line
      {u"\r\nab\r\n ", 50, 3, 2},  // the framing of the overlay: empty, text, a space
      {u"aa bb cc", 5, 2, 5},      // "aa bb" / "cc"
      {u"aa bb cc", 4, 3, 2},
      {u"aaaaaaaaaa b", 4, 2, 10},  // a wide word is not broken
      {u"ab   ", 50, 1, 2},         // trailing spaces do not count
      {u"aaa-bbb", 4, 1, 7},        // Latin breaks at spaces only, not after hyphens
  };
  for (const Case& c : cases) {
    const gdi::TextExtent e = gdi::measureText(*font, c.text, c.wrapChars * adv, Align::Left);
    EXPECT_EQ(e.height, c.lines * lh) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(e.width, c.widthChars * adv) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(GdiText, DrawsOnlyInsideTheRectangleInOneOpaqueColour) {
  auto font = makeFont(lucida(-24));
  ASSERT_TRUE(font);
  const uint32_t bg = 0x20102030u;  // a translucent background: drawn text makes its pixels opaque
  struct Case {
    Align align;
    Rect rect;
  } cases[] = {
      {Align::Left, {10, 5, 190, 80}},
      {Align::Center, {10, 5, 190, 80}},
      {Align::Right, {10, 5, 190, 80}},
      {Align::Left, {-40, -10, 60, 20}},  // partly outside the target
  };
  for (const Case& c : cases) {
    dxt::Image img(200, 100, bg);
    gdi::drawText(*font, u"Hello world\r\nxy", img.surface(), c.rect, c.align, 0x336699);
    const Rect ink = inkBounds(img, bg);
    ASSERT_LT(ink.left, ink.right);
    EXPECT_GE(ink.left, std::max(c.rect.left, 0));
    EXPECT_GE(ink.top, std::max(c.rect.top, 0));
    EXPECT_LE(ink.right, c.rect.right);
    EXPECT_LE(ink.bottom, c.rect.bottom);
    int full = 0;
    for (uint32_t p : img.pixels()) full += p == 0xFF336699u;
    EXPECT_GT(full, 20);
    if (c.align == Align::Left && c.rect.left >= 0) {
      EXPECT_LE(ink.left - c.rect.left, 3);
    } else if (c.align == Align::Right) {
      EXPECT_LE(c.rect.right - ink.right, 3);
    } else if (c.align == Align::Center) {
      EXPECT_LE(std::abs((ink.left - c.rect.left) - (c.rect.right - ink.right)), 4);
    }
  }
  // A rectangle wholly outside changes nothing.
  dxt::Image img(50, 50, bg);
  gdi::drawText(*font, u"abc", img.surface(), {60, 0, 200, 40}, Align::Left, 0xFFFFFF);
  gdi::drawText(*font, u"abc", img.surface(), {0, -80, 50, -2}, Align::Left, 0xFFFFFF);
  EXPECT_EQ(inkBounds(img, bg).right, 0);
}

TEST(GdiText, UnderlineAndStrikeOutAddBars) {
  LogFont plain = lucida(-24);
  LogFont under = plain, struck = plain;
  under.underline = 1;
  struck.strikeOut = 1;
  auto drawWith = [](const LogFont& f) {
    auto font = Font::create(f);
    dxt::Image img(200, 60, 0);
    gdi::drawText(*font, u"- -", img.surface(), {0, 0, 200, 60}, Align::Left, 0xFFFFFF);
    return img;
  };
  const dxt::Image a = drawWith(plain), b = drawWith(under), c = drawWith(struck);
  // The gap between the dashes is empty unless a bar crosses it.
  auto columnInk = [](const dxt::Image& img, int x) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y) n += img.at(x, y) != 0;
    return n;
  };
  auto f = Font::create(plain);
  const int gapX = f->averageCharWidth() + f->averageCharWidth() / 2;
  EXPECT_EQ(columnInk(a, gapX), 0);
  EXPECT_GT(columnInk(b, gapX), 0);
  EXPECT_GT(columnInk(c, gapX), 0);
  EXPECT_NE(b.pixels(), c.pixels());  // the bars lie at different heights
}

TEST(GdiText, HugeGlyphsAreDrawnWithoutBeingKept) {
  auto font = makeFont(lucida(-1200));
  ASSERT_TRUE(font);
  const gdi::Glyph first = font->glyph(U'W');
  ASSERT_GT(first.coverage.size(), Font::kMaxCachedGlyphBytes);
  font->glyph(U'M');
  EXPECT_EQ(font->glyph(U'W').coverage, first.coverage);  // rendered again, the same
  EXPECT_EQ(font->advance(U'W'), first.advance);
  dxt::Image img(100, 100, 0);
  gdi::drawText(*font, u"\u2588", img.surface(), {-200, -300, 1000, 1500}, Align::Left, 0xFFFFFF);  // full block
  for (uint32_t v : img.pixels()) ASSERT_EQ(v, 0xFFFFFFFFu);
}

TEST(GdiText, UnicodeTextIsDrawnFromTheFont) {
  auto font = makeFont(lucida(-24));
  ASSERT_TRUE(font);
  // A private-use code point the face lacks gives the missing-glyph box; the
  // accented, Greek and Cyrillic letters have glyphs of their own.
  const gdi::Glyph missing = font->glyph(0xE000);
  for (char32_t c : {U'é', U'ß', U'λ', U'Ж'}) {
    const gdi::Glyph& g = font->glyph(c);
    EXPECT_FALSE(g.coverage.empty());
    EXPECT_NE(g.coverage, missing.coverage) << static_cast<uint32_t>(c);
  }
  // A surrogate pair reaches the font as one code point; a lone surrogate is U+FFFD.
  EXPECT_EQ(gdi::decodeUtf16(u"a\U0001F600b"), std::u32string(U"a\U0001F600b"));
  EXPECT_EQ(gdi::decodeUtf16(std::u16string(1, char16_t(0xD800))), std::u32string(U"\uFFFD"));
}

// Text drawn in white on black at the top left of a 600 x 80 image.
dxt::Image drawn(Font& font, std::u16string_view text, int width = 600) {
  dxt::Image img(width, 80, 0);
  gdi::drawText(font, text, img.surface(), {0, 0, width, 80}, Align::Left, 0xFFFFFF);
  return img;
}

// The x offsets at which every fully covered pixel of the piece drawn alone
// is fully covered in the image too (glyphs of the same font land on whole
// pixels, so a piece of a line shows there as it does alone).
std::vector<int> findPiece(const dxt::Image& img, const dxt::Image& piece) {
  std::vector<std::pair<int, int>> full;
  for (int y = 0; y < piece.height(); ++y)
    for (int x = 0; x < piece.width(); ++x)
      if (piece.at(x, y) == 0xFFFFFFFFu) full.emplace_back(x, y);
  std::vector<int> found;
  if (full.empty()) return found;
  for (int dx = -piece.width(); dx < img.width(); ++dx) {
    bool all = true;
    for (auto [x, y] : full) {
      const int ix = x + dx;
      if (ix < 0 || ix >= img.width() || y >= img.height() || img.at(ix, y) != 0xFFFFFFFFu) {
        all = false;
        break;
      }
    }
    if (all) found.push_back(dx);
  }
  return found;
}

// Per channel mul255(colour, c) + mul255(dst, 255 - c).
uint32_t blendReference(uint32_t dst, uint32_t colour, uint32_t c) {
  auto mul255 = [](uint32_t a, uint32_t w) {
    const uint32_t t = a * w + 128;
    return (t + (t >> 8)) >> 8;
  };
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    out |= (mul255((colour >> shift) & 0xFF, c) + mul255((dst >> shift) & 0xFF, 255 - c)) << shift;
  }
  return out;
}

TEST(GdiScripts, LatinGreekAndCyrillicDrawTheirCharactersGlyphByGlyph) {
  // Plain captions keep their pixels: each character's own glyph, advanced by
  // its whole-pixel width, no kerning and no ligatures.
  LogFont sans = lucida(-26);
  sans.faceName = "DejaVu Sans", sans.pitchAndFamily = 0x22, sans.weight = 700;
  LogFont serif = lucida(-23);
  serif.faceName = "DejaVu Serif", serif.italic = 1;
  for (const LogFont& f : {lucida(-24), sans, serif}) {
    auto font = makeFont(f);
    ASSERT_TRUE(font);
    const std::u16string text = u"AVATAR fi ffl To Wa, crème brûlée ΩλЖщ";
    const dxt::Image img = drawn(*font, text, 700);
    dxt::Image expected(700, 80, 0);
    int pen = 0;
    for (char16_t ch : text) {
      const gdi::Glyph& g = font->glyph(ch);
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
          const int px = pen + g.left + x, py = font->ascent() - g.top + y;
          const uint32_t c = g.coverage[static_cast<size_t>(y * g.width + x)];
          if (c == 0 || px < 0 || px >= 700 || py < 0 || py >= 80) continue;
          expected.at(px, py) = c == 255 ? 0xFFFFFFFFu : blendReference(expected.at(px, py), 0xFFFFFFFFu, c);
        }
      pen += g.advance;
    }
    EXPECT_EQ(img.pixels(), expected.pixels()) << f.faceName;
  }
}

TEST(GdiScripts, CharactersTheFaceLacksComeFromFallbackFaces) {
  auto font = makeFont(lucida(-24));
  ASSERT_TRUE(font);
  // A private-use code point has no fallback: the face's own missing-glyph box.
  const dxt::Image box = drawn(*font, u"\uE000");
  ASSERT_NE(inkBounds(box, 0).right, 0);
  const std::u16string chars[] = {u"你", u"好", u"世", u"界", u"あ", u"한", u"ह", u"\U0001F389", u"\U0001F600"};
  std::vector<dxt::Image> images;
  for (const std::u16string& c : chars) {
    images.push_back(drawn(*font, c));
    EXPECT_NE(inkBounds(images.back(), 0).right, 0) << "no ink: " << images.size();
    EXPECT_NE(images.back().pixels(), box.pixels()) << "missing-glyph box: " << images.size();
  }
  for (size_t i = 0; i < images.size(); ++i)
    for (size_t j = i + 1; j < images.size(); ++j) EXPECT_NE(images[i].pixels(), images[j].pixels()) << i << " " << j;
  // The fallback face keeps the chosen size: an ideograph is about one em wide.
  const gdi::TextExtent e = gdi::measureText(*font, u"你", 1000, Align::Left);
  EXPECT_NEAR(e.width, 24, 3);
  EXPECT_EQ(e.height, font->height());
}

TEST(GdiScripts, ChineseWrapsBetweenCharactersByTheLineBreakingRules) {
  auto font = makeFont(lucida(-24));
  ASSERT_TRUE(font);
  const int em = gdi::measureText(*font, u"你", 1000, Align::Left).width;
  ASSERT_GT(em, 0);
  // Eight ideographs, three to a line.
  const gdi::TextExtent e = gdi::measureText(*font, u"你好世界你好世界", 3 * em + em / 2, Align::Left);
  EXPECT_EQ(e.height, 3 * font->height());
  EXPECT_EQ(e.width, 3 * em);
  // No line starts with a closing comma: with room for two characters,
  // "你好，世界" is "你" / "好，" / "世界".
  const std::u32string text = U"你好，世界";
  const std::vector<gdi::TextLine> lines = gdi::layoutLines(*font, text, 2 * em);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(text.substr(lines[0].begin, lines[0].end - lines[0].begin), U"你");
  EXPECT_EQ(text.substr(lines[1].begin, lines[1].end - lines[1].begin), U"好，");
  EXPECT_EQ(text.substr(lines[2].begin, lines[2].end - lines[2].begin), U"世界");
  // Spaces still break first: each word on its own line when two do not fit.
  EXPECT_EQ(gdi::measureText(*font, u"你好 世界", 3 * em, Align::Left).height, 2 * font->height());
}

TEST(GdiScripts, NoncharactersInShapedTextAreLaidOutLikeOthers) {
  // U+FFFF ends the line-breaking library's input; inside a caption that
  // needs shaping it must lay out as one more character, not stop the program.
  auto font = makeFont(lucida(-24));
  ASSERT_TRUE(font);
  const int em = gdi::measureText(*font, u"你", 1000, Align::Left).width;
  const gdi::TextExtent e = gdi::measureText(*font, u"你\uFFFF好世\uFFFF界", 2 * em + em / 2, Align::Left);
  EXPECT_GE(e.height, 2 * font->height());
}

TEST(GdiScripts, ArabicIsJoinedAndRunsRightToLeft) {
  LogFont f = lucida(-32);
  f.faceName = "DejaVu Sans", f.pitchAndFamily = 0x22;
  auto font = makeFont(f);
  ASSERT_TRUE(font);
  // beh, yeh, teh: joined they are narrower than their isolated forms.
  const std::u16string word = u"\u0628\u064A\u062A";
  int apart = 0;
  for (char16_t c : word) apart += gdi::measureText(*font, std::u16string(1, c), 1000, Align::Left).width;
  EXPECT_LT(gdi::measureText(*font, word, 1000, Align::Left).width, apart);
  // The first letter (initial form, as before a joiner) lies to the right
  // of the last (final form, as after a joiner).
  const dxt::Image img = drawn(*font, word);
  const std::vector<int> first = findPiece(img, drawn(*font, u"\u0628\u200D"));
  const std::vector<int> last = findPiece(img, drawn(*font, u"\u200D\u062A"));
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(last.empty());
  EXPECT_GT(first.front(), last.back());
  // A right-to-left line still aligns physically: left alignment puts it at the left edge.
  EXPECT_LE(inkBounds(img, 0).left, 3);
}

TEST(GdiScripts, MixedLinesAreOrderedByTheBidirectionalAlgorithm) {
  LogFont f = lucida(-28);
  f.faceName = "DejaVu Sans", f.pitchAndFamily = 0x22;
  auto font = makeFont(f);
  ASSERT_TRUE(font);
  struct Case {
    std::u16string text;
    std::vector<std::u16string> leftToRight;  // pieces as they must appear from left to right
  } cases[] = {
      // Left-to-right paragraph (its first strong character is Latin): the
      // number after the Hebrew word joins the right-to-left run.
      {u"abc \u05D0\u05D1\u05D2 123", {u"abc", u"123", u"\u05D2", u"\u05D1", u"\u05D0"}},
      // Right-to-left paragraph: the Latin word comes last, on the left.
      {u"\u05D0\u05D1\u05D2 abc", {u"abc", u"\u05D2", u"\u05D1", u"\u05D0"}},
      // Latin beside Chinese keeps its plain spacing (no kerning).
      {u"AVATAR 世界", {u"AVATAR", u"世", u"界"}},
  };
  for (const Case& c : cases) {
    const dxt::Image img = drawn(*font, c.text);
    int previous = -1000;
    for (const std::u16string& piece : c.leftToRight) {
      const std::vector<int> at = findPiece(img, drawn(*font, piece));
      ASSERT_FALSE(at.empty()) << "piece " << c.leftToRight.size();
      EXPECT_GT(at.front(), previous);
      previous = at.front();
    }
  }
}

}  // namespace
