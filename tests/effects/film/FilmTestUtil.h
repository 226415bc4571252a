// Helpers of the film effect tests: small frames, property puts by name, and
// rendering one frame of a look.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "effects/film/FilmEffect.h"
#include "effects/film/FilmRuntime.h"
#include "effects/film/FilmTesting.h"
#include "platform/dxt/ContinueFlag.h"
#include "platform/dxt/Surface.h"

namespace vorna::film::test {

inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
inline uint32_t opaque(uint32_t r, uint32_t g, uint32_t b) { return argb(255, r, g, b); }
inline uint32_t chR(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t chG(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t chB(uint32_t p) { return p & 0xFF; }

// A frame whose every sample differs from its neighbours: alpha 0x80..,
// colours from the position.
inline dxt::Image patterned(int w, int h) {
  dxt::Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      img.at(x, y) = argb(0x80u + static_cast<uint32_t>(x + y) % 0x7F, static_cast<uint32_t>(x * 7 + y) & 0xFF,
                          static_cast<uint32_t>(x * 3 + y * 5) & 0xFF, static_cast<uint32_t>(x * 11 + y * 2) & 0xFF);
    }
  }
  return img;
}

// Fresh process-wide state for each test: look counters 0, generator 1.
class FilmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::resetProcessState();
    testing::fixOldMovieSeed(std::nullopt);
    testing::refuseAllocations(0);
  }

  // Puts a property from text; the test fails when it is refused.
  static void set(CDXTFlashEffect& e, const char* name, const std::string& value) {
    std::string error;
    ASSERT_EQ(effects::putText(e, name, value, &error), S_OK) << error;
  }
  static float getFloat(const CDXTFlashEffect& e, const char* name) {
    effects::PropValue v;
    EXPECT_EQ(e.getProperty(*effects::findByName(e.properties(), name), &v), S_OK);
    return std::get<float>(v);
  }

  // Renders in -> out (out keeps what it held where the look writes nothing).
  static HRESULT render(CDXTFlashEffect& e, dxt::Image& in, dxt::Image& out) {
    dxt::ContinueFlag flag;
    return e.render(in.surface(), out.surface(), flag);
  }
  // A new output of in's size filled with fill, rendered.
  static dxt::Image renderNew(CDXTFlashEffect& e, dxt::Image& in, uint32_t fill = 0x12345678) {
    dxt::Image out(in.width(), in.height(), fill);
    EXPECT_EQ(render(e, in, out), S_OK);
    return out;
  }
};

}  // namespace vorna::film::test
