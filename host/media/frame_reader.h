// Decodes the video of a file, a single picture, or an image-sequence pattern
// ("in_%04d.png") into ARGB32 frames for the effects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dxt/Surface.h"

namespace vorna::host::media {

class FrameReader {
 public:
  // Opens the file and counts its frames. Throws CommandError (exit 1) naming
  // the file when it cannot be opened or holds no video.
  explicit FrameReader(const std::string& path);
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  const std::string& path() const { return path_; }
  // Size of every frame read: the first picture's size (later pictures of
  // another size are scaled to it).
  int width() const;
  int height() const;
  // Frames the input holds: the container's count when it states one,
  // otherwise the video packets counted in a first pass over the file.
  int64_t frameCount() const { return frameCount_; }
  // Frames per second as a fraction (the stream's average rate, else its base
  // rate, else 25/1).
  int frameRateNum() const;
  int frameRateDen() const;
  // Whether the source pixels carry alpha (PNG with alpha, ...).
  bool hasAlpha() const;

  // Decodes the next frame into frame (resized to width() x height() when
  // needed): samples 0xAARRGGBB, top row first, alpha from the source where
  // it has one, else 255. False at the end of the video. Throws CommandError
  // (exit 1) on a decoding failure.
  bool read(dxt::Image& frame);

 private:
  struct State;
  std::string path_;
  int64_t frameCount_ = 0;
  std::unique_ptr<State> s_;
};

// True when the name is an image-sequence pattern: it holds one printf-style
// frame number such as %d or %04d.
bool isSequencePattern(const std::string& path);

}  // namespace vorna::host::media
