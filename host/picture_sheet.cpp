/*
 * Draws captioned picture tiles onto a canvas in the grid from sheetLayout and saves it as a PNG;
 * readFramesAt supplies pictures by decoding a video once, forward. Each picture becomes a
 * premultiplied cairo surface, scaled to fit its tile and clipped to it.
 */
#include "host/picture_sheet.h"

#include <algorithm>

#include "host/media/frame_reader.h"
#include "host/plot_canvas.h"

namespace vorna::host {

namespace {

constexpr plot::Colour kBackground{0x1C1D21};
constexpr plot::Colour kCaption{0xE6E6E6};
constexpr plot::Colour kTitle{0xFFFFFF};

// The picture as a cairo surface: premultiplied ARGB32 (the frames are not).
cairo_surface_t* surfaceOf(const dxt::Image& picture) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width(), picture.height());
  // A failed surface is returned unfilled.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  // cairo requires a flush before image data is written directly and mark_dirty after.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < picture.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < picture.width(); ++x) {
      const uint32_t p = picture.at(x, y);
      const uint32_t a = p >> 24;
      // Alpha stays in the top byte; each colour byte is scaled by it through dxt::mul255.
      row[x] = a << 24 | dxt::mul255((p >> 16) & 0xFF, a) << 16 | dxt::mul255((p >> 8) & 0xFF, a) << 8 |
               dxt::mul255(p & 0xFF, a);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

SheetLayout sheetLayout(size_t tiles, int maxColumns, int tileWidth, int tileHeight) {
  SheetLayout layout;
  // Zero tiles still give a 1x1 grid; 7 tiles at most 4 across give 4 columns and (7+3)/4 = 2
  // rows.
  layout.columns = std::max(1, std::min(maxColumns, static_cast<int>(std::max<size_t>(tiles, 1))));
  layout.rows = std::max(1, static_cast<int>((tiles + layout.columns - 1) / layout.columns));
  layout.tileWidth = tileWidth;
  layout.tileHeight = tileHeight;
  return layout;
}

void writePictureSheet(const std::vector<SheetTile>& tiles, const SheetLayout& layout, const std::string& title,
                       const std::string& pngPath) {
  plot::Canvas canvas(layout.width(), layout.height());
  cairo_t* cr = canvas.cr();
  canvas.fillPixels(0, 0, layout.width(), layout.height(), kBackground);
  canvas.text(SheetLayout::kMargin, 32, title, 20, kTitle, plot::Canvas::Align::Left, true);
  for (size_t i = 0; i < tiles.size(); ++i) {
    const dxt::Image& picture = tiles[i].picture;
    const double left = layout.tileLeft(i), top = layout.tileTop(i);
    if (picture.width() > 0 && picture.height() > 0) {
      // Fit the picture into the tile, centred.
      const double scale = std::min(static_cast<double>(layout.tileWidth) / picture.width(),
                                    static_cast<double>(layout.tileHeight) / picture.height());
      // A 1920x1080 picture in a 320x240 tile: scale min(1/6, 2/9) = 1/6, giving 320x180, placed
      // 30 down to centre it.
      const double w = picture.width() * scale, h = picture.height() * scale;
      cairo_surface_t* source = surfaceOf(picture);
      cairo_save(cr);
      // The clip keeps a picture inside its tile.
      cairo_rectangle(cr, left, top, layout.tileWidth, layout.tileHeight);
      cairo_clip(cr);
      cairo_translate(cr, left + (layout.tileWidth - w) / 2, top + (layout.tileHeight - h) / 2);
      cairo_scale(cr, scale, scale);
      cairo_set_source_surface(cr, source, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_rectangle(cr, 0, 0, picture.width(), picture.height());
      cairo_fill(cr);
      cairo_restore(cr);
      cairo_surface_destroy(source);
    }
    // Captions sit 20 below the tile, inside the kCaption band, even when the picture was empty.
    canvas.text(left, top + layout.tileHeight + 20, tiles[i].caption, 15, kCaption);
  }
  canvas.save(pngPath);
}

std::vector<dxt::Image> readFramesAt(const std::string& video, std::vector<int64_t> indices) {
  // Sorting lets one forward pass serve every index; at counts the frames read so far.
  std::sort(indices.begin(), indices.end());
  std::vector<dxt::Image> frames;
  media::FrameReader reader(video);
  dxt::Image frame;
  int64_t at = 0;
  for (int64_t wanted : indices) {
    if (wanted < 0) continue;
    bool ok = true;
    while (at <= wanted && (ok = reader.read(frame))) ++at;
    if (!ok) break;
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace vorna::host
