/*
 * Scales a window of an ARGB32 source into a destination with pixman's bilinear filter.
 * WindowScaler::begin validates the request and picks one of three modes. Copy is for a
 * whole-pixel window of the destination's size. Opaque wraps the source window in place and writes
 * straight into dst. Translucent premultiplies the window into premul_ and unpremultiplies each
 * rendered band from band_. After one successful begin, rows can render any band of destination
 * rows; a scaler serves one window. scaleWindow and scale run a single scaler over all rows.
 */
#include "platform/dxt/Scale.h"

#include <pixman.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace dxt {

namespace {

// Owns one pixman image reference for the temporary band image in rows, so every return path drops
// it.
struct PixmanImage {
  pixman_image_t* image = nullptr;
  ~PixmanImage() {
    if (image) pixman_image_unref(image);
  }
};

// ANDing a row keeps alpha 0xFF only when every pixel's alpha is 0xFF. For example, 0xFF... &
// 0x80... leaves 0x80, and the scan stops at that row.
bool allOpaque(const ConstSurface& s, int x0, int y0, int w, int h) {
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = s.row(y0 + y) + x0;
    uint32_t acc = 0xFF000000u;
    for (int x = 0; x < w; ++x) acc &= row[x];
    if ((acc & 0xFF000000u) != 0xFF000000u) return false;
  }
  return true;
}

// For example, 0x80FF0000 has a = 128, and red becomes mul255(255, 128) = 128, giving 0x80800000.
// Zero alpha yields 0, so a hidden colour cannot bleed into neighbours.
inline uint32_t premultiply(uint32_t p) {
  uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  uint32_t r = mul255((p >> 16) & 0xFF, a), g = mul255((p >> 8) & 0xFF, a), b = mul255(p & 0xFF, a);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// This is the rounded inverse of premultiply. Filtering can leave a channel above its alpha, hence
// the clamp. For example, 0x80800000 gives (128 * 255 + 64) / 128 = 255 for red.
inline uint32_t unpremultiply(uint32_t p) {
  uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  auto un = [a](uint32_t c) {
    uint32_t v = (c * 255 + a / 2) / a;
    return v > 255 ? 255u : v;
  };
  return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

}  // namespace

WindowScaler::~WindowScaler() {
  if (in_) pixman_image_unref(in_);
  if (out_) pixman_image_unref(out_);
}

bool WindowScaler::begin(const ConstSurface& src, double x0, double y0, double x1, double y1, const Surface& dst) {
  if (mode_ != Mode::None || in_) return false;  // one window per scaler
  if (src.empty() || dst.empty()) return false;
  // Written in negated form so that a NaN bound, which fails every comparison, is refused.
  if (!(x0 >= 0 && y0 >= 0 && x1 <= src.width && y1 <= src.height && x1 > x0 && y1 > y0)) return false;
  src_ = src;
  dst_ = dst;

  // A whole-pixel window of the destination's size is a plain copy, exact for
  // translucent pixels too.
  if (x0 == std::floor(x0) && y0 == std::floor(y0) && x1 - x0 == dst.width && y1 - y0 == dst.height) {
    copyX_ = static_cast<int>(x0);
    copyY_ = static_cast<int>(y0);
    mode_ = Mode::Copy;
    return true;
  }

  // The whole source pixels the window touches.
  const int ix0 = static_cast<int>(std::floor(x0)), iy0 = static_cast<int>(std::floor(y0));
  // For example, x0 = 1.5 and x1 = 10.2 give ix0 = 1, ix1 = 11 and w = 10.
  const int ix1 = static_cast<int>(std::ceil(x1)), iy1 = static_cast<int>(std::ceil(y1));
  const int w = ix1 - ix0, h = iy1 - iy0;
  const bool opaque = allOpaque(src, ix0, iy0, w, h);

  // pixman works on premultiplied pixels; opaque pixels are the same either way,
  // so an opaque window is read in place.
  if (opaque) {
    // pixman takes a writable pointer but only reads a source image.
    in_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, const_cast<uint32_t*>(src.row(iy0) + ix0),
                                   static_cast<int>(src.stride * 4));
  } else {
    // premul_ stays a member because in_ reads its memory for as long as the scaler lives.
    premul_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = src.row(iy0 + y) + ix0;
      uint32_t* out = premul_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
      for (int x = 0; x < w; ++x) out[x] = premultiply(row[x]);
    }
    in_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, premul_.data(), w * 4);
  }
  if (!in_) return false;

  // Destination pixel centre (i + 0.5) samples the source at
  // x0 + (i + 0.5) * (x1 - x0) / dstWidth, relative to the copied window. A
  // band of rows samples where the same rows of the whole do.
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  // Destination x maps to sx * x + (x0 - ix0) in window pixels. For example, a 200-pixel window
  // into 100 pixels gives sx = 2, so destination centre 0.5 samples 1.0, halfway between source
  // centres 0.5 and 1.5.
  const double sx = (x1 - x0) / dst.width, sy = (y1 - y0) / dst.height;
  t.matrix[0][0] = pixman_double_to_fixed(sx);
  t.matrix[1][1] = pixman_double_to_fixed(sy);
  t.matrix[0][2] = pixman_double_to_fixed(x0 - ix0);
  t.matrix[1][2] = pixman_double_to_fixed(y0 - iy0);
  if (!pixman_image_set_transform(in_, &t)) return false;
  pixman_image_set_filter(in_, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  // Pad repeat makes samples past the window edge take the edge pixel instead of transparent
  // black.
  pixman_image_set_repeat(in_, PIXMAN_REPEAT_PAD);

  if (opaque) {
    // Opaque results need no conversion, so pixman writes into dst's own memory.
    out_ =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, dst.width, dst.height, dst.pixels, static_cast<int>(dst.stride * 4));
    if (!out_) return false;
  }
  mode_ = opaque ? Mode::Opaque : Mode::Translucent;
  return true;
}

bool WindowScaler::rows(int b, int e) {
  // Calling rows before a successful begin, or with a band outside dst, is refused.
  if (mode_ == Mode::None || b < 0 || e > dst_.height || b > e) return false;
  const int w = dst_.width;
  switch (mode_) {
    case Mode::Copy:
      for (int y = b; y < e; ++y) {
        // memmove tolerates a source and destination that share memory.
        std::memmove(dst_.row(y), src_.row(copyY_ + y) + copyX_, static_cast<size_t>(w) * sizeof(uint32_t));
      }
      return true;
    case Mode::Opaque:
      // The source y is b as well as the destination y. The transform therefore places the band
      // exactly where the same rows fall in a full render.
      if (e > b) pixman_image_composite32(PIXMAN_OP_SRC, in_, nullptr, out_, 0, b, 0, 0, 0, b, w, e - b);
      return true;
    case Mode::Translucent: {
      if (e == b) return true;
      // band_ is reused across calls and grows to the largest band requested.
      band_.resize(static_cast<size_t>(w) * static_cast<size_t>(e - b));
      PixmanImage out;
      out.image = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, e - b, band_.data(), w * 4);
      if (!out.image) return false;
      // The source y is b, so sampling matches the whole render, while the destination y is 0
      // because band_ holds only this band.
      pixman_image_composite32(PIXMAN_OP_SRC, in_, nullptr, out.image, 0, b, 0, 0, 0, 0, w, e - b);
      for (int y = b; y < e; ++y) {
        const uint32_t* row = band_.data() + static_cast<size_t>(y - b) * static_cast<size_t>(w);
        uint32_t* outRow = dst_.row(y);
        for (int x = 0; x < w; ++x) outRow[x] = unpremultiply(row[x]);
      }
      return true;
    }
    // This case is unreachable after the check at the top; it falls through to false.
    case Mode::None: break;
  }
  return false;
}

bool scaleWindow(const ConstSurface& src, double x0, double y0, double x1, double y1, const Surface& dst) {
  WindowScaler scaler;
  // If begin fails, rows is never called and dst stays untouched.
  return scaler.begin(src, x0, y0, x1, y1, dst) && scaler.rows(0, dst.height);
}

bool scale(const ConstSurface& src, const Surface& dst) { return scaleWindow(src, 0, 0, src.width, src.height, dst); }

}  // namespace dxt
