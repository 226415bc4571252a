#include "analysis/video/MyImage.h"

#include <algorithm>
#include <cmath>

void MyImage::ComputeHsv() {
  const double r = red, g = green, b = blue;
  // HSI hue angle; a grey (r = g = b) has no hue, and its saturation of 0
  // makes its likelihood 0 whatever hue it gets.
  const double denominator = std::sqrt((r - g) * (r - g) + (r - b) * (g - b));
  double h = 0.0;
  if (denominator > 0.0) {
    const double cosine = std::clamp(((r - g) + (r - b)) * 0.5 / denominator, -1.0, 1.0);
    h = std::acos(cosine) * static_cast<double>(57.32484f);  // 180 / 3.14
    if (b > g) h = 360.0 - h;
  }
  const double maxChannel = std::max({r, g, b});
  const double minChannel = std::min({r, g, b});
  value = static_cast<int32_t>(maxChannel * (1.0 / 255.0) * 100.0);
  saturation = maxChannel > 0.0 ? static_cast<int32_t>((maxChannel - minChannel) / maxChannel * 100.0) : 0;
  hue = static_cast<int32_t>(h);
  if (hue >= 360) hue -= 360;
  // Dark colours drift towards yellow-red in the camera; shift their hue.
  if (value < 40) {
    hue += 40 - value;
    if (hue >= 360) hue -= 360;
  }
}

float MyImage::SkinLikelihood(const float* hueSaturationTable) {
  // One saturation point less for every full 3 points of value below 60.
  if (value < 60) saturation += (60 - value) / -3;
  saturation = std::clamp(saturation, 0, 99);  // 100 only for a channel of 0
  const float x = hueSaturationTable[hue * 100 + saturation];
  if (value < 15) return 0.0f;
  if (value > 40) return x;
  return static_cast<float>(x * static_cast<float>(value - 15) * 0.04);
}
