/*
 * Checks the effect's property surface through a fresh CDXTInkline per test or per case. Values go
 * in and out through putProperty and getProperty, addressed either by a table row or by name, and
 * findByName maps a name to its row. Tests check return codes, read-back values and derived state:
 * the font description, stored shadows and the fade and inverse weights. InklineUtils is tested
 * directly for the font-setting parser and formatter and for the drawn-text framing, then again
 * through the effect. In the render-scale test the order of puts matters, because values stored
 * while AntiAliaseConv is non-zero are tripled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "effects/overlay/CDXTInkline.h"
#include "effects/overlay/InklineUtils.h"

namespace {

using vorna::effects::CDXTInkline;
using vorna::effects::InklineUtils;
using vorna::effects::PropValue;

// Copies each UTF-16 unit into one char, so only ASCII text comes through unchanged; it is used
// for ASCII expectations and failure messages.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(InklineProperties, TableIsInBagOrderWithTheSystemsNames) {
  // Bag names are compared exactly, in table order, which is not dispid order: Background Color
  // (0x2724) comes before Background Mode (0x2723).
  const std::vector<std::pair<std::string, int>> bag = {
      {"Text String", 0x2714},        {"Text Color", 0x2715},        {"Horizontal Alignment", 0x2719},
      {"Vertical Alignment", 0x271a}, {"Horizontal Scroll", 0x271b}, {"Vertical Scroll", 0x271c},
      {"Horizontal Shadow", 0x271d},  {"Vertizal Shadow", 0x271e},   {"Shadow Color", 0x271f},
      {"Background Color", 0x2724},   {"Background Mode", 0x2723},   {"Font Setting", 0x2728},
      {"Character Height", 0x2729},   {"Font Weight", 0x272a},       {"Italic Flag", 0x272b},
      {"Underline Flag", 0x272c},     {"StrikeOut Flag", 0x272d},    {"Anti Aliase Conv", 0x272e},
      {"Anti Aliase Scale", 0x272f},  {"Text Fade", 0x2730}};
  const auto table = CDXTInkline::propertyTable();
  std::vector<std::pair<std::string, int>> persisted;
  std::vector<int> putOnly;
  // Every row falls into exactly one list: with a bag name it must be readable and writable,
  // without one it must be put-only.
  for (const auto& row : table) {
    if (row.bagName) {
      persisted.emplace_back(row.bagName, row.dispid);
      EXPECT_TRUE(row.readable && row.writable) << row.name;
    } else {
      putOnly.push_back(row.dispid);
      EXPECT_TRUE(!row.readable && row.writable) << row.name;
    }
  }
  EXPECT_EQ(persisted, bag);
  // The put-only dispids fill the gaps between the bag dispids, so the two lists together account
  // for all 29 rows.
  EXPECT_EQ(putOnly, (std::vector<int>{0x2716, 0x2717, 0x2718, 0x2720, 0x2721, 0x2722, 0x2725, 0x2726, 0x2727}));
  // Every get answers a null result with E_POINTER.
  CDXTInkline ink;
  for (const auto& row : table) {
    if (row.readable) {
      // Put-only rows are skipped because they have no get to call.
      EXPECT_EQ(ink.getProperty(row, nullptr), E_POINTER) << row.name;
    }
  }
}

TEST(InklineProperties, InitialValues) {
  CDXTInkline ink;
  // Each expected PropValue is built from a string, an int or a float and compared whole with what
  // the get writes.
  const struct {
    const char* name;
    PropValue value;
  } cases[] = {
      {"TextString", u"This vorna is courtesy of\n\rvorna Technologies"},
      {"TextColor", 0x307F7F},
      {"HorizAlign", 1},
      {"VertAlign", 1},
      {"HorizScroll", 0},
      {"VertScroll", 0},
      {"HorizShadow", 0},
      {"VertShadow", 0},
      {"ShadowColor", 0x3F3F3F},
      {"BkgndColor", 0},
      {"BkgndMode", 1},
      {"FontSetting", u"-27,0,0,0,700,0,0,0,0,3,2,4,49,Lucida Console"},
      {"CharHeight", -27},
      {"FontWeight", 700},
      {"ItalicFlag", 0},
      {"UnderlineFlag", 0},
      {"StrikeOutFlag", 0},
      {"AntiAliaseConv", 0},
      {"AntiAliaseScale", 0},
      {"TextFade", 1.0f},
  };
  for (const auto& c : cases) {
    const auto* row = vorna::effects::findByName(CDXTInkline::propertyTable(), c.name);
    ASSERT_TRUE(row) << c.name;
    PropValue v;
    ASSERT_EQ(ink.getProperty(*row, &v), S_OK);
    EXPECT_EQ(v, c.value) << c.name;
  }
  // The initial drawn text is the raw initial string, not framed by step T.
  EXPECT_EQ(ink.drawnText(), u"This vorna is courtesy of\n\rvorna Technologies");
  // TextFade 1.0 gives weight 255 and inverse 0; the inverse is always 255 minus the weight.
  EXPECT_EQ(ink.fadeWeight(), 255);
  EXPECT_EQ(ink.inverseWeight(), 0);
  ASSERT_TRUE(ink.font());
}

TEST(InklineProperties, RefusedValuesChangeNothing) {
  const struct {
    const char* name;
    PropValue bad;
    const char* readBack;  // property whose value must not change
  } cases[] = {
      {"TextColor", 0x1000000, "TextColor"},
      {"TextColor", -1, "TextColor"},
      {"TextColorR", 256, "TextColor"},
      {"TextColorG", -1, "TextColor"},
      {"TextColorB", 0x100, "TextColor"},
      {"ShadowColor", 0x1000000, "ShadowColor"},
      {"ShadowColorR", -1, "ShadowColor"},
      {"BkgndColor", -5, "BkgndColor"},
      {"BkgndColorB", 300, "BkgndColor"},
      {"HorizAlign", 3, "HorizAlign"},
      {"HorizAlign", -1, "HorizAlign"},
      {"VertAlign", 3, "VertAlign"},
      {"HorizScroll", 2, "HorizScroll"},
      {"VertScroll", -2, "VertScroll"},
      {"BkgndMode", 0, "BkgndMode"},
      {"BkgndMode", 3, "BkgndMode"},
      {"FontWeight", -1, "FontWeight"},
      {"TextFade", 1.0001f, "TextFade"},
      {"TextFade", -0.01f, "TextFade"},
      {"TextFade", std::numeric_limits<float>::quiet_NaN(), "TextFade"},
      {"TextFade", std::numeric_limits<float>::infinity(), "TextFade"},
  };
  // A fresh effect per case, so a refused put from an earlier case cannot affect the read-back.
  for (const auto& c : cases) {
    CDXTInkline ink;
    const auto table = CDXTInkline::propertyTable();
    const auto* row = vorna::effects::findByName(table, c.name);
    const auto* back = vorna::effects::findByName(table, c.readBack);
    ASSERT_TRUE(row && back) << c.name;
    PropValue before, after;
    ink.getProperty(*back, &before);
    // Component rows accept only 0..255 and whole colours only 0..0xFFFFFF; a refusal must leave
    // the colour that is read back unchanged.
    EXPECT_EQ(ink.putProperty(*row, c.bad), E_INVALIDARG) << c.name;
    ink.getProperty(*back, &after);
    EXPECT_EQ(before, after) << c.name;
  }
}

TEST(InklineProperties, ColoursRoundTripAndComponentsReplaceOneByte) {
  CDXTInkline ink;
  int32_t v = 0;
  for (const std::string colour : {"TextColor", "ShadowColor", "BkgndColor"}) {
    // 0xFF0001 sets both the top and the bottom byte, so a store that lost either byte would fail
    // the read-back.
    for (int32_t value : {0x123456, 0, 0xFFFFFF, 0xFF0001}) {
      ASSERT_EQ(ink.putProperty(colour, value), S_OK);
      ink.getProperty(colour, &v);
      EXPECT_EQ(v, value);
    }
    ink.putProperty(colour, 0x123456);
    // R replaces bits 16 to 23, G bits 8 to 15 and B bits 0 to 7, so 0x123456 becomes 0xAB3456,
    // then 0xABCD56, then 0xABCDEF.
    ink.putProperty(colour + "R", 0xAB);
    ink.getProperty(colour, &v);
    EXPECT_EQ(v, 0xAB3456);
    ink.putProperty(colour + "G", 0xCD);
    ink.getProperty(colour, &v);
    EXPECT_EQ(v, 0xABCD56);
    ink.putProperty(colour + "B", 0xEF);
    ink.getProperty(colour, &v);
    EXPECT_EQ(v, 0xABCDEF);
  }
  // Swaps the low and high bytes and keeps the middle one.
  EXPECT_EQ(InklineUtils::swapRedBlue(0x307F7F), 0x7F7F30);
}

TEST(InklineProperties, RenderScaleMultipliesHeightWidthAndShadows) {
  CDXTInkline ink;
  int32_t v = 0;
  ink.putProperty("CharHeight", -20);
  ink.putProperty("HorizShadow", 4);
  ink.putProperty("VertShadow", -5);
  ink.putProperty("FontSetting", u"-20,7,0,0,400,0,0,0,0,3,2,1,49,Lucida Console");
  // Going from 0 to non-zero triples the stored height -20 to -60, width 7 to 21 and shadows 4 to
  // 12 and -5 to -15, while gets still report the values as put.
  ASSERT_EQ(ink.putProperty("AntiAliaseConv", 1), S_OK);
  EXPECT_EQ(ink.fontDescription().height, -60);
  EXPECT_EQ(ink.fontDescription().width, 21);
  EXPECT_EQ(ink.storedShadowX(), 12);
  EXPECT_EQ(ink.storedShadowY(), -15);
  ink.getProperty("CharHeight", &v);
  EXPECT_EQ(v, -20);
  ink.getProperty("HorizShadow", &v);
  EXPECT_EQ(v, 4);
  ink.getProperty("VertShadow", &v);
  EXPECT_EQ(v, -5);
  std::u16string setting;
  ink.getProperty("FontSetting", &setting);
  // Field 12 reads back as 4 whatever was put; the FontSetting cases below show the same.
  EXPECT_EQ(narrow(setting), "-20,7,0,0,400,0,0,0,0,3,2,4,49,Lucida Console");
  // Puts in render scale store three times the value.
  ink.putProperty("HorizShadow", 4);
  EXPECT_EQ(ink.storedShadowX(), 12);
  ink.putProperty("CharHeight", 30);
  EXPECT_EQ(ink.fontDescription().height, 90);
  ink.putProperty("CharHeight", 90);  // not equal to the reported 30: stored 270
  EXPECT_EQ(ink.fontDescription().height, 270);
  ink.putProperty("CharHeight", -20);
  // Between two non-zero values nothing is rescaled; the value is kept as given.
  ink.putProperty("AntiAliaseConv", 5);
  ink.getProperty("AntiAliaseConv", &v);
  EXPECT_EQ(v, 5);
  ink.putProperty("AntiAliaseConv", 2);
  EXPECT_EQ(ink.fontDescription().height, -60);
  // Back to zero divides (toward zero).
  ink.putProperty("VertShadow", -1);  // stored -3
  // Dividing by three toward zero gives -60 to -20, 21 to 7, 12 to 4 and -3 to -1.
  ink.putProperty("AntiAliaseConv", 0);
  EXPECT_EQ(ink.fontDescription().height, -20);
  EXPECT_EQ(ink.fontDescription().width, 7);
  EXPECT_EQ(ink.storedShadowX(), 4);
  EXPECT_EQ(ink.storedShadowY(), -1);
  // The realised font follows the description.
  EXPECT_EQ(ink.font()->description().height, -20);
}

TEST(InklineProperties, FontFlagsWeightFadeAndScale) {
  CDXTInkline ink;
  int32_t v = 0;
  // Flags keep only the low byte: 257 becomes 1, -1 becomes 255 and 0x100 becomes 0.
  ink.putProperty("ItalicFlag", 257);
  ink.getProperty("ItalicFlag", &v);
  EXPECT_EQ(v, 1);
  ink.putProperty("UnderlineFlag", -1);
  ink.getProperty("UnderlineFlag", &v);
  EXPECT_EQ(v, 255);
  ink.putProperty("StrikeOutFlag", 0x100);
  ink.getProperty("StrikeOutFlag", &v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(ink.fontDescription().italic, 1);
  EXPECT_EQ(ink.putProperty("FontWeight", 400), S_OK);
  EXPECT_EQ(ink.fontDescription().weight, 400);
  // Weight 0 is accepted; only negative weights are refused.
  EXPECT_EQ(ink.putProperty("FontWeight", 0), S_OK);

  const struct {
    float fade;
    int32_t weight;
  } fades[] = {{0.5f, 127}, {1.0f, 255}, {0.0f, 0}, {0.999f, 254}, {0.2f, 51}};
  for (const auto& f : fades) {
    ASSERT_EQ(ink.putProperty("TextFade", f.fade), S_OK);
    EXPECT_EQ(ink.fadeWeight(), f.weight) << f.fade;
    EXPECT_EQ(ink.inverseWeight(), 255 - f.weight) << f.fade;
  }

  // Any non-zero scale reads back as 1.
  for (const auto& [put, get] : {std::pair{7, 1}, {0, 0}, {-3, 1}}) {
    ink.putProperty("AntiAliaseScale", put);
    ink.getProperty("AntiAliaseScale", &v);
    EXPECT_EQ(v, get) << put;
  }
}

TEST(InklineUtils, FontSettingRoundTripAndMalformedStrings) {
  // Missing fields repeat the last field given; the byte fields keep its low byte, so 300 gives 44
  // and -27 gives 229. Leading blanks, a plus sign and trailing junk are tolerated, an empty field
  // is 0, fields after the fourteenth are ignored, values clamp to the int range and the face is
  // cut to 31 characters.
  const struct {
    std::u16string put;
    std::string get;
  } cases[] = {
      {u"-27,0,0,0,700,0,0,0,0,3,2,1,49,Lucida Console", "-27,0,0,0,700,0,0,0,0,3,2,4,49,Lucida Console"},
      {u"Arial", "0,0,0,0,0,0,0,0,0,0,0,4,0,Arial"},  // no commas: every field is the whole string
      {u"-27", "-27,-27,-27,-27,-27,229,229,229,229,229,229,4,229,-27"},
      {u"12,300", "12,300,300,300,300,44,44,44,44,44,44,4,44,300"},
      {u"", "0,0,0,0,0,0,0,0,0,0,0,4,0,"},
      {u"  -5x,+6,,7 ,1,2,3,4,5,6,7,8,9,Face,extra", "-5,6,0,7,1,2,3,4,5,6,7,4,9,Face"},
      {u"99999999999,-99999999999,0,0,0,0,0,0,0,0,0,0,0,F", "2147483647,-2147483648,0,0,0,0,0,0,0,0,0,4,0,F"},
      // Only the first 19 characters of a number are read.
      {u"0000000000000000001234,0,0,0,0,0,0,0,0,0,0,0,0,F", "1,0,0,0,0,0,0,0,0,0,0,4,0,F"},
      {u"1,1,1,1,1,1,1,1,1,1,1,1,1,A face name much longer than thirty-one characters",
       "1,1,1,1,1,1,1,1,1,1,1,4,1,A face name much longer than th"},
  };
  // The 22-character number is read only as its first 19 characters, 18 zeros and a 1, so the
  // field becomes 1.
  for (const auto& c : cases) {
    CDXTInkline ink;
    ASSERT_EQ(ink.putProperty("FontSetting", c.put), S_OK);
    std::u16string got;
    ink.getProperty("FontSetting", &got);
    EXPECT_EQ(narrow(got), c.get) << narrow(c.put);
    EXPECT_TRUE(ink.font()) << narrow(c.put);  // some font is always realised
  }
  // Faces keep their non-Latin characters.
  const gdi::LogFont f = InklineUtils::parseFontSetting(u"-10,0,0,0,0,0,0,0,0,0,0,0,0,Ñandú Ω", false);
  EXPECT_EQ(f.faceName, "Ñandú Ω");
  // Formatting writes 4 in field 12 even though 0 was parsed.
  EXPECT_EQ(InklineUtils::formatFontSetting(f, false), u"-10,0,0,0,0,0,0,0,0,0,0,4,0,Ñandú Ω");
}

// Framing adds "\r\n" before the text and "\r\n " after it. A leading '{' and a trailing '}' are
// removed once each, so "{{a}}" keeps "{a}". A backslash before n or r becomes a newline or
// carriage return. Any other backslash is copied and scanning resumes at the next character, so
// "\\n" yields a backslash and then a newline.
TEST(InklineUtils, DrawnTextFromTheTextString) {
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"{Hello\\nWorld}", u"\r\nHello\nWorld\r\n "},  // a literal backslash and n
      {u"", u"\r\n\r\n "},
      {u"{}", u"\r\n\r\n "},
      {u"}", u"\r\n\r\n "},
      {u"{{a}}", u"\r\n{a}\r\n "},
      {u"a\\rb\\n\\rc", u"\r\na\rb\n\rc\r\n "},
      {u"\\\\n", u"\r\n\\\n\r\n "},
      {u"x\\", u"\r\nx\\\r\n "},
      {std::u16string(u"ab\0cd}", 6), u"\r\nab\r\n "},  // up to the first NUL
  };
  for (const auto& c : cases) EXPECT_EQ(InklineUtils::drawnText(c.in), c.out) << narrow(c.in);
  CDXTInkline ink;
  ink.putProperty("TextString", u"{Hello\\nWorld}");
  EXPECT_EQ(ink.drawnText(), u"\r\nHello\nWorld\r\n ");
  std::u16string back;
  ink.getProperty("TextString", &back);
  EXPECT_EQ(back, u"{Hello\\nWorld}");  // the get returns the string as put
}

// putText converts the text according to the property type, reading "0x123456" as a colour and
// "0.25" as a fade. A refused value returns E_INVALIDARG with the property name in the error
// message.
TEST(InklineProperties, TextPutsGoThroughTheTable) {
  CDXTInkline ink;
  std::string error;
  EXPECT_EQ(vorna::effects::putText(ink, "TextColor", "0x123456", &error), S_OK);
  EXPECT_EQ(vorna::effects::putText(ink, "TextFade", "0.25", &error), S_OK);
  EXPECT_EQ(vorna::effects::putText(ink, "HorizAlign", "7", &error), E_INVALIDARG);
  EXPECT_NE(error.find("HorizAlign"), std::string::npos) << error;
  int32_t v = 0;
  ink.getProperty("TextColor", &v);
  EXPECT_EQ(v, 0x123456);
  // 0.25 times 255 is 63.75, truncated to 63.
  EXPECT_EQ(ink.fadeWeight(), 63);
}

}  // namespace
