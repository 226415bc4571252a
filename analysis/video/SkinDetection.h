// Skin score of a frame: how strongly it shows a compact skin-coloured region,
// 0..1. The frame is seen as 48 x 80 cells (cellHeight x cellWidth pixels
// each); the inner 46 x 76 cells get the sum of their pixels' skin
// likelihoods, the best square window is searched at 17 sizes, and the size
// profile of the best windows gives the score.
//
// The colour model (a hue-saturation table and a 32 x 32 x 32 colour cube)
// is built once per stream by its owner with the two fill functions below;
// scoring a frame is then one cube lookup per pixel inside the cells.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class SkinDetection {
 public:
  static constexpr int kHueCount = 360;
  static constexpr int kSaturationCount = 100;
  static constexpr int kCubeSide = 32;
  static constexpr int kCellRows = 46;     // searched cell rows (rows 1..46 of 48)
  static constexpr int kCellColumns = 76;  // searched cell columns (columns 1..76 of 80)
  static constexpr int kScaleCount = 17;
  // Smallest frame with cells of at least one pixel.
  static constexpr int32_t kMinWidth = 80;
  static constexpr int32_t kMinHeight = 48;

  // One window size's result.
  struct Scale {
    float density = 0;   // mean likelihood per pixel inside the best window
    int32_t size = 0;    // window side in cells
    float weighted = 0;  // size x density
  };

  SkinDetection() = default;
  virtual ~SkinDetection() = default;

  // Skin model value 0..1 of an integer hue (0..359) and saturation (0..99);
  // peaks at hue 15, saturation 30.
  static float HueSaturationModel(int hue, int saturation);
  // table: 360 x 100 floats, [hue][saturation].
  static void fillHueSaturationTable(float* table);
  // cube: 32 x 32 x 32 floats, [red / 8][green / 8][blue / 8], each the
  // likelihood of the cell's centre colour.
  static void fillColourCube(const float* hueSaturationTable, float* cube);

  // Frame size in pixels, before SetupGrid(0).
  void setFrameSize(int32_t width, int32_t height);
  // At frame index 0: the cell geometry; any other index: nothing.
  void SetupGrid(uint32_t frameIndex);

  // Scores a frame (24-bit, blue-green-red, rows 3 x width bytes apart)
  // with the colour cube: cell sums, SearchScales' window search, ChooseScale.
  float scoreFrame(const uint8_t* frame, const float* colourCube);

  // The likelihood map, one float per pixel (allocated on first use), for
  // feeding a map directly; SearchScales() then reads it.
  std::vector<float>& likelihood();
  // Cell sums from the likelihood map, then the 17 scale records.
  void SearchScales();
  // Sets best and valley from the scale records.
  void ChooseScale();
  // best x (best - valley + 0.5) x 0.02, at most 1.
  float score() const;

  float best() const { return best_; }
  float valley() const { return valley_; }
  const std::array<Scale, kScaleCount>& scales() const { return scales_; }
  int32_t cellWidth() const { return cellWidth_; }
  int32_t cellHeight() const { return cellHeight_; }
  float cellSum(int row, int column) const { return cellSums_[row * kCellColumns + column]; }
  // The window sizes in cells: 1, 2, 3, 4, 5, 6, 7, 9, ..., 38, 46.
  static const std::array<int32_t, kScaleCount>& windowSizes();

 private:
  void searchWindows();

  std::array<int32_t, kCellRows * kCellColumns> cellStart_{};  // pixel index of each cell's first pixel
  std::vector<float> likelihood_;                              // per pixel, when fed directly
  int32_t width_ = 0, height_ = 0;                             // pixels
  int32_t cellWidth_ = 0, cellHeight_ = 0;                     // pixels
  int32_t cellArea_ = 0;                                       // pixels per cell
  std::array<float, kCellRows * kCellColumns> cellSums_{};     // likelihood sum per cell, row-major
  int32_t scaleCount_ = 0;
  std::array<Scale, kScaleCount> scales_{};
  float best_ = 0, valley_ = 0;
};
