// Encodes ARGB32 frames as the output name implies:
//   out_%04d.png   an image sequence, one file per frame, numbered from 1,
//                  RGBA kept (other picture types their encoder's nearest format)
//   out.png        a single picture (exactly one frame)
//   out.mp4 .mkv .mov ...   a video: H.264 (libx264, crf 20, yuv420p; yuv444p
//                  when a side is odd) where the container takes it, else the
//                  container's default encoder; the audio of a given file is
//                  copied (stream copy where the container takes its codec,
//                  else re-encoded to AAC).
// Nothing appears under the target name until finish() succeeds: a video or a
// picture goes to a temporary file beside the target and is renamed over it;
// a sequence is written into a temporary folder beside its files and moved
// into place at the end. A writer destroyed without finish() leaves nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dxt/Surface.h"

namespace vorna::host::media {

enum class OutputKind { Sequence, Picture, Video };

// What the name asks for. Throws CommandError (exit 2) when the name implies
// no format this host writes.
OutputKind outputKindFor(const std::string& path);

struct WriterSettings {
  int width = 0;
  int height = 0;
  int rateNum = 25;  // frames per second as a fraction
  int rateDen = 1;
  std::string audioFrom;  // a video output copies this file's audio; empty: none
};

class FrameWriter {
 public:
  // Prepares the output. Throws CommandError: exit 2 for a name that implies
  // no format, exit 1 when the output cannot be created.
  FrameWriter(const std::string& target, const WriterSettings& settings);
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  OutputKind kind() const { return kind_; }
  // Encodes the next frame (the settings' size). Throws CommandError (exit 1).
  void write(const dxt::Surface& frame);
  // Flushes the encoders, adds the rest of the audio and moves the output into
  // place. Throws CommandError (exit 1); the output is then removed.
  void finish();
  int64_t framesWritten() const { return frames_; }

 private:
  struct State;
  std::string target_;
  OutputKind kind_;
  int64_t frames_ = 0;
  std::unique_ptr<State> s_;
};

}  // namespace vorna::host::media
