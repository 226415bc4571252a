// Small 24-bit frames for driving the video analysis directly: bytes blue,
// green, red, rows 3 x width apart, row 0 first.
#pragma once

#include <cstdint>
#include <vector>

namespace vorna::test {

struct Rgb {
  uint8_t red, green, blue;
};

struct VideoFrame {
  VideoFrame(int w, int h, Rgb colour = {0, 0, 0}) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 3) {
    fill(colour);
  }
  void fill(Rgb colour) { fillRect(0, 0, width, height, colour); }
  // Pixels x0 <= x < x1, y0 <= y < y1 (buffer rows).
  void fillRect(int x0, int y0, int x1, int y1, Rgb colour) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) set(x, y, colour);
    }
  }
  void set(int x, int y, Rgb colour) {
    uint8_t* p = &bytes[3 * (static_cast<size_t>(y) * width + x)];
    p[0] = colour.blue;
    p[1] = colour.green;
    p[2] = colour.red;
  }
  const uint8_t* data() const { return bytes.data(); }
  size_t size() const { return bytes.size(); }

  int width, height;
  std::vector<uint8_t> bytes;
};

}  // namespace vorna::test
