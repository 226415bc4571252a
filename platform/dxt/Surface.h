// ARGB32 frames: width x height samples, top row first; a sample is the 32-bit
// value 0xAARRGGBB (bytes B, G, R, A in memory), not premultiplied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dxt {

// A writable view of frame memory owned elsewhere (an output). stride is in
// samples. Like a span, a const Surface still writes: the view is fixed, not
// the samples.
struct Surface {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  ptrdiff_t stride = 0;

  uint32_t* row(int y) const { return pixels + static_cast<ptrdiff_t>(y) * stride; }
  bool empty() const { return width <= 0 || height <= 0 || pixels == nullptr; }
};

// A read-only view of frame memory owned elsewhere (an input): its rows
// cannot be written through. Any writable view converts to one.
struct ConstSurface {
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  ptrdiff_t stride = 0;

  constexpr ConstSurface() = default;
  constexpr ConstSurface(const uint32_t* p, int w, int h, ptrdiff_t s) : pixels(p), width(w), height(h), stride(s) {}
  constexpr ConstSurface(const Surface& s)  // NOLINT(google-explicit-constructor): a view narrows to read-only
      : pixels(s.pixels), width(s.width), height(s.height), stride(s.stride) {}

  const uint32_t* row(int y) const { return pixels + static_cast<ptrdiff_t>(y) * stride; }
  bool empty() const { return width <= 0 || height <= 0 || pixels == nullptr; }
};

// True when two frames share any memory (an output written while its input is
// read must not). Empty frames share none.
inline bool overlaps(const ConstSurface& a, const ConstSurface& b) {
  if (a.empty() || b.empty()) return false;
  auto span = [](const ConstSurface& s, uintptr_t* first, uintptr_t* last) {
    const uint32_t* top = s.row(0);
    const uint32_t* bottom = s.row(s.height - 1);
    *first = reinterpret_cast<uintptr_t>(top < bottom ? top : bottom);
    *last = reinterpret_cast<uintptr_t>((top < bottom ? bottom : top) + s.width);
  };
  uintptr_t a0, a1, b0, b1;
  span(a, &a0, &a1);
  span(b, &b0, &b1);
  return a0 < b1 && b0 < a1;
}

// A frame that owns its memory (rows packed, stride == width).
class Image {
 public:
  Image() = default;
  Image(int width, int height, uint32_t fill = 0)
      : width_(width), height_(height), data_(static_cast<size_t>(width) * static_cast<size_t>(height), fill) {}

  Surface surface() { return Surface{data_.data(), width_, height_, width_}; }
  ConstSurface surface() const { return ConstSurface{data_.data(), width_, height_, width_}; }
  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t* data() { return data_.data(); }
  const uint32_t* data() const { return data_.data(); }
  uint32_t& at(int x, int y) {
    return data_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  }
  uint32_t at(int x, int y) const {
    return data_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  }
  std::vector<uint32_t>& pixels() { return data_; }
  const std::vector<uint32_t>& pixels() const { return data_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> data_;
};

// c x w / 255 rounded to nearest, for 8-bit c and w.
constexpr uint32_t mul255(uint32_t c, uint32_t w) {
  uint32_t t = c * w + 128;
  return (t + (t >> 8)) >> 8;
}

}  // namespace dxt
