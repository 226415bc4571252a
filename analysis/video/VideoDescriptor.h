// The video descriptor: the container with kind video, version "zeph v 2.1",
// and three records: "v2" the frame rate (frames per second), "v3" the shot
// boundary times (seconds) and "v4" the window table (type 6, 96 bytes a row).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/video/WindowTable.h"

class VideoDescriptor {
 public:
  static constexpr int kKind = 0;
  static constexpr const char* kVersion = "zeph v 2.1";
  static constexpr int kFpsId = 10;       // "v2"
  static constexpr int kCutTimesId = 11;  // "v3"
  static constexpr int kTableId = 12;     // "v4"

  explicit VideoDescriptor(std::string name = {}) : name(std::move(name)) {}

  // Writes the descriptor to a stream opened for binary output; closes
  // nothing. The modification time is that of the file sourceName, or -1
  // when it cannot be examined (or lies outside 32-bit seconds). Each call
  // writes a complete file of its own.
  void write(std::ostream& stream, const std::string& sourceName) const;
  void write(std::ostream& stream, int32_t modificationTime) const;

  // Seconds since 1970 UTC of the file's last change, or -1 when it cannot
  // be examined or does not fit 32 bits.
  static int32_t sourceModificationTime(const std::string& sourceName);

  std::string name;             // output file name
  float fps = -1.0f;            // frames per second
  std::vector<float> cutTimes;  // seconds
  WindowTable table;
};
