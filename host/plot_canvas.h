// Drawing helpers shared by the host's pictures (plots, contact sheets): an
// ARGB32 cairo canvas, colours, text and a time axis with readable ticks.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorna::host::plot {

// A colour as 0xRRGGBB.
struct Colour {
  uint32_t rgb = 0;
  double r() const { return ((rgb >> 16) & 0xFF) / 255.0; }
  double g() const { return ((rgb >> 8) & 0xFF) / 255.0; }
  double b() const { return (rgb & 0xFF) / 255.0; }
};

// An opaque white ARGB32 picture with a cairo context on it.
class Canvas {
 public:
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() const { return cr_; }
  cairo_surface_t* surface() const { return surface_; }
  int width() const { return width_; }
  int height() const { return height_; }

  void setColour(Colour c, double alpha = 1.0);
  // Fills [x0, x1) x [y0, y1) exactly on the pixel grid (no blending at the
  // edges), so that a test can find the marks by their colour.
  void fillPixels(double x0, double y0, double x1, double y1, Colour c);

  enum class Align { Left, Centre, Right };
  // Text in the sans-serif face, size in pixels, baseline at y.
  void text(double x, double y, const std::string& s, double size, Colour c, Align align = Align::Left,
            bool bold = false);
  // Text turned a quarter left (for a vertical axis label), centred on (x, y).
  void verticalText(double x, double y, const std::string& s, double size, Colour c);

  // Writes the picture as a PNG file (complete or not at all); CommandError.
  void save(const std::string& path) const;

 private:
  int width_;
  int height_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// Tick positions for an axis over [low, high]: steps of 1, 2 or 5 x 10^k,
// about `count` of them.
std::vector<double> niceTicks(double low, double high, int count);

// A number as a tick label: no more decimals than the step needs.
std::string tickLabel(double value, double step);

}  // namespace vorna::host::plot
