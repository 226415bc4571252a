/*
 * Wraps a cairo image surface and context as a Canvas that fills rectangles, draws text and saves
 * itself as a PNG, and computes axis ticks and their labels. The canvas starts white; fillPixels,
 * text and verticalText save and restore cairo's state around their work.
 */
#include "host/plot_canvas.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "host/cli.h"
#include "host/output_file.h"

namespace vorna::host::plot {

namespace {

// cairo keeps the fonts it has used (and fontconfig's patterns for them) in
// caches of its own for the life of the process; they are released at exit,
// once no canvas is left, with fontconfig's own state after them (releasing
// that twice, here and by the text layer, is harmless), so that leak checkers
// see a clean end.
void releaseCairoCachesAtExit() {
  // The static's initialiser runs once, so the handler is registered by the first canvas only.
  static const bool registered = [] {
    std::atexit([] {
      cairo_debug_reset_static_data();
      FcFini();
    });
    return true;
  }();
  (void)registered;
}

}  // namespace

Canvas::Canvas(int width, int height)
    : width_(width),
      height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)) {
  // Both handles are released here because a throwing constructor gets no destructor call.
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    const std::string reason = cairo_status_to_string(cairo_status(cr_));
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    throw CommandError(
        "picture", "cannot make a " + std::to_string(width) + " x " + std::to_string(height) + " picture: " + reason);
  }
  releaseCairoCachesAtExit();
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_paint(cr_);
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void Canvas::setColour(Colour c, double alpha) { cairo_set_source_rgba(cr_, c.r(), c.g(), c.b(), alpha); }

void Canvas::fillPixels(double x0, double y0, double x1, double y1, Colour c) {
  // Edges are rounded to whole pixels with antialiasing off, so fills are crisp; corners may come
  // in either order, and an empty rectangle draws nothing.
  const double left = std::round(std::min(x0, x1)), right = std::round(std::max(x0, x1));
  const double top = std::round(std::min(y0, y1)), bottom = std::round(std::max(y0, y1));
  if (right <= left || bottom <= top) return;
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  setColour(c);
  cairo_rectangle(cr_, left, top, right - left, bottom - top);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Canvas::text(double x, double y, const std::string& s, double size, Colour c, Align align, bool bold) {
  cairo_save(cr_);
  cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr_, s.c_str(), &ext);
  // x is the left, centre or right end by the text's advance; y is the baseline.
  double at = x;
  if (align == Align::Centre) at = x - ext.x_advance / 2;
  if (align == Align::Right) at = x - ext.x_advance;
  setColour(c);
  cairo_move_to(cr_, at, y);
  cairo_show_text(cr_, s.c_str());
  cairo_restore(cr_);
}

void Canvas::verticalText(double x, double y, const std::string& s, double size, Colour c) {
  cairo_save(cr_);
  cairo_translate(cr_, x, y);
  // Turned a quarter turn back, the text reads upward, centred on (x, y).
  cairo_rotate(cr_, -std::numbers::pi / 2);
  text(0, 0, s, size, c, Align::Centre);
  cairo_restore(cr_);
}

void Canvas::save(const std::string& path) const { writePngFile(path, surface_); }

std::vector<double> niceTicks(double low, double high, int count) {
  std::vector<double> ticks;
  if (!(high > low) || !std::isfinite(low) || !std::isfinite(high) || count < 1) return ticks;
  const double rough = (high - low) / count;
  // The step is the first of 1, 2, 5, 10 times this power of ten that reaches the rough step: 0 to
  // 7 in 5 gives rough 1.4, step 2, ticks 0, 2, 4, 6.
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  double step = magnitude;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * magnitude;
    if (step >= rough) break;
  }
  // The small tolerances keep a bound missed only by rounding error, and a near-zero tick becomes
  // exact 0.
  const double first = std::ceil(low / step - 1e-9) * step;
  for (int i = 0; i < 1000; ++i) {
    const double t = first + i * step;
    if (t > high + step * 1e-9) break;
    ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
  }
  return ticks;
}

std::string tickLabel(double value, double step) {
  int decimals = 0;
  // Decimals grow until the step times 10^decimals is whole, at most 6: a step of 0.25 gives 2, so
  // 1.25 prints as "1.25".
  while (decimals < 6 &&
         std::abs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6) {
    ++decimals;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

}  // namespace vorna::host::plot
