// Cropping and scaling of ARGB32 pictures (bilinear, pixman).
#pragma once

#include "platform/dxt/Surface.h"

namespace dxt {

// Scales the window [x0, x1) x [y0, y1) of src (in source pixels, fractional
// bounds allowed) to exactly dst's size, bilinear, the aspect ratio not kept.
// Edges are extended, not blended with black, and straight alpha is respected:
// the colour of fully transparent pixels never bleeds into visible ones.
// False, leaving dst untouched, when the window is empty, inverted, reaches
// outside src or is not a number, or a size is zero.
bool scaleWindow(const ConstSurface& src, double x0, double y0, double x1, double y1, const Surface& dst);

// The whole of src scaled to dst's size.
bool scale(const ConstSurface& src, const Surface& dst);

}  // namespace dxt
