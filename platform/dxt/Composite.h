// Porter-Duff "over" of a straight-alpha picture onto a straight-alpha frame,
// with a global opacity.
#pragma once

#include <cstdint>

#include "platform/dxt/Surface.h"

namespace dxt {

// The 8-bit weight of an opacity in [0, 1], rounded to nearest (values
// outside are clamped, not-a-number counts as 0).
uint32_t opacityWeight(float opacity);

// One sample: the source's alpha times weight / 255 (mul255) gives the
// effective alpha sa; then, with the destination alpha da,
//   out alpha  = sa + da (255 - sa) / 255
//   out colour = (src sa 255 + dst da (255 - sa)) / (out alpha 255)
// each rounded to nearest. A fully transparent result is 0.
uint32_t overPixel(uint32_t dst, uint32_t src, uint32_t weight);

// Composites count samples of src over dst (same length), in place.
void overRow(uint32_t* dst, const uint32_t* src, int count, uint32_t weight);

// Composites the whole of src over dst with src's top-left corner at (x, y),
// cutting off what falls outside dst.
void compositeOver(const Surface& dst, const ConstSurface& src, int x, int y, float opacity);

}  // namespace dxt
