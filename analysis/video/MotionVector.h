// Block statistics and cut detection of one stream. Each frame is reduced to
// a grid of at most 80 x 60 block colour averages; from those come the frame's
// mean luma, its activity (change since the previous frame), contrast level,
// bright-area coverage, twelve zone colours, and whether it starts a new shot.
//
// Frames are 24-bit buffers, 3 bytes per pixel in the order blue, green, red,
// rows exactly 3 x width bytes apart, row 0 first in the buffer (the bottom
// line of a bottom-up picture). Nothing is allocated per frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Mean colour of a block or zone, each channel 0..255.
struct ColourTriple {
  float red = 0;
  float green = 0;
  float blue = 0;
};

class MotionVector {
 public:
  static constexpr int kZoneCount = 12;  // 3 zone rows x 4 zone columns

  MotionVector() = default;
  virtual ~MotionVector() = default;

  // Smallest frame with a usable grid: 3 block rows and 4 block columns of
  // 4 x 4 pixels, so that every zone holds at least one block.
  static constexpr int32_t kMinWidth = 16;
  static constexpr int32_t kMinHeight = 12;

  // Stream start: frame size in pixels and the frames that must pass after a
  // cut before the next one can be found.
  void configure(int32_t height, int32_t width, uint16_t minCutGap);
  // Index of the frame about to be processed.
  void setFrameIndex(uint32_t index) { frameIndex_ = index; }

  // Frame 0 only: chooses the grid, allocates, computes frame 0's block
  // averages, means and luma; activity, lastCutFrame and the zones become 0.
  void Init(const uint8_t* frame);
  // Every frame: block averages (after frame 0), activity, contrast level and
  // bright coverage.
  void Process(const uint8_t* frame);
  // Every frame, after Process: this frame's zone colours and the cut test.
  void UpdateZonesAndCut();
  // After the frame is folded in: this frame's blocks become the previous ones.
  void swapBlocks() { blocks_.swap(previousBlocks_); }

  double luma() const { return luma_; }                     // 0..255
  float activity() const { return activity_; }              // 0..1
  float contrastLevel() const { return contrastLevel_; }    // 0..1
  float brightCoverage() const { return brightCoverage_; }  // 0..1
  bool isCut() const { return cutFlag_ != 0; }
  uint32_t lastCutFrame() const { return lastCutFrame_; }
  // This frame's zones (after UpdateZonesAndCut); zone 4 x zoneRow + zoneColumn.
  const std::array<ColourTriple, kZoneCount>& zones() const { return *zones_; }
  uint32_t rows() const { return rows_; }
  uint32_t cols() const { return cols_; }
  uint32_t blockHeight() const { return blockHeight_; }
  uint32_t blockWidth() const { return blockWidth_; }
  const std::vector<ColourTriple>& blocks() const { return blocks_; }

 private:
  void computeBlocks(const uint8_t* frame);

  std::vector<ColourTriple> blocks_;          // current frame, row-major
  std::vector<ColourTriple> previousBlocks_;  // previous frame
  std::array<ColourTriple, kZoneCount> zoneStore_[2]{};
  std::array<ColourTriple, kZoneCount>* zonesSpare_ = &zoneStore_[0];  // next frame's zones go here
  std::array<ColourTriple, kZoneCount>* zones_ = &zoneStore_[1];       // this frame's zones
  // Per buffer byte of a block row, the sum over its lines: 16 bits when the
  // blocks are at most 257 lines high, else 32.
  std::vector<uint16_t> narrowColumnSums_;
  std::vector<uint32_t> columnSums_;
  std::vector<uint32_t> blockSums_;  // blue, green, red sums of each block of a block row
  int32_t height_ = 0;               // pixels
  int32_t width_ = 0;                // pixels
  uint32_t frameIndex_ = 0;
  double luma_ = 0;                                   // mean luma 0..255
  uint32_t rows_ = 0, cols_ = 0;                      // grid size in blocks
  uint32_t blockHeight_ = 0, blockWidth_ = 0;         // block size in pixels
  int16_t cutFlag_ = 0;                               // 1 when this frame is a cut
  float meanRed_ = 0, meanGreen_ = 0, meanBlue_ = 0;  // frame means of the blocks
  float activity_ = 0;
  float deviationRed_ = 0, deviationGreen_ = 0, deviationBlue_ = 0;  // mean |block - mean|
  float contrastRaw_ = 0;                                            // mean of the three deviations
  uint32_t lastCutFrame_ = 0;                                        // frame index of the latest cut, 0 at stream start
  uint16_t minCutGap_ = 0;                                           // frames after a cut before the next can be found
  float brightCoverage_ = 0;
  float contrastLevel_ = 0;
};
