// Reads a PNG file's pixels back through cairo, for checks on pictures.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vorna::test {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // 0xAARRGGBB, top row first
  uint32_t rgb(int x, int y) const { return argb[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
  size_t distinctColours() const {
    std::set<uint32_t> seen(argb.begin(), argb.end());
    return seen.size();
  }
};

// Empty (width 0) when the file is not a readable PNG.
inline Pixels readPng(const std::string& path) {
  Pixels p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const cairo_format_t format = cairo_image_surface_get_format(s);
    for (int y = 0; y < p.height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
      for (int x = 0; x < p.width; ++x) p.argb.push_back(format == CAIRO_FORMAT_RGB24 ? row[x] | 0xFF000000u : row[x]);
    }
  }
  cairo_surface_destroy(s);
  return p;
}

}  // namespace vorna::test
