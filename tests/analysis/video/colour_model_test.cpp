// The pixel colour model: integer hue, saturation and value of a colour and
// its skin likelihood against the hue-saturation table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/video/MyImage.h"
#include "analysis/video/SkinDetection.h"

namespace {

std::vector<float> hueSaturationTable() {
  std::vector<float> table(SkinDetection::kHueCount * SkinDetection::kSaturationCount);
  SkinDetection::fillHueSaturationTable(table.data());
  return table;
}

struct HsvCase {
  int red, green, blue;
  int hue, saturation, value;  // hue < 0: any hue
  double likelihood, tolerance;
};

TEST(ColourModel, HueSaturationValueAndLikelihood) {
  const std::vector<float> table = hueSaturationTable();
  const HsvCase cases[] = {
      {200, 120, 80, 19, 60, 78, 0.163, 5e-4},
      {220, 160, 130, 19, 40, 86, 0.806, 5e-4},
      {100, 60, 40, 20, 60, 39, 0.325, 5e-4},  // hue 19 shifted by 1; saturation lowered to 53 below
      {60, 40, 30, 36, 50, 23, 0.181, 5e-4},   // hue 19 shifted by 17; saturation lowered to 38
      {30, 20, 15, 48, 50, 11, 0.0, 0.0},      // value below 15
      {80, 120, 200, 220, 60, 78, 6.1e-12, 0.2e-12},
      {128, 128, 128, -1, 0, 50, 0.0, 0.0},
  };
  const int loweredSaturation[] = {60, 40, 53, 38, -1, 60, 0};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const HsvCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.red << "," << c.green << "," << c.blue);
    MyImage colour;
    colour.red = static_cast<uint8_t>(c.red);
    colour.green = static_cast<uint8_t>(c.green);
    colour.blue = static_cast<uint8_t>(c.blue);
    colour.ComputeHsv();
    if (c.hue >= 0) {
      EXPECT_EQ(colour.hue, c.hue);
    }
    EXPECT_EQ(colour.saturation, c.saturation);
    EXPECT_EQ(colour.value, c.value);
    EXPECT_NEAR(colour.SkinLikelihood(table.data()), c.likelihood, c.tolerance);
    if (loweredSaturation[i] >= 0) {
      EXPECT_EQ(colour.saturation, loweredSaturation[i]);
    }
  }
}

// The dark-value rules at their edges: saturation lowering (59: none, 57: one
// point) and the ramp between value 15 (factor 0) and 40 (factor 1).
TEST(ColourModel, DarkValueEdges) {
  const std::vector<float> table = hueSaturationTable();
  auto likelihoodAt = [&](int hue, int saturation, int value, int* saturationAfter = nullptr) {
    MyImage colour;
    colour.hue = hue;
    colour.saturation = saturation;
    colour.value = value;
    const float x = colour.SkinLikelihood(table.data());
    if (saturationAfter) *saturationAfter = colour.saturation;
    return x;
  };
  int after = 0;
  likelihoodAt(15, 30, 59, &after);
  EXPECT_EQ(after, 30);
  likelihoodAt(15, 30, 57, &after);
  EXPECT_EQ(after, 29);
  likelihoodAt(15, 1, 30, &after);
  EXPECT_EQ(after, 0);                       // lowered below 0, held at 0
  const float x = table[15 * 100 + 30 - 6];  // value 40 lowers saturation by 6
  EXPECT_FLOAT_EQ(likelihoodAt(15, 30, 40), x);
  EXPECT_EQ(likelihoodAt(15, 30, 15), 0.0f);
  EXPECT_EQ(likelihoodAt(15, 30, 14), 0.0f);
  EXPECT_FLOAT_EQ(likelihoodAt(15, 30, 41), table[15 * 100 + 30 - 6]);
}

TEST(ColourModel, HueSaturationModelShape) {
  EXPECT_FLOAT_EQ(SkinDetection::HueSaturationModel(15, 30), 1.0f);
  EXPECT_EQ(SkinDetection::HueSaturationModel(15, 0), 0.0f);
  // Hues above 195 wrap to negative angles: 355 is 20 degrees from the peak, like 35.
  EXPECT_FLOAT_EQ(SkinDetection::HueSaturationModel(355, 30), SkinDetection::HueSaturationModel(35, 30));
  // Below saturation 12 the value fades linearly to 0.
  const double g = std::exp(-0.5 * 0.004 * 24 * 24);
  EXPECT_FLOAT_EQ(SkinDetection::HueSaturationModel(15, 6), static_cast<float>(g * 6 * 0.083333336f));
}

// Every cube cell colour has channels of at least 4, so its saturation stays
// below 100 and its likelihood within 0..1.
TEST(ColourModel, ColourCubeStaysInRange) {
  const std::vector<float> table = hueSaturationTable();
  std::vector<float> cube(32 * 32 * 32);
  SkinDetection::fillColourCube(table.data(), cube.data());
  for (float x : cube) {
    ASSERT_GE(x, 0.0f);
    ASSERT_LE(x, 1.0f);
  }
  EXPECT_NEAR(cube[(27 * 32 + 20) * 32 + 16], 0.790, 5e-4);  // 220, 164, 132
}

}  // namespace
