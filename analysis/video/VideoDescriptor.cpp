/*
 * Writes a video descriptor as a file of records. The name overload turns the source file into a
 * 32-bit modification time. The other overload builds a fresh DescriptorWriter, writes the header
 * with kind, time and version, and then writes the frame rate, the cut times and the window table
 * as records in that order. A header that cannot be written throws InvalidDescriptorFilesError.
 */
#include "analysis/video/VideoDescriptor.h"

#include <limits>

#include "platform/fs/files.h"

int32_t VideoDescriptor::sourceModificationTime(const std::string& sourceName) {
  // An empty name gives -1 without touching the file system.
  if (sourceName.empty()) return -1;
  const std::optional<int64_t> seconds = vorna::fs::modificationTime(sourceName);
  // A time that cannot be read and a time outside int32 range (for example 2^31 seconds) both give
  // -1, so the narrowing cast below never wraps.
  if (!seconds || *seconds < std::numeric_limits<int32_t>::min() || *seconds > std::numeric_limits<int32_t>::max()) {
    return -1;
  }
  return static_cast<int32_t>(*seconds);
}

void VideoDescriptor::write(std::ostream& stream, const std::string& sourceName) const {
  write(stream, sourceModificationTime(sourceName));
}

void VideoDescriptor::write(std::ostream& stream, int32_t modificationTime) const {
  // A fresh writer per file, so that the record count starts at 0 each time.
  DescriptorWriter writer;
  writer.init(kKind, stream);
  writer.setModificationTime(modificationTime);
  writer.setVersion(kVersion);
  if (!writer.writeHeader()) throw InvalidDescriptorFilesError(DescriptorMessages::kCouldntWriteHeader);
  writer.writeFloats(kFpsId, {fps});
  writer.writeFloats(kCutTimesId, cutTimes);
  writer.writeVideoTable(kTableId, table.columns());
}
