// Cropping and scaling of ARGB32 pictures (bilinear, pixman).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dxt/Surface.h"

union pixman_image;

namespace dxt {

// Scales the window [x0, x1) x [y0, y1) of src (in source pixels, fractional
// bounds allowed) to exactly dst's size, bilinear, the aspect ratio not kept.
// Edges are extended, not blended with black, and straight alpha is respected:
// the colour of fully transparent pixels never bleeds into visible ones.
// False, leaving dst untouched, when the window is empty, inverted, reaches
// outside src or is not a number, or a size is zero.
bool scaleWindow(const ConstSurface& src, double x0, double y0, double x1, double y1, const Surface& dst);

// The scaling of scaleWindow in bands of destination rows, so that a caller
// can stop between rows: rows(b, e) writes dst's rows [b, e) exactly as
// scaleWindow writes them, and no others.
class WindowScaler {
 public:
  WindowScaler() = default;
  ~WindowScaler();
  WindowScaler(const WindowScaler&) = delete;
  WindowScaler& operator=(const WindowScaler&) = delete;

  // False, writing nothing, for what scaleWindow refuses (or no memory).
  bool begin(const ConstSurface& src, double x0, double y0, double x1, double y1, const Surface& dst);
  // False when [b, e) is not within dst's rows or memory runs out.
  bool rows(int b, int e);

 private:
  enum class Mode { None, Copy, Opaque, Translucent };
  Mode mode_ = Mode::None;
  ConstSurface src_;
  Surface dst_;
  int copyX_ = 0, copyY_ = 0;
  pixman_image* in_ = nullptr;
  pixman_image* out_ = nullptr;   // dst itself (opaque windows)
  std::vector<uint32_t> premul_;  // the window premultiplied (translucent windows)
  std::vector<uint32_t> band_;    // a band scaled, still premultiplied
};

// The whole of src scaled to dst's size.
bool scale(const ConstSurface& src, const Surface& dst);

}  // namespace dxt
