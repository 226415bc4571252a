// The frame the effect benchmarks render: 1280 x 720 with every channel
// varying, so no look meets a flat picture.
#pragma once

#include <cstdint>

#include "platform/dxt/Surface.h"

namespace vorna::bench {

constexpr int kWidth = 1280, kHeight = 720;

inline dxt::Image testFrame() {
  dxt::Image img(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      img.at(x, y) = 0xFF000000u | (static_cast<uint32_t>(x * 7 + y) & 0xFF) << 16 |
                     (static_cast<uint32_t>(x * 3 + y * 5) & 0xFF) << 8 | (static_cast<uint32_t>(x + y * 2) & 0xFF);
    }
  }
  return img;
}

}  // namespace vorna::bench
