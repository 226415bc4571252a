// Quarter turns of decoded pictures, to show them upright.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorna::host::media {

// Copies a width x height picture of bytesPerPixel-byte pixels into dst,
// turned clockwise by rotation degrees (0, 90, 180 or 270). The result is
// height x width for 90 and 270. Strides are in bytes and may be negative
// (dst then points at the row shown first).
void rotatePicture(const uint8_t* src, ptrdiff_t srcStride, int width, int height, int bytesPerPixel, int rotation,
                   uint8_t* dst, ptrdiff_t dstStride);

// The picture's size once turned.
inline void rotatedSize(int width, int height, int rotation, int* outWidth, int* outHeight) {
  const bool swap = rotation == 90 || rotation == 270;
  *outWidth = swap ? height : width;
  *outHeight = swap ? width : height;
}

}  // namespace vorna::host::media
