// The film effect's spine: the property table, validation, the decay
// mapping, the generator and counters, the continue flag and failures.
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "FilmTestUtil.h"

namespace vorna::film::test {
namespace {

using effects::PropType;
using effects::PropValue;

// One expected row of the table, with its getter value before any put.
struct RowCase {
  const char* name;
  int32_t dispid;
  const char* bag;
  PropValue initial;
};

// The table must list dispids in order from 0x2714 upward. Each row's type must match the variant
// alternative of its initial value, and a null out-pointer must give E_POINTER.
TEST_F(FilmTest, TableListsTheTwentyTwoPropertiesInDispatchOrderWithInitialValues) {
  const RowCase rows[] = {
      {"EffectType", 0x2714, "Effect Type", int32_t{0}},
      {"FlashWidth", 0x2715, "Flash Width", 1.0f},
      {"FlashHeight", 0x2716, "Flash Height", 1.0f},
      {"FlashXPos", 0x2717, "Flash X Position", 0.5f},
      {"FlashYPos", 0x2718, "Flash Y Position", 0.5f},
      {"FlashColor", 0x2719, "Flash Color", int32_t{0xFFFFFF}},
      {"Brightness", 0x271A, "Brightness", 1.0f},
      {"SepiaGray", 0x271B, "Sepia Gray Flag", int32_t{0}},
      {"FlickerTh", 0x271C, "Flicker Threshold", 0.98f},
      {"MaxWormsInOneFrame", 0x271D, "Maximum Worms in One Frame", int32_t{7}},
      {"FramesPerLine", 0x271E, "Frames Per Line", int32_t{5}},
      {"SingleLineTh", 0x271F, "Single Line Threshold", 0.1f},
      {"DoubleLineTh", 0x2720, "Double Line Threshold", 0.85f},
      {"WormTh", 0x2721, "Worm Threshold", 0.3f},
      {"CentreShiftX", 0x2722, "Centre Shift X", 0.0f},
      {"CentreShiftY", 0x2723, "Centre Shift Y", 0.0f},
      {"PercentageZoom", 0x2724, "Percentage Zoom", 0.0f},
      {"GrainDepth", 0x2725, "Grain Depth", 0.5f},
      {"XORValue", 0x2726, "XORValue", 0.0f},
      {"FragmentValue", 0x2727, "FragmentValue", 0.0f},
      {"DecayEffectMaxValue", 0x2728, "Decay Effect Max Value", 1.0f},
      {"ExpLinearFlag", 0x2729, "Exp Linear Flag", int32_t{0}},
  };
  CDXTFlashEffect e;
  auto table = e.properties();
  ASSERT_EQ(table.size(), std::size(rows));
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(table[i].name, rows[i].name);
    EXPECT_EQ(table[i].dispid, rows[i].dispid);
    EXPECT_STREQ(table[i].bagName, rows[i].bag);
    EXPECT_EQ(table[i].type, std::holds_alternative<float>(rows[i].initial) ? PropType::Float : PropType::Int);
    // The getter fills v, whose variant alternative must equal the initial value exactly.
    PropValue v;
    ASSERT_EQ(e.getProperty(table[i], &v), S_OK);
    EXPECT_EQ(v, rows[i].initial);
    EXPECT_EQ(e.getProperty(table[i], nullptr), E_POINTER);
  }
}

struct PutCase {
  const char* name;
  PropValue value;
  HRESULT expected;
};

// Limits shown here: EffectType runs 0 to 16, and FlashColor refuses negatives but accepts high
// bits. Widths, zoom, maximum and worm counts must be 0 or more. CentreShift takes any float, even
// NaN. A value of the wrong variant type is refused like an out-of-range one.
TEST_F(FilmTest, PutsRefuseValuesOutsideTheirRangeAndKeepTheOldValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const PutCase cases[] = {
      {"EffectType", int32_t{17}, E_INVALIDARG},
      {"EffectType", int32_t{-1}, E_INVALIDARG},
      {"EffectType", int32_t{16}, S_OK},
      {"EffectType", int32_t{10}, S_OK},
      {"FlashWidth", -0.5f, E_INVALIDARG},
      {"FlashWidth", nan, E_INVALIDARG},
      {"FlashWidth", 0.0f, S_OK},
      {"FlashColor", int32_t{-1}, E_INVALIDARG},
      {"FlashColor", int32_t{0x7F00FF00}, S_OK},
      {"Brightness", 3.0e6f, S_OK},
      {"CentreShiftX", -0.5f, S_OK},
      {"CentreShiftX", -1.0e9f, S_OK},
      {"CentreShiftY", nan, S_OK},
      {"MaxWormsInOneFrame", int32_t{-7}, E_INVALIDARG},
      {"FramesPerLine", int32_t{0}, S_OK},
      {"PercentageZoom", -0.01f, E_INVALIDARG},
      {"DecayEffectMaxValue", -1.0f, E_INVALIDARG},
      {"ExpLinearFlag", int32_t{2}, S_OK},
      {"XORValue", 1.7f, S_OK},
      {"GrainDepth", int32_t{1}, E_INVALIDARG},  // a value of the wrong type
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    CDXTFlashEffect e;
    // Rows are looked up by name, so the cases do not depend on table order.
    const auto* row = effects::findByName(e.properties(), c.name);
    ASSERT_NE(row, nullptr);
    PropValue before, after;
    e.getProperty(*row, &before);
    EXPECT_EQ(e.putProperty(*row, c.value), c.expected);
    e.getProperty(*row, &after);
    if (c.expected == S_OK) {
      // NaN never compares equal to itself, so an accepted NaN is checked with isnan.
      if (auto* f = std::get_if<float>(&c.value); f && std::isnan(*f)) {
        EXPECT_TRUE(std::isnan(std::get<float>(after)));
      } else {
        EXPECT_EQ(after, c.value);
      }
    } else {
      // A refused put must leave the earlier value readable.
      EXPECT_EQ(after, before);
    }
  }
}

// The text form reports the property, the value given and the allowed range, such as 0 to 16 or 0
// or more.
TEST_F(FilmTest, RefusedTextNamesThePropertyTheValueAndTheRange) {
  CDXTFlashEffect e;
  std::string error;
  EXPECT_EQ(effects::putText(e, "EffectType", "17", &error), E_INVALIDARG);
  EXPECT_NE(error.find("EffectType"), std::string::npos);
  EXPECT_NE(error.find("17"), std::string::npos);
  EXPECT_NE(error.find("0 to 16"), std::string::npos);
  EXPECT_EQ(effects::putText(e, "FlashWidth", "-0.5", &error), E_INVALIDARG);
  EXPECT_NE(error.find("0 or more"), std::string::npos);
  EXPECT_EQ(effects::findByBagName(e.properties(), "Maximum Worms in One Frame")->dispid, 0x271D);
}

// Each test starts with the generator at seed 1, so the first three 15-bit draws are 41, 18467 and
// 6334. Reseeding with 1 or resetting process state replays 41.
TEST_F(FilmTest, GeneratorStartsAtOneAndFollowsTheLinearCongruence) {
  EXPECT_EQ(FilmRandom::rand15(), 41u);
  EXPECT_EQ(FilmRandom::rand15(), 18467u);
  EXPECT_EQ(FilmRandom::rand15(), 6334u);
  FilmRandom::seed(1);
  EXPECT_EQ(FilmRandom::rand15(), 41u);
  testing::resetProcessState();
  EXPECT_EQ(FilmRandom::rand15(), 41u);
}

// The new thread starts from its own seed-1 state, so it draws 41. The main thread is unaffected
// and goes on to its second value.
TEST_F(FilmTest, GeneratorStateIsPerThread) {
  FilmRandom::rand15();
  uint32_t other = 0;
  std::thread([&] { other = FilmRandom::rand15(); }).join();
  EXPECT_EQ(other, 41u);
  EXPECT_EQ(FilmRandom::rand15(), 18467u);
}

// Rendering Old Movie reseeds the calling thread with the value fixed for it. A Grainy frame drawn
// afterwards must differ from one drawn from the reset seed.
TEST_F(FilmTest, OldMovieSetUpReseedsTheThreadSoLaterGrainDiffers) {
  dxt::Image in(16, 8, opaque(100, 100, 100));
  CDXTFlashEffect grainFirst;
  set(grainFirst, "EffectType", "15");
  dxt::Image a = renderNew(grainFirst, in);

  testing::resetProcessState();
  testing::fixOldMovieSeed(777);
  CDXTFlashEffect movie, grain;
  set(movie, "EffectType", "4");
  renderNew(movie, in);
  set(grain, "EffectType", "15");
  dxt::Image b = renderNew(grain, in);
  EXPECT_NE(a.pixels(), b.pixels());
}

// Values a decaying property takes frame after frame (the getter after each frame).
struct DecayCase {
  const char* look;
  const char* property;
  float start;
  std::vector<double> after;  // getter after frames 1, 2, ...
  double tolerance;
};

TEST_F(FilmTest, DecayMovesTheControlValueTowardsItsFloorFrameByFrame) {
  const DecayCase cases[] = {
      {"6", "PercentageZoom", 0.0f, {0.0429, 0.0491, 0.0499, 0.05, 0.05}, 6e-4},
      {"6", "PercentageZoom", 0.9f, {0.730, 0.426, 0.164, 0.072, 0.054}, 1.5e-3},
      {"7", "XORValue", 0.5f, {0.278, 0.158, 0.116, 0.104}, 1.5e-3},
      {"14", "FragmentValue", 0.5f, {0.098, 0.015, 0.0101, 0.01}, 1.5e-3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " from " + std::to_string(c.start));
    CDXTFlashEffect e;
    set(e, "EffectType", c.look);
    set(e, "ExpLinearFlag", "1");
    set(e, c.property, std::to_string(c.start));
    dxt::Image in = patterned(40, 20);
    for (double expected : c.after) {
      renderNew(e, in);
      // A tolerance is needed because the steps are computed in floating point.
      EXPECT_NEAR(getFloat(e, c.property), expected, c.tolerance);
    }
  }
}

// Flag 0 and flag 2 leave the value alone. So does a DecayEffectMaxValue at or below the floor, or
// an infinite one. Separately, XORValue and PercentageZoom are held at 1 whatever the flag.
TEST_F(FilmTest, DecayActsOnlyForFlagOneAndAMaximumAboveTheFloor) {
  struct Case {
    const char* look;
    const char* property;
    const char* flag;
    const char* max;
    float start;
    float expected;  // after one frame
  };
  const Case cases[] = {
      {"6", "PercentageZoom", "2", "1", 0.0f, 0.0f},
      {"6", "PercentageZoom", "0", "1", 0.3f, 0.3f},
      {"6", "PercentageZoom", "1", "0.05", 0.3f, 0.3f},  // D equals the floor
      {"7", "XORValue", "1", "0.05", 0.5f, 0.5f},        // D below the floor
      {"7", "XORValue", "1", "inf", 0.5f, 0.5f},         // no finite maximum
      {"14", "FragmentValue", "1", "0.01", 2.0f, 2.0f},
      {"7", "XORValue", "0", "1", 1.7f, 1.0f},  // the clamp applies whatever the flag
      {"6", "PercentageZoom", "0", "1", 1.05f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " flag " + c.flag + " max " + c.max);
    CDXTFlashEffect e;
    set(e, "EffectType", c.look);
    set(e, "ExpLinearFlag", c.flag);
    set(e, "DecayEffectMaxValue", c.max);
    set(e, c.property, std::to_string(c.start));
    dxt::Image in = patterned(40, 20);
    renderNew(e, in);
    EXPECT_FLOAT_EQ(getFloat(e, c.property), c.expected);
  }
}

// Starting from 1e30 with the default maximum, the decayed value must stop at the largest finite
// float instead of becoming infinity.
TEST_F(FilmTest, UnboundedDecayedFragmentValueSaturatesInsteadOfOverflowing) {
  CDXTFlashEffect e;
  set(e, "EffectType", "14");
  set(e, "ExpLinearFlag", "1");
  set(e, "FragmentValue", "1e30");
  dxt::Image in = patterned(9, 7);
  for (int i = 0; i < 3; ++i) renderNew(e, in);
  EXPECT_EQ(getFloat(e, "FragmentValue"), std::numeric_limits<float>::max());
}

TEST_F(FilmTest, AcidCountersAreSharedByEveryObject) {
  dxt::Image in(4, 2, opaque(0, 0, 0));
  CDXTFlashEffect a, b;
  set(a, "EffectType", "11");
  set(b, "EffectType", "11");
  renderNew(a, in);
  // The Acid0 counter is process-wide and goes up by one per Acid0 frame.
  EXPECT_EQ(lookCounter(AcidCounter::kAcid0), 1u);
  // b's first frame already sees a's: black maps with c = 1.
  dxt::Image out = renderNew(b, in);
  // At counter 1, black maps through rampLookup(3, 1), rampLookup(4, 2) and rampLookup(3, 4), the
  // offsets c, 2c and 4c checked in the formula tests.
  EXPECT_EQ(out.at(0, 0), opaque(2, 196, 8));
  EXPECT_EQ(lookCounter(AcidCounter::kAcid0), 2u);
}

// In and out must have the same size. An empty frame succeeds without work.
TEST_F(FilmTest, FramesOfDifferentSizesAreRefusedAndEmptyFramesDoNothing) {
  CDXTFlashEffect e;
  dxt::Image in(4, 4), out(4, 3);
  dxt::ContinueFlag flag;
  EXPECT_EQ(e.render(in.surface(), out.surface(), flag), E_INVALIDARG);
  dxt::Image none;
  EXPECT_EQ(e.render(none.surface(), none.surface(), flag), S_OK);
}

// Progress accepts only values in 0 to 1. A refused value, NaN included, keeps the previous one.
TEST_F(FilmTest, ProgressIsStoredButNotReadByTheLooks) {
  CDXTFlashEffect e;
  EXPECT_EQ(e.setProgress(0.25f), S_OK);
  EXPECT_EQ(e.setProgress(1.5f), E_INVALIDARG);
  EXPECT_EQ(e.setProgress(std::numeric_limits<float>::quiet_NaN()), E_INVALIDARG);
  EXPECT_EQ(e.progress(), 0.25f);
}

// Looks 12 to 14 with a zoom set need working memory. When it is refused, the frame fails and the
// output keeps its fill.
TEST_F(FilmTest, UnallocatableWorkingBuffersFailTheFrameWithOutOfMemory) {
  for (const char* look : {"12", "13", "14"}) {
    SCOPED_TRACE(look);
    CDXTFlashEffect e;
    set(e, "EffectType", look);
    set(e, "PercentageZoom", "0.5");
    dxt::Image in = patterned(12, 10);
    dxt::Image out(12, 10, 0x01020304);
    testing::refuseAllocations(1);
    EXPECT_EQ(render(e, in, out), E_OUTOFMEMORY);
    EXPECT_EQ(out.pixels(), std::vector<uint32_t>(120, 0x01020304));
    // The next frame has its memory again.
    EXPECT_EQ(render(e, in, out), S_OK);
  }
}

// Zoom needs a frame of its own only to render onto its input; onto another
// frame it scales straight into it, with the same result.
TEST_F(FilmTest, ZoomOntoItsOwnInputNeedsAFrameOfItsOwn) {
  // Only the in-place render needs its one allocation. With it refused, that render fails and
  // leaves the frame as it was. Rendering to a separate frame succeeds despite the refusal. Once
  // memory is allowed, the in-place result must equal the separate one.
  CDXTFlashEffect apart, inPlace;
  for (CDXTFlashEffect* e : {&apart, &inPlace}) {
    set(*e, "EffectType", "6");
    set(*e, "PercentageZoom", "0.5");
  }
  dxt::Image in = patterned(12, 10);
  dxt::Image out(12, 10, 0x01020304), frame = in;
  testing::refuseAllocations(1);
  EXPECT_EQ(render(inPlace, frame, frame), E_OUTOFMEMORY);
  EXPECT_EQ(frame.pixels(), in.pixels());
  testing::refuseAllocations(1);
  EXPECT_EQ(render(apart, in, out), S_OK);
  testing::refuseAllocations(0);
  EXPECT_EQ(render(inPlace, frame, frame), S_OK);
  EXPECT_EQ(frame.pixels(), out.pixels());
}

// Looks whose output is left untouched when the flag is clear from the start.
TEST_F(FilmTest, ClearedFlagBeforeRenderLeavesTheOutputOfEveryRowLookUnwritten) {
  // A fixed Old Movie seed makes that look repeatable.
  testing::fixOldMovieSeed(5);
  for (int look = 0; look <= 16; ++look) {
    if (look == kPhotoFrame) continue;  // draws its bands whatever the flag
    SCOPED_TRACE(look);
    CDXTFlashEffect e;
    set(e, "EffectType", std::to_string(look));
    set(e, "WormTh", "1");  // Old Movie draws worms whatever the flag
    dxt::Image in = patterned(24, 12);
    dxt::Image out(24, 12, 0x01020304);
    dxt::ContinueFlag flag(false);
    EXPECT_EQ(e.render(in.surface(), out.surface(), flag), S_OK);
    EXPECT_EQ(out.pixels(), std::vector<uint32_t>(24 * 12, 0x01020304));
  }
}

// A flag that clears at the third poll: row looks have written exactly two rows.
TEST_F(FilmTest, FlagClearingMidFrameStopsRowLooksAfterTheRowsDone) {
  // These looks write row by row and poll the flag between rows.
  const int rowLooks[] = {kFlash, kColor,    kPosterize, kGrey,   kZoom,      kXor,
                          kFire,  kSaturate, kAcid0,     kGrainy, kGrainyGray};
  for (int look : rowLooks) {
    SCOPED_TRACE(look);
    testing::resetProcessState();
    CDXTFlashEffect e;
    set(e, "EffectType", std::to_string(look));
    set(e, "XORValue", "0.5");
    dxt::Image in = patterned(24, 12);
    dxt::Image whole = renderNew(e, in);
    // Process state is reset again so the Acid0 counter and the generator match the whole-frame
    // run.
    testing::resetProcessState();
    CDXTFlashEffect e2;
    set(e2, "EffectType", std::to_string(look));
    set(e2, "XORValue", "0.5");
    dxt::Image out(24, 12, 0x01020304);
    dxt::ContinueFlag flag;
    // Polls are counted from 0, so the flag clears on the third and rows 0 and 1 are the only ones
    // written.
    flag.clearAtPoll(2);
    EXPECT_EQ(e2.render(in.surface(), out.surface(), flag), S_OK);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 24; ++x) {
        EXPECT_EQ(out.at(x, y), y < 2 ? whole.at(x, y) : 0x01020304u) << x << "," << y;
      }
    }
  }
}

// The factory's effect exposes the full 22-row table.
TEST_F(FilmTest, CatalogueFactoryMakesAFilmEffect) {
  auto effect = createFilmEffect();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->properties().size(), 22u);
  EXPECT_STREQ(kFilmProgId, "DXImageTransform.Vorna.DXTFlashEffect");
}

}  // namespace
}  // namespace vorna::film::test

namespace vorna::film::test {
namespace {

TEST_F(FilmTest, FlashWithoutRoomForItsWeightCacheRendersTheSameFrame) {
  dxt::Image in = patterned(30, 20);
  CDXTFlashEffect a, b;
  // Both effects keep EffectType 0, the look the Flash tests render.
  dxt::Image expected = renderNew(a, in);
  testing::refuseAllocations(1);  // the cache of row weights
  EXPECT_EQ(renderNew(b, in).pixels(), expected.pixels());
  testing::refuseAllocations(2);  // and the single row
  dxt::Image out(30, 20, 0x01020304);
  CDXTFlashEffect c;
  // With both allocations refused, the frame fails.
  EXPECT_EQ(render(c, in, out), E_OUTOFMEMORY);
}

}  // namespace
}  // namespace vorna::film::test
