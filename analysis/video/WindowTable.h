// The video descriptor's window table: one row per completed half-second
// window, held as six columns.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/common/DescriptorWriter.h"

class WindowTable {
 public:
  static constexpr int kSkinValues = 2;   // skin mean, reserved 0.0
  static constexpr int kZoneValues = 36;  // 12 zones x (red, green, blue)

  // Appends one row. skin: the skin mean and the reserved value; zones: the
  // twelve zone colours as red, green, blue, 0..255.
  void addRow(float startTime, float brightness, float activity, float quality, const float skin[kSkinValues],
              const int16_t zones[kZoneValues]);

  int32_t rowCount() const { return rowCount_; }
  // The columns as the container's type 6 writer takes them.
  VideoTableColumns columns() const;

  std::vector<float> startTime;      // seconds from the stream's first frame
  std::vector<float> activity;       // 0..1
  std::vector<float> brightness;     // 0..1
  std::vector<float> quality;        // 0..1
  std::vector<float> skin;           // 2 per row: skin mean 0..1, reserved 0.0
  std::vector<int16_t> zoneColours;  // 36 per row, 0..255

 private:
  int32_t rowCount_ = 0;
};
