/*
 * Blends 32-bit straight-alpha pixels with the over operator, scaling the source alpha by an
 * opacity weight. compositeOver clips the source rectangle against the destination, overRow
 * handles one clipped row, and overPixel does the per-pixel arithmetic.
 */
#include "platform/dxt/Composite.h"

#include <algorithm>
#include <cmath>

namespace dxt {

uint32_t opacityWeight(float opacity) {
  // Written as !(opacity > 0), this also maps NaN to 0.
  if (!(opacity > 0.0f)) return 0;
  if (opacity >= 1.0f) return 255;
  // An opacity of 0.5 gives 0.5 × 255 + 0.5 = 128.
  return static_cast<uint32_t>(opacity * 255.0f + 0.5f);
}

uint32_t overPixel(uint32_t dst, uint32_t src, uint32_t weight) {
  const uint32_t sa = mul255(src >> 24, weight);
  if (sa == 0) return dst;
  // A fully effective source alpha makes the result the source with alpha forced to 255.
  if (sa == 255) return src | 0xFF000000u;
  const uint32_t isa = 255 - sa;
  const uint32_t da = dst >> 24;
  if (da == 255) {
    // Opaque destination: out alpha is 255 and the divisor the constant 255.
    auto ch = [&](int shift) {
      // With sa = 128, a source channel of 200 and a destination channel of 100, the result is
      // (25600 + 12700 + 127) / 255 = 150.
      return ((((src >> shift) & 0xFF) * sa + ((dst >> shift) & 0xFF) * isa + 127) / 255) << shift;
    };
    return 0xFF000000u | ch(16) | ch(8) | ch(0);
  }
  const uint32_t dw = da * isa;            // destination weight, 255^2 units
  // With sa = 128 and da = 128, dw is 16256 and outA255 is 48896, which rounds to an out alpha of
  // 192.
  const uint32_t outA255 = sa * 255 + dw;  // out alpha x 255
  auto ch = [&](int shift) {
    return ((((src >> shift) & 0xFF) * sa * 255 + ((dst >> shift) & 0xFF) * dw + outA255 / 2) / outA255) << shift;
  };
  return ((outA255 + 127) / 255) << 24 | ch(16) | ch(8) | ch(0);
}

void overRow(uint32_t* dst, const uint32_t* src, int count, uint32_t weight) {
  if (weight == 0) return;
  for (int i = 0; i < count; ++i) {
    const uint32_t s = src[i];
    // Opaque source samples at full weight replace; transparent ones leave dst.
    if ((s >> 24) == 255 && weight == 255) {
      dst[i] = s;
    } else if ((s >> 24) != 0) {
      dst[i] = overPixel(dst[i], s, weight);
    }
  }
}

void compositeOver(const Surface& dst, const ConstSurface& src, int x, int y, float opacity) {
  if (dst.empty() || src.empty()) return;
  const uint32_t weight = opacityWeight(opacity);
  // These bounds are computed in 64 bits so that x + width cannot overflow. With x = -3, a source
  // width of 10 and a destination width of 5, columns 0 to 4 are written from source column 3
  // onward.
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t{x} + src.width, dst.width);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t{y} + src.height, dst.height);
  if (x0 >= x1 || y0 >= y1) return;
  for (int64_t row = y0; row < y1; ++row) {
    overRow(dst.row(static_cast<int>(row)) + x0, src.row(static_cast<int>(row - y)) + (x0 - x),
            static_cast<int>(x1 - x0), weight);
  }
}

}  // namespace dxt
