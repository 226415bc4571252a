/*
 * Builds the skin colour model and scores frames by how much skin colour they gather in one square
 * area. The hue-saturation table comes from a Gaussian model. The colour cube rates each cube
 * cell's centre colour through MyImage against that table. A frame is reduced to per-cell
 * likelihood sums with one cube lookup per pixel. searchWindows keeps the best square window at
 * each listed size, ChooseScale takes a peak and the valley after it from that size profile, and
 * score combines the two. setFrameSize and then SetupGrid(0) must run before scoreFrame or
 * SearchScales, which read the cell geometry.
 */
#include "analysis/video/SkinDetection.h"

#include <algorithm>
#include <cmath>

#include "analysis/video/MyImage.h"

float SkinDetection::HueSaturationModel(int hue, int saturation) {
  // Hues are measured around the circle, with the cut opposite 15 degrees.
  if (hue > 195) hue -= 360;
  // Hue has just been moved into -164..195, so its distance from 15 never exceeds 180: hue 350
  // becomes -10, giving h = -25.
  const double s = saturation - 30;
  const double h = hue - 15;
  // A Gaussian around saturation 30 and hue 15, worth 1 at the peak; at saturation 30 and hue 35,
  // h = 20 gives exp(-0.5 x 0.8), about 0.67.
  double g = std::exp(-0.5 * (0.004 * s * s + 0.002 * h * h));
  // Low saturation fades to 0 at saturation 0.
  if (saturation < 12) g = g * saturation * static_cast<double>(0.083333336f);
  return static_cast<float>(std::min(g, 1.0));
}

void SkinDetection::fillHueSaturationTable(float* table) {
  for (int h = 0; h < kHueCount; ++h) {
    // The table is row-major by hue, so entry hue x 100 + saturation is the one
    // MyImage::SkinLikelihood reads.
    for (int s = 0; s < kSaturationCount; ++s) table[h * kSaturationCount + s] = HueSaturationModel(h, s);
  }
}

void SkinDetection::fillColourCube(const float* hueSaturationTable, float* cube) {
  for (int i = 0; i < kCubeSide; ++i) {
    for (int j = 0; j < kCubeSide; ++j) {
      for (int k = 0; k < kCubeSide; ++k) {
        // Each cell gets a fresh MyImage, since SkinLikelihood lowers the saturation it stores.
        MyImage colour;
        // Cell centres run 4, 12, ..., 252, so each cell stands for the 8 channel values that
        // share its top 5 bits.
        colour.red = static_cast<uint8_t>(8 * i + 4);
        colour.green = static_cast<uint8_t>(8 * j + 4);
        colour.blue = static_cast<uint8_t>(8 * k + 4);
        colour.ComputeHsv();
        // In cube units the index is red << 10 | green << 5 | blue, the layout scoreFrame uses for
        // its lookups.
        cube[(i * kCubeSide + j) * kCubeSide + k] = colour.SkinLikelihood(hueSaturationTable);
      }
    }
  }
}

const std::array<int32_t, SkinDetection::kScaleCount>& SkinDetection::windowSizes() {
  // The sizes are computed once, on first use. b grows by 1.2 until it rounds to a new whole
  // number: from 1 it passes 1.2 and 1.44 and first rounds to 2 at 1.728. Small sizes therefore
  // step by one and larger ones by about a fifth.
  static const std::array<int32_t, kScaleCount> sizes = [] {
    std::array<int32_t, kScaleCount> out{};
    float b = 1.0f;
    int32_t n = 1;
    out[0] = n;
    for (int k = 1; k < kScaleCount; ++k) {
      while (static_cast<int32_t>(b + 0.5f) == n) b *= 1.2f;
      n = static_cast<int32_t>(b + 0.5f);
      out[k] = n;
    }
    return out;
  }();
  return sizes;
}

void SkinDetection::setFrameSize(int32_t width, int32_t height) {
  // Negative sizes become 0, which later gives empty cells and all-zero sums.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

void SkinDetection::SetupGrid(uint32_t frameIndex) {
  // Only the stream's first frame sets the geometry; later indices leave it as it is.
  if (frameIndex != 0) return;
  // Integer division drops the remainder: a 650 x 490 frame gets 8 x 10 pixel cells, and its last
  // 10 columns and 10 lines lie in no cell.
  cellWidth_ = width_ / 80;
  cellHeight_ = height_ / 48;
  cellArea_ = cellWidth_ * cellHeight_;
  for (int r = 0; r < kCellRows; ++r) {
    for (int c = 0; c < kCellColumns; ++c) {
      // The outer ring of cells is skipped, hence r + 1 and c + 1. For a 640 x 480 frame, cell (0,
      // 0) starts at 10 x 640 + 8 = 6408.
      cellStart_[r * kCellColumns + c] = (r + 1) * cellHeight_ * width_ + (c + 1) * cellWidth_;
    }
  }
  scaleCount_ = kScaleCount;
}

std::vector<float>& SkinDetection::likelihood() {
  // The map is resized to the frame on every call; when the size is unchanged, its values are
  // kept.
  likelihood_.resize(static_cast<size_t>(width_) * height_);
  return likelihood_;
}

float SkinDetection::scoreFrame(const uint8_t* frame, const float* colourCube) {
  // Each cell's likelihoods are added line by line, left to right, as the
  // map-based sum does; pixels outside the cells are never read.
  cellSums_.fill(0.0f);
  const size_t stride = static_cast<size_t>(width_) * 3;
  // cellArea_ is 0 before SetupGrid and for frames under 80 x 48; the loop then never runs and
  // every sum stays 0.
  for (int r = 0; r < kCellRows && cellArea_ > 0; ++r) {
    float* sums = &cellSums_[r * kCellColumns];
    for (int32_t l = 0; l < cellHeight_; ++l) {
      const uint8_t* line = frame + static_cast<size_t>((r + 1) * cellHeight_ + l) * stride;
      // px starts past the skipped first cell column and then runs on across all 76 cells of the
      // line, each cell taking the next cellWidth pixels.
      const uint8_t* px = line + static_cast<size_t>(cellWidth_) * 3;
      for (int c = 0; c < kCellColumns; ++c) {
        float s = sums[c];
        for (int32_t x = 0; x < cellWidth_; ++x, px += 3) {
          // Pixel bytes are blue, green, red, so px[2] is red. Dropping the low 3 bits of each
          // channel picks the cube cell that fillColourCube filled for that colour.
          s += colourCube[((px[2] >> 3) << 10) | ((px[1] >> 3) << 5) | (px[0] >> 3)];
        }
        sums[c] = s;
      }
    }
  }
  // Unlike SearchScales, scoreFrame goes on to the scale choice and the score.
  searchWindows();
  ChooseScale();
  return score();
}

void SkinDetection::SearchScales() {
  likelihood();  // make sure the map covers the frame
  cellSums_.fill(0.0f);
  // These are the same cell sums as in scoreFrame, read from the per-pixel map instead: one frame
  // row of width_ floats for each cell line.
  for (int i = 0; i < kCellRows * kCellColumns && cellArea_ > 0; ++i) {
    const float* p = likelihood_.data() + cellStart_[i];
    float s = 0;
    for (int32_t l = 0; l < cellHeight_; ++l, p += width_) {
      for (int32_t x = 0; x < cellWidth_; ++x) s += p[x];
    }
    cellSums_[i] = s;
  }
  searchWindows();
}

void SkinDetection::searchWindows() {
  const float* cells = cellSums_.data();
  auto cell = [cells](int r, int c) { return cells[r * kCellColumns + c]; };
  const auto& sizes = windowSizes();
  for (int k = 0; k < kScaleCount; ++k) {
    const int n = sizes[k];
    float bestSum = 0;
    float columnZero = 0;
    // columnZero holds the sum of the window at column 0 of row r. Moving down one row adds the
    // new bottom row and subtracts the old top row, so a step costs 2n lookups instead of n x n.
    for (int r = 0; r + n <= kCellRows; ++r) {
      if (r == 0) {
        for (int i = 0; i < n; ++i) {
          for (int j = 0; j < n; ++j) columnZero += cell(i, j);
        }
      } else {
        for (int j = 0; j < n; ++j) columnZero += cell(r + n - 1, j);
        for (int j = 0; j < n; ++j) columnZero -= cell(r - 1, j);
      }
      float s = columnZero;
      if (s > bestSum) bestSum = s;
      for (int c = 1; c + n <= kCellColumns; ++c) {
        // Sliding right adds the window's new right column and drops its old left column.
        for (int i = 0; i < n; ++i) s += cell(r + i, c + n - 1);
        for (int i = 0; i < n; ++i) s -= cell(r + i, c - 1);
        if (s > bestSum) bestSum = s;
      }
    }
    Scale& scale = scales_[k];
    scale.size = n;
    // This is the mean likelihood per pixel of the best window: n = 2, cells of 80 pixels and a
    // best sum of 160 give 160 / 320 = 0.5, and weighted is then 1.0.
    scale.density = cellArea_ > 0 ? bestSum / static_cast<float>(n * n * cellArea_) : 0.0f;
    scale.weighted = static_cast<float>(n) * scale.density;
  }
}

void SkinDetection::ChooseScale() {
  float w[kScaleCount];
  for (int k = 0; k < kScaleCount; ++k) w[k] = scales_[k].weighted;
  // A peak needs at least two non-falling steps before it, counted from the
  // start or from the last valley; the latest such peak wins.
  bool descending = false;
  // run counts the values in the current rise. It restarts at 2 after a valley because the rising
  // step already counts.
  int run = 1;
  int peak = -1;
  for (int j = 0; j < kScaleCount - 1; ++j) {
    if (!descending) {
      // For weights 1, 2, 3, 2, the steps at j = 0 and j = 1 raise run to 3, so the fall at j = 2
      // marks peak 2. A fall while run is 2 marks nothing.
      if (w[j] > w[j + 1]) {
        if (run > 2) peak = j;
        descending = true;
      } else {
        ++run;
      }
    } else if (w[j] < w[j + 1]) {
      descending = false;
      run = 2;
    }
  }
  // With no qualifying peak, best and valley are both the last weight, so score becomes last x 0.5
  // x 0.02.
  if (peak < 0) {
    best_ = valley_ = w[kScaleCount - 1];
    return;
  }
  best_ = w[peak];
  // The valley is where the strict fall after the peak stops, or the last weight.
  int i = peak;
  while (i < kScaleCount - 1 && w[i] > w[i + 1]) ++i;
  valley_ = w[i];
}

float SkinDetection::score() const {
  // Best 5 and valley 3 give 5 x 2.5 x 0.02 = 0.25; best 10 and valley 4 would give 1.3, which is
  // cut to 1.
  const float s = best_ * (best_ - valley_ + 0.5f) * 0.02f;
  return s > 1.0f ? 1.0f : s;
}
