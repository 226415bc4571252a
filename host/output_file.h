// Whole files written complete or not at all: the content goes to a temporary
// file beside the target and is renamed over it.
#pragma once

#include <string>
#include <string_view>

typedef struct _cairo_surface cairo_surface_t;

namespace vorna::host {

// Writes text to path. Throws CommandError (exit 1) naming the file when it
// cannot be written; the target is then left as it was.
void writeTextFile(const std::string& path, std::string_view text);

// Writes a cairo image surface as a PNG file, the same way.
void writePngFile(const std::string& path, cairo_surface_t* surface);

}  // namespace vorna::host
