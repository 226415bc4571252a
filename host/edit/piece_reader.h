// Decodes the frames of one piece of a clip, scaled to fit an output size
// with black bars (letterbox or pillarbox) and centred, as ARGB32.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dxt/Surface.h"

struct AVFrame;

namespace vorna::host::edit {

class PieceReader {
 public:
  // Opens the clip's video. fps is the rate the clip's descriptor counts its
  // frames at: frame n is the picture shown at n / fps from the first frame.
  // Throws CommandError (exit 1) naming the file.
  PieceReader(const std::string& path, double fps, int width, int height);
  ~PieceReader();
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // Puts frame n (the last picture whose presentation time is at or before
  // n / fps) into canvas, width x height. The first call seeks; later calls
  // must ask for the same or later frames. Throws CommandError on a decoding
  // failure or when the clip has no frame there.
  void frameAt(int64_t n, dxt::Image& canvas);
  // The same into a frame of planar YUV 4:2:0 or 4:4:4 (limited range), the
  // bars black; the frame's buffers must be allocated and writable.
  void frameAt(int64_t n, AVFrame* yuv);

 private:
  void advance(int64_t n);
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace vorna::host::edit
