// Sheets of pictures with captions, as PNG files: the contact sheet of a
// clip's shots and the demo's looks side by side.
#pragma once

#include <string>
#include <vector>

#include "platform/dxt/Surface.h"

namespace vorna::host {

struct SheetTile {
  dxt::Image picture;  // any size: scaled to fit the tile, keeping its shape
  std::string caption;
};

// Where the tiles go: a title band, then rows of tiles, each with its caption
// under it, on a dark background.
struct SheetLayout {
  int columns = 1;
  int rows = 1;
  int tileWidth = 320;
  int tileHeight = 240;
  static constexpr int kMargin = 16;
  static constexpr int kCaption = 28;
  static constexpr int kTitle = 48;
  int width() const { return kMargin + columns * (tileWidth + kMargin); }
  int height() const { return kTitle + rows * (tileHeight + kCaption + kMargin); }
  // Top-left corner of tile i (row by row).
  int tileLeft(size_t i) const { return kMargin + static_cast<int>(i % columns) * (tileWidth + kMargin); }
  int tileTop(size_t i) const { return kTitle + static_cast<int>(i / columns) * (tileHeight + kCaption + kMargin); }
};

// A layout for `tiles` tiles, at most maxColumns across.
SheetLayout sheetLayout(size_t tiles, int maxColumns, int tileWidth, int tileHeight);

// Draws the tiles and writes the sheet as a PNG file (complete or not at all).
// Throws CommandError.
void writePictureSheet(const std::vector<SheetTile>& tiles, const SheetLayout& layout, const std::string& title,
                       const std::string& pngPath);

// Decodes the frames of a video with the given indices (counted from 0, in
// decoding order); indices past the end are left out. Throws CommandError.
std::vector<dxt::Image> readFramesAt(const std::string& video, std::vector<int64_t> indices);

}  // namespace vorna::host
