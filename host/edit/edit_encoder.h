// Encodes an edit: ARGB32 frames at one size and rate as H.264 in 4:2:0 (odd
// sides padded to even, the edge repeated), and a music file as the sound
// (AAC), cut to the edit's length with a short fade at the end. Nothing
// appears under the target name until finish() succeeds.
#pragma once

#include <memory>
#include <string>

#include "platform/dxt/Surface.h"

struct AVFrame;

namespace vorna::host::edit {

struct EncoderSettings {
  int width = 0;
  int height = 0;
  int rateNum = 25;  // frames per second as a fraction
  int rateDen = 1;
  std::string music;                // the sound; its best audio stream
  double duration = 0;              // seconds of sound (and of the edit)
  double fadeSeconds = 0.5;         // the sound fades out over the last this-many seconds
  std::string preset = "veryfast";  // libx264's speed/size trade-off
};

class EditEncoder {
 public:
  // Decodes the music and prepares the output. Throws CommandError: exit 2
  // for a name that implies no video container, exit 1 otherwise.
  EditEncoder(const std::string& target, const EncoderSettings& settings);
  ~EditEncoder();
  EditEncoder(const EditEncoder&) = delete;
  EditEncoder& operator=(const EditEncoder&) = delete;

  // Encodes the next frame (the settings' size), and the sound up to its end.
  void write(const dxt::Surface& frame);
  // The same from a frame already in the encoder's pixel format and encoded
  // size (only when not padded()).
  void write(AVFrame* picture);
  // The encoder's pixel format (an AVPixelFormat): planar YUV 4:2:0.
  int pixelFormat() const;
  // True when odd sides are padded to even for the encoder: frames then come
  // as ARGB32.
  bool padded() const;
  // Flushes, writes the rest of the sound and moves the file into place.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace vorna::host::edit
