// The property rows of the three effects: each row's initial value is what a
// new effect reads, and the accepted values give the checks, the "accepts"
// text of messages and the help line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "effects/film/FilmEffect.h"
#include "effects/overlay/CDXTImageOut.h"
#include "effects/overlay/CDXTInkline.h"

namespace {

using namespace vorna;
using namespace vorna::effects;

// One effect of each kind, so a row name can be looked up across all three tables.
std::vector<std::unique_ptr<FrameEffect>> everyEffect() {
  std::vector<std::unique_ptr<FrameEffect>> effects;
  effects.push_back(film::createFilmEffect());
  effects.push_back(CDXTInkline::create());
  effects.push_back(CDXTImageOut::create());
  return effects;
}

// Exactly the readable rows carry an initial value. A new effect reads that value, and the help
// line mentions it after "; initially ".
TEST(PropertyRows, ANewEffectReadsEveryRowsInitialValue) {
  for (const auto& effect : everyEffect()) {
    for (const PropertyRow& row : effect->properties()) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(row.initial.has_value(), row.readable);
      if (!row.readable) continue;
      PropValue v;
      ASSERT_EQ(effect->getProperty(row, &v), S_OK);
      EXPECT_EQ(v, *row.initial);
      EXPECT_NE(row.help.find(std::string("; initially ")), std::string::npos);
    }
  }
}

// Wrong types are refused too: a float for EffectType, an int for FlashWidth, a number for
// TextString. NaN is refused by the ranged float rows but admitted where any value is accepted.
// Each refused value also makes putProperty fail with E_INVALIDARG.
TEST(PropertyRows, AcceptedValuesGiveTheCheckAndTheText) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    const char* accepts;
    std::vector<PropValue> admitted, refused;
  };
  const Case cases[] = {
      {"EffectType", "0 to 16", {0, 16}, {-1, 17, 1.0f}},
      {"FlashWidth", "0.0 or more", {0.0f, inf}, {-0.01f, nan, 1}},
      {"CentreShiftX", "any value", {nan, -inf, 5.0f}, {0}},
      {"FlashColor", "0 or more", {0, 0x7FFFFFFF}, {-1}},
      {"TextColor", "0 to 0xFFFFFF", {0, 0xFFFFFF}, {-1, 0x1000000}},
      {"TextColorG", "0 to 255", {0, 255}, {-1, 256}},
      {"HorizAlign", "0, 1 or 2", {0, 1, 2}, {-1, 3}},
      {"VertScroll", "-1, 0 or 1", {-1, 0, 1}, {2, -2}},
      {"BkgndMode", "1 or 2", {1, 2}, {0, 3}},
      {"FontWeight", "0 or more", {0, 1000}, {-1}},
      {"ItalicFlag", "any integer", {INT32_MIN, INT32_MAX}, {0.5f, std::u16string(u"1")}},
      {"TextFade", "0.0 to 1.0", {0.0f, 1.0f}, {1.0001f, -0.01f, nan}},
      {"TextString", "any text", {std::u16string()}, {0}},
      {"ImageFade", "0.0 to 1.0", {0.5f}, {nan, 2.0f}},
      {"ImageWidth", "any integer", {-5, 0}, {1.0f}},
  };
  // The first effect whose table has the name owns the row, and its putProperty is the one
  // checked.
  const auto effects = everyEffect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PropertyRow* row = nullptr;
    FrameEffect* owner = nullptr;
    for (const auto& e : effects) {
      if ((row = findByName(e->properties(), c.name))) {
        owner = e.get();
        break;
      }
    }
    ASSERT_TRUE(row);
    EXPECT_EQ(row->accepts, c.accepts);
    for (const PropValue& v : c.admitted) EXPECT_TRUE(row->admits(v));
    for (const PropValue& v : c.refused) {
      EXPECT_FALSE(row->admits(v));
      EXPECT_EQ(owner->putProperty(*row, v), E_INVALIDARG);
    }
  }
}

// A row of one effect's table handed to another effect is refused, not
// applied to the wrong object.
TEST(PropertyRows, ARowOfAnotherTableIsRefused) {
  // The film effect refuses the text effect's first row on both get and put. A put by an unknown
  // name is refused in the same way.
  film::CDXTFlashEffect film;
  CDXTInkline ink;
  const PropertyRow& inkRow = ink.properties()[0];
  PropValue v;
  EXPECT_EQ(film.getProperty(inkRow, &v), E_INVALIDARG);
  EXPECT_EQ(film.putProperty(inkRow, PropValue{std::u16string(u"x")}), E_INVALIDARG);
  EXPECT_EQ(ink.putProperty("NoSuchProperty", 1), E_INVALIDARG);
}

}  // namespace
