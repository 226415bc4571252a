/*
 * Writes text and PNG files through a SafeOutputFile: content goes to its write path and is
 * committed only after every step succeeded, each failure becoming a CommandError naming the
 * target.
 */
#include "host/output_file.h"

#include <cairo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/cli.h"
#include "platform/fs/files.h"

namespace vorna::host {

namespace {

void openOutput(const std::string& path, fs::SafeOutputFile& file) {
  if (!file.open(path)) throw CommandError(path, "cannot write: " + file.error());
}

void commitOutput(const std::string& path, fs::SafeOutputFile& file) {
  if (!file.commit()) throw CommandError(path, "cannot write: " + file.error());
}

}  // namespace

void writeTextFile(const std::string& path, std::string_view text) {
  fs::SafeOutputFile file;
  openOutput(path, file);
  std::FILE* out = std::fopen(file.writePath().c_str(), "wb");
  if (!out) throw CommandError(path, std::string("cannot write: ") + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // errno is saved before fclose can change it; the message uses it when fwrite came up short,
  // else fclose's errno.
  const int savedErrno = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    throw CommandError(path, std::string("cannot write: ") + std::strerror(written ? errno : savedErrno));
  }
  commitOutput(path, file);
}

void writePngFile(const std::string& path, cairo_surface_t* surface) {
  // The surface is checked before any file is opened, so a failed drawing starts no output.
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    throw CommandError(
        path, std::string("cannot draw the picture: ") + cairo_status_to_string(cairo_surface_status(surface)));
  }
  fs::SafeOutputFile file;
  openOutput(path, file);
  // cairo writes the temporary path, not the target.
  const cairo_status_t status = cairo_surface_write_to_png(surface, file.writePath().c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    throw CommandError(path, std::string("cannot write: ") + cairo_status_to_string(status));
  }
  commitOutput(path, file);
}

}  // namespace vorna::host
