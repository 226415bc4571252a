// Writes a test picture as a PNG file (straight alpha kept), for the tests of
// what reads pictures: the picture layer and the image overlay.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>

#include "platform/dxt/Surface.h"

namespace vorna::test {

inline void writePng(const std::filesystem::path& path, const dxt::Image& img) {
  png_image p;
  std::memset(&p, 0, sizeof p);
  p.version = PNG_IMAGE_VERSION;
  p.width = static_cast<png_uint_32>(img.width());
  p.height = static_cast<png_uint_32>(img.height());
  p.format = PNG_FORMAT_BGRA;
  ASSERT_TRUE(png_image_write_to_file(&p, path.c_str(), 0, img.data(), img.width() * 4, nullptr)) << p.message;
}

}  // namespace vorna::test
