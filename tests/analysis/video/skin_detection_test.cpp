// Skin score: window search over the cell grid and the choice of scale.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/video/SkinDetection.h"
#include "video_frames.h"

namespace {

using vorna::test::Rgb;
using vorna::test::VideoFrame;

TEST(SkinDetection, WindowSizes) {
  const std::array<int32_t, 17> expected = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 15, 18, 22, 27, 32, 38, 46};
  EXPECT_EQ(SkinDetection::windowSizes(), expected);
}

// Likelihood maps fed directly on an 80 x 48 frame, so that a cell is one pixel.
TEST(SkinDetection, ScoresOfLikelihoodMaps) {
  struct Case {
    const char* name;
    int square;  // side of a square of 1s in cells; 0: uniform map of `level`
    float level;
    double best, valley, score, tolerance;
  } cases[] = {
      {"all 0", 0, 0.0f, 0, 0, 0, 1e-9},
      {"every pixel 0.5", 0, 0.5f, 23, 23, 0.23, 1e-4},
      {"1x1 square", 1, 0, 0.0217, 0.0217, 0.000217, 1e-4},
      {"2x2 square", 2, 0, 0.087, 0.087, 0.00087, 1e-3},
      {"3x3 square", 3, 0, 3, 0.196, 0.198, 1e-3},
      {"5x5 square", 5, 0, 5, 0.543, 0.496, 1e-3},
      {"10x10 square", 10, 0, 9.09, 2.174, 1.0, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SkinDetection skin;
    skin.setFrameSize(80, 48);
    skin.SetupGrid(0);
    ASSERT_EQ(skin.cellWidth(), 1);
    ASSERT_EQ(skin.cellHeight(), 1);
    std::vector<float>& map = skin.likelihood();
    std::fill(map.begin(), map.end(), c.level);
    // Square at searched cell (10, 20): pixel row 11, column 21.
    for (int y = 0; y < c.square; ++y) {
      for (int x = 0; x < c.square; ++x) map[(11 + y) * 80 + 21 + x] = 1.0f;
    }
    skin.SearchScales();
    skin.ChooseScale();
    EXPECT_NEAR(skin.best(), c.best, c.best * 1e-2 + 1e-6);
    EXPECT_NEAR(skin.valley(), c.valley, c.valley * 1e-2 + 1e-6);
    EXPECT_NEAR(skin.score(), c.score, c.tolerance);
  }
}

std::vector<float> colourCube() {
  std::vector<float> table(360 * 100), cube(32 * 32 * 32);
  SkinDetection::fillHueSaturationTable(table.data());
  SkinDetection::fillColourCube(table.data(), cube.data());
  return cube;
}

TEST(SkinDetection, UniformSkinFrame) {
  const std::vector<float> cube = colourCube();
  SkinDetection skin;
  skin.setFrameSize(160, 96);
  skin.SetupGrid(0);
  const VideoFrame frame(160, 96, {220, 164, 132});
  EXPECT_NEAR(skin.scoreFrame(frame.data(), cube.data()), 0.363, 1e-3);
  // Scoring from the frame equals scoring the same likelihood map.
  std::vector<float>& map = skin.likelihood();
  std::fill(map.begin(), map.end(), cube[(27 * 32 + 20) * 32 + 16]);
  const float fromFrame = skin.scales()[16].weighted;
  skin.SearchScales();
  EXPECT_EQ(skin.scales()[16].weighted, fromFrame);
}

// The border cells and the lines and columns beyond the 48 x 80 cells never count.
TEST(SkinDetection, PixelsOutsideSearchedCellsDoNotCount) {
  const std::vector<float> cube = colourCube();
  const Rgb skinColour{220, 164, 132};
  VideoFrame frame(171, 101, skinColour);    // cells of 2 x 2 pixels cover 160 x 96
  frame.fillRect(2, 2, 154, 94, {0, 0, 0});  // the searched cells: rows 1..46, columns 1..76
  SkinDetection skin;
  skin.setFrameSize(171, 101);
  skin.SetupGrid(0);
  EXPECT_EQ(skin.scoreFrame(frame.data(), cube.data()), 0.0f);
  frame.set(2, 2, skinColour);
  EXPECT_GT(skin.scoreFrame(frame.data(), cube.data()), 0.0f);
}

// SetupGrid does its work at frame 0 only.
TEST(SkinDetection, GridIsFixedAtFrameZero) {
  SkinDetection skin;
  skin.setFrameSize(160, 96);
  skin.SetupGrid(0);
  skin.setFrameSize(800, 480);
  skin.SetupGrid(5);
  EXPECT_EQ(skin.cellWidth(), 2);
  EXPECT_EQ(skin.cellHeight(), 2);
}

}  // namespace
