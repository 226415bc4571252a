// One RGB colour turned into integer hue, saturation and value, and rated as
// skin against the hue-saturation table of the skin model. Used to fill the
// skin colour cube once per stream; frames are never converted through it.
#pragma once

#include <cstdint>

class MyImage {
 public:
  MyImage() = default;
  virtual ~MyImage() = default;

  // Fills hue, saturation and value from the three channels.
  void ComputeHsv();
  // Skin likelihood 0..1 of the colour. hueSaturationTable is indexed
  // [hue 0..359][saturation 0..99] (360 x 100 floats, row-major). Lowers the
  // stored saturation for dark colours, so call it once per ComputeHsv.
  float SkinLikelihood(const float* hueSaturationTable);

  uint8_t red = 0;
  uint8_t blue = 0;
  uint8_t green = 0;
  int32_t hue = 0;         // whole degrees 0..359, after the dark-colour shift
  int32_t saturation = 0;  // percent 0..100
  int32_t value = 0;       // percent 0..100, brightness of the strongest channel
};
