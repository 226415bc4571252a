/*
 * Copies a picture pixel by pixel into its turned layout. For each output pixel it works out the
 * source pixel that lands there.
 */
#include "host/media/rotate.h"

#include <cstring>

namespace vorna::host::media {

void rotatePicture(const uint8_t* src, ptrdiff_t srcStride, int width, int height, int bpp, int rotation, uint8_t* dst,
                   ptrdiff_t dstStride) {
  int outWidth = 0, outHeight = 0;
  rotatedSize(width, height, rotation, &outWidth, &outHeight);
  for (int r = 0; r < outHeight; ++r) {
    uint8_t* out = dst + r * dstStride;
    if (rotation == 0) {
      // No turn: each row is copied whole, and addressing row by row keeps negative strides
      // working.
      std::memcpy(out, src + r * srcStride, static_cast<size_t>(width) * bpp);
      continue;
    }
    for (int c = 0; c < outWidth; ++c) {
      int sr = r, sc = c;
      switch (rotation) {
        case 90:
          // Example: width 2 and height 3 turned 90 gives a 3 x 2 picture whose top-left pixel (r
          // 0, c 0) is source row 2, column 0, the bottom-left.
          sr = height - 1 - c;
          sc = r;
          break;  // the left column becomes the top row
        case 180:
          // 180 flips both axes, so output r 0, c 0 is the source's last pixel.
          sr = height - 1 - r;
          sc = width - 1 - c;
          break;
        case 270:
          sr = c;
          sc = width - 1 - r;
          break;  // the right column becomes the top row
        default: break;
      }
      std::memcpy(out + static_cast<ptrdiff_t>(c) * bpp, src + sr * srcStride + static_cast<ptrdiff_t>(sc) * bpp,
                  static_cast<size_t>(bpp));
    }
  }
}

}  // namespace vorna::host::media
