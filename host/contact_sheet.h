// The contact sheet of a clip: one frame from the middle of each shot that
// its video descriptor finds, with the shot's number and times.
#pragma once

#include <string>

#include "analysis/common/DescriptorReader.h"
#include "host/picture_sheet.h"

namespace vorna::host {

// Tiles are 320 pixels wide and as high as the clip's shape asks, four across.
// Writes the PNG (complete or not at all) and returns its layout, with one
// tile per shot. Throws CommandError.
SheetLayout writeContactSheet(const std::string& clip, const Descriptor& video, const std::string& pngPath);

}  // namespace vorna::host
