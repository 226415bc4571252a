/*
 * Reduces each 24-bit frame to a grid of block colour means and derives the frame's statistics
 * from it. Init chooses the grid from the frame size and sizes every buffer once. computeBlocks
 * fills the block means by summing byte columns over a block row's lines and then each block's
 * columns. Process compares the blocks with the previous frame's blocks to get activity, and with
 * this frame's means to get contrast and bright coverage. UpdateZonesAndCut averages twelve zones
 * and tests them against the previous frame's zones for a cut. previousBlocks_ holds the prior
 * frame only because the caller runs swapBlocks after each frame; UpdateZonesAndCut swaps the zone
 * pointers itself.
 */
#include "analysis/video/MotionVector.h"

#include <cstdlib>
#include <cstring>

namespace {

// 1 / 255, which turns a mean channel change of 0..255 into 0..1.
constexpr float kInverse255 = 0.003921569f;
constexpr float kFullContrast = 35.0f;  // contrastRaw giving contrast level 1
constexpr double kBrightLuma = 114.75;  // a block brighter than this is bright
constexpr float kFullCoverage = 0.2f;   // bright share giving coverage 1
// Compared with the sum of the 36 zone channel distances divided by 36.
constexpr int kCutThreshold = 30;       // mean zone channel change of a cut

// |trunc(a - b)|: the difference truncated toward zero, then its magnitude.
inline int truncatedDistance(float a, float b) { return std::abs(static_cast<int>(a - b)); }

}  // namespace

void MotionVector::configure(int32_t height, int32_t width, uint16_t minCutGap) {
  height_ = height;
  width_ = width;
  minCutGap_ = minCutGap;
}

void MotionVector::Init(const uint8_t* frame) {
  // Frames taller than 240 lines get 60 block rows of height / 60 lines each (480 lines: 8; 1080:
  // 18); shorter ones get 4-line blocks (200 lines: 50 rows). Lines below rows x blockHeight are
  // never read. Columns follow the same rule with 80 blocks and 320 pixels.
  if (height_ > 240) {
    rows_ = 60;
    blockHeight_ = static_cast<uint32_t>(height_) / 60;
  } else {
    rows_ = height_ > 0 ? static_cast<uint32_t>(height_) / 4 : 0;
    blockHeight_ = 4;
  }
  if (width_ > 320) {
    cols_ = 80;
    blockWidth_ = static_cast<uint32_t>(width_) / 80;
  } else {
    cols_ = width_ > 0 ? static_cast<uint32_t>(width_) / 4 : 0;
    blockWidth_ = 4;
  }
  // The block buffers are sized only here, and computeBlocks and Process index them by rows_ and
  // cols_ as set above.
  blocks_.assign(static_cast<size_t>(rows_) * cols_, ColourTriple{});
  previousBlocks_.assign(blocks_.size(), ColourTriple{});
  // 16-bit column sums hold up to 257 lines of 255.
  const size_t usedBytes = static_cast<size_t>(cols_) * blockWidth_ * 3;
  narrowColumnSums_.assign(blockHeight_ <= 257 ? usedBytes : 0, 0);
  // Exactly one of the two column-sum buffers is non-empty, and computeBlocks chooses the 16-bit
  // path by testing which.
  columnSums_.assign(blockHeight_ <= 257 ? 0 : usedBytes, 0);
  blockSums_.assign(static_cast<size_t>(cols_) * 3, 0);
  zoneStore_[0].fill(ColourTriple{});
  zoneStore_[1].fill(ColourTriple{});
  cutFlag_ = 0;
  computeBlocks(frame);
  activity_ = 0;
  lastCutFrame_ = 0;
}

namespace {

// Sums of each byte column of `lines` lines, `count` bytes wide; the
// accumulator type is chosen so that it cannot overflow (16 bits hold up to
// 257 lines of 255).
template <typename Sum>
void sumColumns(const uint8_t* line, size_t stride, uint32_t lines, size_t count, Sum* sums) {
  // Zeroed for each call because the same buffer is reused for every block row and frame.
  std::memset(sums, 0, count * sizeof(Sum));
  for (uint32_t y = 0; y < lines; ++y, line += stride) {
    for (size_t i = 0; i < count; ++i) sums[i] = static_cast<Sum>(sums[i] + line[i]);
  }
}

// Adds up the blockWidth consecutive pixels of each block, whose channel sums sit in buffer order
// blue, green, red, and yields one blue, green, red triple per block column.
template <typename Sum>
void sumBlocks(const Sum* sums, uint32_t cols, uint32_t blockWidth, uint32_t* out) {
  for (uint32_t c = 0; c < cols; ++c) {
    uint32_t blue = 0, green = 0, red = 0;
    for (uint32_t x = 0; x < blockWidth; ++x, sums += 3) {
      blue += sums[0];
      green += sums[1];
      red += sums[2];
    }
    out[3 * c] = blue;
    out[3 * c + 1] = green;
    out[3 * c + 2] = red;
  }
}

}  // namespace

void MotionVector::computeBlocks(const uint8_t* frame) {
  // An empty grid, from a frame under 4 pixels in either dimension, yields zero means and luma.
  if (rows_ == 0 || cols_ == 0) {
    meanRed_ = meanGreen_ = meanBlue_ = 0;
    luma_ = 0;
    return;
  }
  // Rows are width x 3 bytes apart with no padding, and block row r starts r x blockHeight lines
  // into the buffer.
  const size_t stride = static_cast<size_t>(width_) * 3;
  const size_t usedBytes = static_cast<size_t>(cols_) * blockWidth_ * 3;
  const bool narrowSums = !narrowColumnSums_.empty();
  uint16_t* narrow = narrowColumnSums_.data();
  uint32_t* wide = columnSums_.data();
  uint32_t* blockSums = blockSums_.data();
  // Example: 8 x 8 blocks have area 64, so a block whose red bytes sum to 6400 has mean red 100.
  const float area = static_cast<float>(blockWidth_ * blockHeight_);
  float totalRed = 0, totalGreen = 0, totalBlue = 0;
  for (uint32_t r = 0; r < rows_; ++r) {
    // Sum each byte column over the block row's lines, then each block's
    // columns: every pixel is read once.
    const uint8_t* line = frame + static_cast<size_t>(r) * blockHeight_ * stride;
    if (narrowSums) {
      sumColumns(line, stride, blockHeight_, usedBytes, narrow);
      sumBlocks(narrow, cols_, blockWidth_, blockSums);
    } else {
      sumColumns(line, stride, blockHeight_, usedBytes, wide);
      sumBlocks(wide, cols_, blockWidth_, blockSums);
    }
    ColourTriple* out = &blocks_[static_cast<size_t>(r) * cols_];
    float rowRed = 0, rowGreen = 0, rowBlue = 0;
    for (uint32_t c = 0; c < cols_; ++c) {
      out[c].red = static_cast<float>(blockSums[3 * c + 2]) / area;
      out[c].green = static_cast<float>(blockSums[3 * c + 1]) / area;
      out[c].blue = static_cast<float>(blockSums[3 * c]) / area;
      rowRed += out[c].red;
      rowGreen += out[c].green;
      rowBlue += out[c].blue;
    }
    // Every row holds cols_ blocks, so the mean of the row means equals the mean over all blocks.
    totalRed += rowRed / static_cast<float>(cols_);
    totalGreen += rowGreen / static_cast<float>(cols_);
    totalBlue += rowBlue / static_cast<float>(cols_);
  }
  meanRed_ = totalRed / static_cast<float>(rows_);
  meanGreen_ = totalGreen / static_cast<float>(rows_);
  meanBlue_ = totalBlue / static_cast<float>(rows_);
  luma_ = 0.3 * meanRed_ + 0.59 * meanGreen_ + 0.11 * meanBlue_;
}

void MotionVector::Process(const uint8_t* frame) {
  // An empty grid sets the three outputs to 0 and leaves blocks and means as they were.
  if (rows_ == 0 || cols_ == 0) {
    activity_ = contrastLevel_ = brightCoverage_ = 0;
    return;
  }
  const float cols = static_cast<float>(cols_);
  const float rows = static_cast<float>(rows_);
  // Frame 0's blocks come from Init, so only later frames recompute them, and frame 0's activity
  // stays at the 0 set by Init.
  if (frameIndex_ > 0) {
    computeBlocks(frame);
    float totalRed = 0, totalGreen = 0, totalBlue = 0;
    for (uint32_t r = 0; r < rows_; ++r) {
      const ColourTriple* cur = &blocks_[static_cast<size_t>(r) * cols_];
      const ColourTriple* prev = &previousBlocks_[static_cast<size_t>(r) * cols_];
      int red = 0, green = 0, blue = 0;
      for (uint32_t c = 0; c < cols_; ++c) {
        // Each distance is truncated per block before summing, so a block change under 1 counts as
        // 0.
        red += truncatedDistance(cur[c].red, prev[c].red);
        green += truncatedDistance(cur[c].green, prev[c].green);
        blue += truncatedDistance(cur[c].blue, prev[c].blue);
      }
      totalRed += static_cast<float>(red) / cols;
      totalGreen += static_cast<float>(green) / cols;
      totalBlue += static_cast<float>(blue) / cols;
    }
    // Example: mean block changes of 51 in every channel give 51 / 255 = 0.2.
    activity_ = (totalRed / rows + totalGreen / rows + totalBlue / rows) / 3.0f * kInverse255;
  }

  float totalRed = 0, totalGreen = 0, totalBlue = 0;
  uint32_t bright = 0;
  for (uint32_t r = 0; r < rows_; ++r) {
    const ColourTriple* cur = &blocks_[static_cast<size_t>(r) * cols_];
    int red = 0, green = 0, blue = 0;
    for (uint32_t c = 0; c < cols_; ++c) {
      // Contrast uses the same truncated distances, here measured to this frame's channel means.
      red += truncatedDistance(cur[c].red, meanRed_);
      green += truncatedDistance(cur[c].green, meanGreen_);
      blue += truncatedDistance(cur[c].blue, meanBlue_);
      // A block is bright when its own luma, with the frame luma's weights, exceeds kBrightLuma.
      if (0.3 * cur[c].red + 0.59 * cur[c].green + 0.11 * cur[c].blue > kBrightLuma) ++bright;
    }
    totalRed += static_cast<float>(red) / cols;
    totalGreen += static_cast<float>(green) / cols;
    totalBlue += static_cast<float>(blue) / cols;
  }
  deviationRed_ = totalRed / rows;
  deviationGreen_ = totalGreen / rows;
  deviationBlue_ = totalBlue / rows;
  contrastRaw_ = (deviationRed_ + deviationGreen_ + deviationBlue_) / 3.0f;
  // Example: a raw contrast of 14 gives level 0.4, and 35 or more gives 1.
  contrastLevel_ = contrastRaw_ >= kFullContrast ? 1.0f : contrastRaw_ / kFullContrast;

  const float share = static_cast<float>(bright) / static_cast<float>(rows_ * cols_);
  // Example: 480 bright blocks out of 4800 (share 0.1) give coverage 0.5.
  brightCoverage_ = share >= kFullCoverage ? 1.0f : share * 5.0f;
}

void MotionVector::UpdateZonesAndCut() {
  // Zones are rows_ / 3 by cols_ / 4 blocks, and blocks past 3 x zoneRows or 4 x zoneCols are left
  // out. A 60 x 80 grid gives zones of 20 x 20 blocks. A grid under 3 rows or 4 columns gives
  // empty zones, which are set to 0.
  const uint32_t zoneRows = rows_ / 3;
  const uint32_t zoneCols = cols_ / 4;
  // New zones go into the spare store, so the previous frame's zones in *zones_ can still be
  // compared before the pointers swap at the end.
  std::array<ColourTriple, kZoneCount>& next = *zonesSpare_;
  const std::array<ColourTriple, kZoneCount>& old = *zones_;
  const float count = static_cast<float>(zoneRows * zoneCols);
  for (uint32_t zr = 0; zr < 3; ++zr) {
    for (uint32_t zc = 0; zc < 4; ++zc) {
      float red = 0, green = 0, blue = 0;
      for (uint32_t r = zr * zoneRows; r < (zr + 1) * zoneRows; ++r) {
        const ColourTriple* row = &blocks_[static_cast<size_t>(r) * cols_];
        for (uint32_t c = zc * zoneCols; c < (zc + 1) * zoneCols; ++c) {
          red += row[c].red;
          green += row[c].green;
          blue += row[c].blue;
        }
      }
      ColourTriple& zone = next[4 * zr + zc];
      if (count > 0) {
        zone = {red / count, green / count, blue / count};
      } else {
        zone = {};
      }
    }
  }

  cutFlag_ = 0;
  // This difference is unsigned, so a cut is sought only more than minCutGap frames after the last
  // one; frame 0, with both values at 0, is never a cut.
  if (frameIndex_ - lastCutFrame_ > minCutGap_) {
    int difference = 0;
    for (int k = 0; k < kZoneCount; ++k) {
      difference += truncatedDistance(next[k].blue, old[k].blue) + truncatedDistance(next[k].green, old[k].green) +
                    truncatedDistance(next[k].red, old[k].red);
    }
    // Example: a distance total of 1100 gives 30.6, which is above 30, so this frame is a cut and
    // becomes lastCutFrame.
    if (static_cast<float>(difference) / 36.0f > static_cast<float>(kCutThreshold)) {
      cutFlag_ = 1;
      lastCutFrame_ = frameIndex_;
    }
  }
  // After the swap, zones() returns this frame's zones, and the old ones become the next frame's
  // scratch store.
  std::swap(zones_, zonesSpare_);
}
